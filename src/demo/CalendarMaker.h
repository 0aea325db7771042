#pragma once
// Writes Calendar.sqlitedb files (events and reminders share CalendarItem) in the table
// shapes of real phones, with locations, live items and items deleted with
// secure_delete off.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "demo/SqliteFileWriter.h"

namespace quillmar::demo {

enum class CalendarShape {
    Classic,  // CalendarItem: 67 columns (the shape calendar carving reads)
    Ios14,    // CalendarItem: 76 columns (iOS 14.3), the same first 67
};

struct CalendarEntry {
    std::string summary;
    std::string description;
    std::optional<double> startDate = 600000000;  // seconds since 2001; nullopt writes NULL
    double endDate = 600003600;
    double creationDate = 599990000;
    double lastModified = 599999000;
    double completionDate = 0;  // reminders: 0 not completed
    std::int64_t entityType = 2;  // 2 event, 3 reminder
    std::int64_t priority = 0;    // 1 high
    std::int64_t locationId = 0;  // a Location ROWID from addLocation, or 0
};

class CalendarMaker {
public:
    CalendarMaker(const std::filesystem::path& file, CalendarShape shape);
    std::int64_t addLocation(const std::string& title);
    std::int64_t addItem(const CalendarEntry& item);
    void deleteItem(std::int64_t rowid);
    void begin() { db_.begin(); }
    void commit() { db_.commit(); }
    void close() { db_.close(); }

    static int columnCount(CalendarShape shape);

private:
    SqliteFileWriter db_;
    std::uint64_t seed_ = 1;
};

}  // namespace quillmar::demo
