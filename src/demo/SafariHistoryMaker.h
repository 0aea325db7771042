#pragma once
// Writes the browser's History.db (pages, visits, cleared addresses) in the table shapes
// of real phones, with visits deleted with secure_delete off, and its Bookmarks.db.
#include <cstdint>
#include <filesystem>
#include <string>

#include "demo/SqliteFileWriter.h"

namespace quillmar::demo {

enum class SafariShape {
    Classic,  // history_items: 9 columns (the shape page carving reads)
    Current,  // history_items: 10 columns (status_code added at the end)
};

class SafariHistoryMaker {
public:
    SafariHistoryMaker(const std::filesystem::path& file, SafariShape shape);
    std::int64_t addPage(const std::string& url);
    // visitTime: seconds since 2001 with a fraction (stored as REAL, as the phone does).
    std::int64_t addVisit(std::int64_t page, const std::string& title, double visitTime);
    void deleteVisit(std::int64_t visit);
    void deletePage(std::int64_t page);  // its visits go with it (ON DELETE CASCADE)
    // What "clear history" leaves: the address in history_tombstones.
    void addTombstone(const std::string& url, double from, double to);
    void begin() { db_.begin(); }
    void commit() { db_.commit(); }
    void close() { db_.close(); }

private:
    SqliteFileWriter db_;
    SafariShape shape_;
};

struct BookmarkEntry {
    std::string title;
    std::string url;          // empty: a folder
    std::int64_t parent = 0;  // 0: the root
};

class SafariBookmarksMaker {
public:
    explicit SafariBookmarksMaker(const std::filesystem::path& file);
    std::int64_t add(const BookmarkEntry& b);
    void close() { db_.close(); }

private:
    SqliteFileWriter db_;
};

}  // namespace quillmar::demo
