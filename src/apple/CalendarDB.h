#pragma once
// The phone's calendar database (Calendar.sqlitedb), where calendar events and reminders
// share the table CalendarItem. One extractor serves either category: it reads every
// item with its location's title, adds the items deleted on the phone (carved out of the
// file) that are not copies of a listed one, and shows the items of its own kind.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "extract/CarvedMerge.h"
#include "extract/Columns.h"
#include "extract/Extractor.h"
#include "records/CalendarRecords.h"

class CFileListDB;

class CCalendarDB : public quillmar::extract::Extractor {
public:
    // `kind`: kCalendarEventEntity (the calendar category) or kReminderEntity.
    CCalendarDB(CFileListDB* fileIndex, int32_t kind);
    ~CCalendarDB() override;

    enum TableIndex { kItems = 0, kLocations = 1 };

    void GetTableName(std::string& text, int index) override;
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query) override;
    // Items, location titles, carved items. 0 when the database cannot be opened.
    int Open(const std::string& path, int mode) override;

    // The items of this extractor's kind, in the order of calendarItems.
    const ItemList& records() const override { return shown; }

    const int32_t kind;
    // Every item (KindMark -1 on those of the other kind): carved items that are not
    // copies of a listed one (in carving order), then the live rows in table order.
    ItemList calendarItems;
    ItemList shown;
    int columnCount = 0;          // CalendarItem's column count as read
    std::size_t restoredCount = 0;  // deleted items restored by the last Open

    // The duplicate key: the first 12 characters of the summary and the time.
    static std::uint64_t itemHash(const DBITEM_CalendarFriend& item);
    static bool sameItem(const DBITEM_CalendarFriend& a, const DBITEM_CalendarFriend& b);

private:
    void carveDeletedItems(const std::vector<std::string>& liveColumns);
    void clear();

    CFileListDB* fileIndex_;
    const void* statement_ = nullptr;
    quillmar::extract::ColumnMap liveColumns_;
    std::map<int32_t, std::wstring> locationTitles_;
    quillmar::extract::RecordKeys<DBITEM_CalendarFriend> keys_{itemHash, sameItem};
    std::vector<std::unique_ptr<DBITEM_CalendarFriend>> carved_;
};
