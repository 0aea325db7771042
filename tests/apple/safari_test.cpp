// Browser history and bookmarks: live visits with their pages, visits restored from free
// space with the addresses of carved pages, cleared addresses, bookmarks and folders,
// both page-table shapes, bad input and the CSV rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "apple/LangFixture.h"
#include "apple/SafariDB.h"
#include "export/RowWriters.h"
#include "demo/SafariHistoryMaker.h"

using namespace quillmar::demo;
using quillmar::extract::databaseAt;
using quillmar::testsupport::ScratchTest;

namespace {

const DBITEM_Safari& rec(const ItemList& list, size_t i) { return *static_cast<const DBITEM_Safari*>(list.at(i)); }

class SafariTest : public ScratchTest {
protected:
    // Pages: news (two visits), a shop (one visit, deleted), a private page (deleted
    // with its visit: page and visit are both in free space), a search whose visit was
    // deleted but whose page stays. A cleared address in the tombstones.
    std::filesystem::path makeHistory(SafariShape shape) {
        const auto file = dir / "History.db";
        SafariHistoryMaker h(file, shape);
        const auto news = h.addPage("https://news.example.com/today");
        h.addVisit(news, "Today's news", 600000000.5);
        h.addVisit(news, "Today's news, updated", 600000600.5);
        const auto shop = h.addPage("https://shop.example.com/cart?item=1,2");
        const auto cart = h.addVisit(shop, "Your cart", 600001000.5);
        const auto secret = h.addPage("https://private.example.org/");
        h.addVisit(secret, "Private page", 600002000.5);
        const auto search = h.addPage("https://search.example.com/?q=flights");
        const auto flights = h.addVisit(search, "flights - Search", 600003000.5);
        h.addTombstone("https://cleared.example.net/", 600004000, 600005000);
        h.deleteVisit(cart);
        h.deleteVisit(flights);
        h.deletePage(secret);
        h.close();
        return file;
    }
    std::filesystem::path makeBookmarks() {
        const auto file = dir / "Bookmarks.db";
        SafariBookmarksMaker b(file);
        const auto root = b.add({"", "", 0});
        const auto travel = b.add({"Travel", "", root});
        b.add({"Airline, check-in", "https://air.example.com/checkin", travel});
        b.close();
        return file;
    }
};

TEST_F(SafariTest, VisitsRestoredVisitsClearedAddressesAndBookmarks) {
    CSafariDB db(nullptr, nullptr);
    ASSERT_EQ(db.Open(makeHistory(SafariShape::Classic).string(), 0), 1);
    EXPECT_TRUE(db.problems.empty());
    db.loadBookmarks(databaseAt(makeBookmarks().string()));

    // Live visits in query order.
    ASSERT_GE(db.safariItems.size(), 3u);
    EXPECT_EQ(rec(db.safariItems, 0).Title, L"Today's news");
    EXPECT_EQ(rec(db.safariItems, 0).Url, L"https://news.example.com/today");
    EXPECT_DOUBLE_EQ(rec(db.safariItems, 0).VisitTime, 600000000.5);
    EXPECT_EQ(rec(db.safariItems, 1).Title, L"Today's news, updated");
    EXPECT_EQ(rec(db.safariItems, 0).deleted, 0);

    // Restored: the three deleted visits (each with its page's address, also that of
    // the deleted page), then the cleared address; live visits are not repeated.
    EXPECT_EQ(db.restoredVisits, 3u);
    EXPECT_EQ(db.clearedPages, 1u);
    ASSERT_EQ(db.safariItems.size(), 6u);
    std::map<std::wstring, std::wstring> restored;
    for (size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(rec(db.safariItems, i).deleted, 1);
        restored[rec(db.safariItems, i).Title] = rec(db.safariItems, i).Url;
    }
    EXPECT_EQ(restored[L"Your cart"], L"https://shop.example.com/cart?item=1,2");
    EXPECT_EQ(restored[L"flights - Search"], L"https://search.example.com/?q=flights");
    // The deleted page's row lost its id to the free block written over it: its visit
    // is restored without an address rather than with another page's.
    EXPECT_EQ(restored[L"Private page"], L"");
    EXPECT_EQ(rec(db.safariItems, 5).Url, L"https://cleared.example.net/");
    EXPECT_EQ(rec(db.safariItems, 5).deleted, 1);

    // Bookmarks after the history, folders included (without an address).
    ASSERT_EQ(db.items.size(), 9u);
    EXPECT_EQ(rec(db.items, 7).Title, L"Travel");
    EXPECT_EQ(rec(db.items, 7).Url, L"");
    EXPECT_EQ(rec(db.items, 8).IsBookmark, 1);
    EXPECT_EQ(rec(db.items, 8).Url, L"https://air.example.com/checkin");
    for (const BaseItem* r : db.items) EXPECT_EQ(r->time, 0);
}

TEST_F(SafariTest, CurrentPageTableIsCarvedWithItsOwnWidth) {
    CSafariDB db(nullptr, nullptr);
    ASSERT_EQ(db.Open(makeHistory(SafariShape::Current).string(), 0), 1);
    EXPECT_TRUE(db.problems.empty());
    EXPECT_EQ(db.restoredVisits, 3u);
    bool cartFound = false;
    for (const BaseItem* r : db.safariItems)
        cartFound |= static_cast<const DBITEM_Safari*>(r)->Url == L"https://shop.example.com/cart?item=1,2";
    EXPECT_TRUE(cartFound);
}

TEST_F(SafariTest, BadDatabasesGiveAClearProblem) {
    quillmar::testsupport::writeText(dir / "junk.db", std::string(4096, 'h'));
    CSafariDB junk(nullptr, nullptr);
    junk.Open((dir / "junk.db").string(), 0);
    EXPECT_TRUE(junk.items.empty());
    ASSERT_FALSE(junk.problems.empty());
    EXPECT_TRUE(junk.problems[0].blocks());

    // A history without its page table lists nothing and says why; a bookmarks file
    // that is not a database adds a note.
    {
        SqliteFileWriter w(dir / "visits-only.db");
        w.exec("CREATE TABLE history_visits (id INTEGER PRIMARY KEY, history_item INTEGER, visit_time REAL, title TEXT)");
        w.exec("INSERT INTO history_visits VALUES (1, 1, 600000000.5, 'orphan')");
    }
    CSafariDB orphan(nullptr, nullptr);
    EXPECT_EQ(orphan.Open((dir / "visits-only.db").string(), 0), 1);
    EXPECT_TRUE(orphan.items.empty());
    ASSERT_EQ(orphan.problems.size(), 1u);
    EXPECT_NE(orphan.problems[0].text.find("history_items"), std::string::npos);
    orphan.loadBookmarks(databaseAt((dir / "junk.db").string()));
    EXPECT_EQ(orphan.problems.size(), 2u);
    EXPECT_TRUE(orphan.items.empty());
}

TEST_F(SafariTest, CsvRows) {
    CSafariDB db(nullptr, nullptr);
    ASSERT_EQ(db.Open(makeHistory(SafariShape::Classic).string(), 0), 1);
    ItemList chosen{db.safariItems[1], db.safariItems.back()};
    for (BaseItem* r : db.safariItems)
        if (static_cast<DBITEM_Safari*>(r)->Title == L"Your cart") chosen.push_back(r);
    ExportJob job(CategoryId::Safari);
    WriteSafariRows(job, chosen, nullptr);
    // A comma in a title or an address stays inside its cell.
    EXPECT_EQ(job.csvText(),
              "Title,Address\r\n"
              "\"Today's news, updated\",\"https://news.example.com/today\"\r\n"
              "\"\",\"https://cleared.example.net/\"\r\n"
              "\"Your cart\",\"https://shop.example.com/cart?item=1,2\"\r\n");
}

}  // namespace
