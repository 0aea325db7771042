/*
 * Writes History.db and Bookmarks.db files through SqliteFileWriter. SafariHistoryMaker's
 * constructor creates the history schema, with status_code only in the Current shape. Later calls
 * add pages, add visits that point to a page id returned by addPage, delete either, or record
 * tombstones. SafariBookmarksMaker creates one bookmarks table and adds folders or leaves that
 * point to a parent id returned by an earlier add.
 */
#include "demo/SafariHistoryMaker.h"

namespace quillmar::demo {

SafariHistoryMaker::SafariHistoryMaker(const std::filesystem::path& file, SafariShape shape) : db_(file), shape_(shape) {
    db_.exec("PRAGMA foreign_keys=ON;");
    db_.exec(std::string("CREATE TABLE history_items (id INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL UNIQUE,"
                         "domain_expansion TEXT NULL, visit_count INTEGER NOT NULL, daily_visit_counts BLOB NOT NULL, "
                         "weekly_visit_counts BLOB NULL, autocomplete_triggers BLOB NULL, "
                         "should_recompute_derived_visit_counts INTEGER NOT NULL, visit_count_score INTEGER NOT NULL") +
             (shape == SafariShape::Current ? ", status_code INTEGER NOT NULL DEFAULT 0)" : ")"));
    db_.exec(
        "CREATE TABLE history_visits (id INTEGER PRIMARY KEY AUTOINCREMENT, history_item INTEGER NOT NULL "
        "REFERENCES history_items(id) ON DELETE CASCADE, visit_time REAL NOT NULL, title TEXT NULL,load_successful "
        "BOOLEAN NOT NULL DEFAULT 1, http_non_get BOOLEAN NOT NULL DEFAULT 0, synthesized BOOLEAN NOT NULL DEFAULT 0, "
        "redirect_source INTEGER NULL UNIQUE REFERENCES history_visits(id) ON DELETE CASCADE, redirect_destination "
        "INTEGER NULL UNIQUE REFERENCES history_visits(id) ON DELETE CASCADE, origin INTEGER NOT NULL DEFAULT 0, "
        "generation INTEGER NOT NULL DEFAULT 0, attributes INTEGER NOT NULL DEFAULT 0, score INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE history_tombstones (id INTEGER PRIMARY KEY AUTOINCREMENT, start_time REAL NOT NULL, end_time "
        "REAL NOT NULL, url TEXT,generation INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE metadata (key TEXT NOT NULL UNIQUE, value);"
        "CREATE INDEX history_item__last_visit ON history_visits (history_item);"
        "INSERT INTO metadata VALUES ('version', 10);");
}

std::int64_t SafariHistoryMaker::addPage(const std::string& url) {
    const std::string host = url.substr(url.find("//") == std::string::npos ? 0 : url.find("//") + 2);
    // url is UNIQUE, so adding the same url twice makes the insert fail and run throw. visit_count
    // starts at 1. The explicit length 4 keeps the embedded zero bytes of daily_visit_counts,
    // which is bound as TEXT.
    return db_.run("INSERT INTO history_items (url, domain_expansion, visit_count, daily_visit_counts, "
                   "should_recompute_derived_visit_counts, visit_count_score) VALUES (?,?,1,?,0,100)",
                   {url, host.substr(0, host.find('/')), std::string("\x01\x00\x00\x00", 4)});
}

std::int64_t SafariHistoryMaker::addVisit(std::int64_t page, const std::string& title, double visitTime) {
    // page must be an existing history_items id; with foreign keys on, an unknown id makes the
    // insert fail and run throw.
    return db_.run("INSERT INTO history_visits (history_item, visit_time, title, origin) VALUES (?,?,?,0)",
                   {page, visitTime, title});
}

void SafariHistoryMaker::deleteVisit(std::int64_t visit) { db_.run("DELETE FROM history_visits WHERE id=?", {visit}); }

// The page's visits are removed by the cascade enabled in the constructor, not by this statement.
void SafariHistoryMaker::deletePage(std::int64_t page) { db_.run("DELETE FROM history_items WHERE id=?", {page}); }

void SafariHistoryMaker::addTombstone(const std::string& url, double from, double to) {
    db_.run("INSERT INTO history_tombstones (start_time, end_time, url) VALUES (?,?,?)", {from, to, url});
}

SafariBookmarksMaker::SafariBookmarksMaker(const std::filesystem::path& file) : db_(file) {
    db_.exec("CREATE TABLE bookmarks (id INTEGER PRIMARY KEY AUTOINCREMENT, special_id INTEGER DEFAULT 0, parent "
             "INTEGER, type INTEGER, title TEXT, url TEXT COLLATE NOCASE, num_children INTEGER DEFAULT 0, editable "
             "INTEGER DEFAULT 1, deletable INTEGER DEFAULT 1, hidden INTEGER DEFAULT 0, hidden_ancestor_count "
             "INTEGER DEFAULT 0, order_index INTEGER NOT NULL, external_uuid TEXT, read INTEGER DEFAULT NULL, "
             "last_modified REAL DEFAULT NULL, server_id TEXT, sync_key TEXT, sync_data BLOB, added INTEGER "
             "DEFAULT 1, deleted INTEGER DEFAULT 0, extra_attributes BLOB DEFAULT NULL, local_attributes BLOB "
             "DEFAULT NULL, fetched_icon BOOL DEFAULT 0, icon BLOB DEFAULT NULL, dav_generation INTEGER DEFAULT 0, "
             "locally_added BOOL DEFAULT 0, archive_status INTEGER DEFAULT 0, syncable BOOL DEFAULT 1, web_filter_status "
             "INTEGER DEFAULT 0, modified_attributes UNSIGNED BIG INT DEFAULT 0);");
}

std::int64_t SafariBookmarksMaker::add(const BookmarkEntry& b) {
    constexpr std::int64_t kLeaf = 0, kFolder = 1;
    // A parent of 0 is written as NULL (the root). An empty url makes the row a folder (type 1)
    // with a NULL url; any other url makes a leaf (type 0). Every row gets order_index 0.
    return db_.run("INSERT INTO bookmarks (parent, type, title, url, order_index) VALUES (?,?,?,?,0)",
                   {b.parent ? SqlValue{b.parent} : SqlValue{}, b.url.empty() ? kFolder : kLeaf, b.title,
                    b.url.empty() ? SqlValue{} : SqlValue{b.url}});
}

}  // namespace quillmar::demo
