// Table shapes other than messages: each built as a real table, rows inserted and some
// deleted, then carved with the code that serves that table.
#include <set>

#include "undark/fixture.h"

namespace {
using namespace carvetest;

std::vector<const CarvedRow*> rowsWith(const std::vector<CarvedRow>& rows, size_t column, const std::string& text) {
    std::vector<const CarvedRow*> out;
    for (const auto& r : rows)
        if (r.size() > column && r[column].text == text) out.push_back(&r);
    return out;
}

// Call history: 21 columns, or 23 where column 18 holds a 36-byte text. The first such
// record on a page switches that page, and only that page, to the wider layout.
TEST(CarveCodes, CallHistoryLayoutSwitchesPerPage) {
    std::mt19937_64 rng(9);
    Db db(tempFile("calls.db"), 1024);
    db.createTable("wide", 23);    // pages 2..
    db.createTable("narrow", 21);  // its pages follow
    std::vector<std::string> wide, narrow;
    db.exec("BEGIN");
    for (int i = 0; i < 6; ++i) {
        wide.push_back(uuid(rng));
        db.insert("wide", rowOf(23, std::int64_t{0}, {{1, std::int64_t{5 + i}}, {2, std::string("+15550100")},
                                                        {12, 30.5}, {18, wide.back()}, {19, std::int64_t{7}},
                                                        {22, std::int64_t{1000 + i}}}));
    }
    for (int i = 0; i < 6; ++i) {
        narrow.push_back(uuid(rng));
        db.insert("narrow", rowOf(21, std::int64_t{0}, {{1, std::int64_t{5 + i}}, {2, std::string("+15550199")},
                                                          {12, 12.25}, {18, std::int64_t{0}}, {19, narrow.back()},
                                                          {20, std::int64_t{2000 + i}}}));
    }
    db.exec("COMMIT");
    db.remove("wide", 3);
    db.remove("narrow", 3);
    const auto rows = carve(9, db.bytes());

    for (const auto& g : wide) {
        const auto found = rowsWith(rows, 18, g);
        ASSERT_FALSE(found.empty()) << g;
        for (const auto* r : found) {
            ASSERT_EQ(r->size(), 23u);
            EXPECT_EQ((*r)[12].text, "30.500000");
            EXPECT_EQ((*r)[2].text, "+15550100");
        }
    }
    for (const auto& g : narrow) {
        const auto found = rowsWith(rows, 19, g);
        ASSERT_FALSE(found.empty()) << g;
        for (const auto* r : found) {
            ASSERT_EQ(r->size(), 21u);
            EXPECT_EQ((*r)[12].text, "12.250000");
            EXPECT_EQ((*r)[20].number, 2000 + (*r)[1].number - 5);
        }
    }
}

// Calendar items: the parse starts at the start byte itself when a 4-byte integer type
// lies within the window.
TEST(CarveCodes, CalendarItemsParseFromTheStartByte) {
    std::mt19937_64 rng(12);
    Db db(tempFile("calendar.db"));
    db.createTable("CalendarItem", 67);
    std::vector<std::string> ids;
    for (int i = 0; i < 10; ++i) {
        ids.push_back(uuid(rng));
        db.insert("CalendarItem", rowOf(67, std::monostate{}, {{1, "Meeting " + std::to_string(i)}, {5, std::int64_t{600000000 + i}},
                                                              {20, 1.5}, {25, std::string("summary")}, {27, ids.back()},
                                                              {35, uuid(rng)}}));
    }
    db.remove("CalendarItem", 4);
    const auto rows = carve(12, db.bytes());
    for (int i = 0; i < 10; ++i) {
        const auto found = rowsWith(rows, 27, ids[static_cast<size_t>(i)]);
        ASSERT_EQ(found.size(), 1u) << i;
        EXPECT_EQ((*found[0])[1].text, "Meeting " + std::to_string(i));
        EXPECT_EQ((*found[0])[5].number, 600000000 + i);
        EXPECT_EQ((*found[0])[20].text, "1.500000");
        EXPECT_EQ(found[0]->size(), 67u);
    }
}

TEST(CarveCodes, NotesDefaultGivesSevenCells) {
    Db db(tempFile("notes.db"));
    db.createTable("note", 7);
    for (int i = 0; i < 20; ++i)
        db.insert("note", {std::int64_t{2}, std::int64_t{40 + i}, std::int64_t{1}, std::monostate{}, std::monostate{},
                           std::string("note body ") + std::to_string(i)});
    for (int i = 1; i <= 20; i += 2) db.remove("note", i);
    const auto rows = carve(5, db.bytes(), -1);
    std::set<std::string> bodies;
    for (const auto& r : rows) {
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[0].type, undark::kRowKey);
        EXPECT_EQ(r[4].type, undark::kNull);
        bodies.insert(r[6].text);
    }
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(bodies.count("note body " + std::to_string(i))) << i;
}

TEST(CarveCodes, WhatsAppMessageRows) {
    Db db(tempFile("chat.db"));
    db.createTable("ZWAMESSAGE", 34);
    for (int i = 0; i < 30; ++i)
        db.insert("ZWAMESSAGE", rowOf(34, std::monostate{}, {{1, std::int64_t{9}}, {2, std::int64_t{i}},
                                                            {25, 650000000.5 + i}, {31, "hello " + std::to_string(i)}}));
    for (int i = 1; i <= 30; i += 3) db.remove("ZWAMESSAGE", i);
    const auto texts = columnTexts(carve(17, db.bytes()), 31);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(std::count(texts.begin(), texts.end(), "hello " + std::to_string(i)), 1) << i;
}

// Contacts, 47 columns; a 46-column person (its next byte is content, not a null type)
// comes back with a null last cell and its values in place.
TEST(CarveCodes, ContactsKeepTheirKeyAndToleratesTheShorterLayout) {
    Db db(tempFile("ab.db"));
    const auto person = [](int columns, const std::string& first) {
        return rowOf(columns, std::monostate{}, {{1, first}, {2, std::string("Lee")}, {10, std::int64_t{0}},
                                                 {17, std::string("Lee ") + first}, {18, std::int64_t{600000000}},
                                                 {19, std::int64_t{600000123}}, {24, std::int64_t{-1}}, {34, std::string("G")}});
    };
    db.createTable("ABPerson", 47);
    db.createTable("OldPerson", 46);
    db.exec("BEGIN");
    for (int i = 0; i < 10; ++i) db.insert("ABPerson", person(47, "Ann" + std::to_string(i)));
    for (int i = 0; i < 5; ++i) db.insert("OldPerson", person(46, "Bob" + std::to_string(i)));
    db.exec("COMMIT");
    db.remove("ABPerson", 4);
    const auto rows = carve(22, db.bytes());
    for (int i = 0; i < 10; ++i) {
        const auto found = rowsWith(rows, 1, "Ann" + std::to_string(i));
        ASSERT_EQ(found.size(), 1u) << i;
        const CarvedRow& r = *found[0];
        ASSERT_EQ(r.size(), 47u);
        EXPECT_EQ(r[0].type, undark::kRowKey);
        // read back from the cell's rowid; a deleted cell may have lost it to the free-block header
        if (i != 3 || r[0].text != "0") {
            EXPECT_EQ(r[0].text, std::to_string(i + 1));
        }
        EXPECT_EQ(r[17].text, "Lee Ann" + std::to_string(i));
        EXPECT_EQ(r[19].number, 600000123);
        EXPECT_EQ(r[34].text, "G");
    }
    for (int i = 0; i < 5; ++i) {
        const auto found = rowsWith(rows, 1, "Bob" + std::to_string(i));
        ASSERT_EQ(found.size(), 1u) << i;
        EXPECT_EQ(found[0]->size(), 47u);
        EXPECT_EQ((*found[0])[46].type, undark::kNull);
        EXPECT_EQ((*found[0])[17].text, "Lee Bob" + std::to_string(i));
    }
}

// Full-text contact rows: a text holding a zero byte yields no cell, so the row comes
// out one cell short and the caller's column-count test drops it.
TEST(CarveCodes, ContactSearchRowsAndTheZeroByteRule) {
    Db db(tempFile("abfts.db"));
    db.createTable("ABPersonFullTextSearch_content", 26);
    const auto row = [](const std::string& name) {
        return rowOf(26, std::monostate{}, {{1, name}, {2, std::string("+1 555 0100")}, {17, std::int64_t{3}}});
    };
    db.insert("ABPersonFullTextSearch_content", row("Carol Smith"));
    db.insert("ABPersonFullTextSearch_content", row(std::string("Dave\0Jones", 10)));
    db.remove("ABPersonFullTextSearch_content", 1);
    const auto rows = carve(7, db.bytes());
    const auto carol = rowsWith(rows, 1, "Carol Smith");
    ASSERT_EQ(carol.size(), 1u);
    EXPECT_EQ(carol[0]->size(), 26u);
    EXPECT_EQ((*carol[0])[17].number, 3);
    bool daveShort = false;
    for (const auto& r : rows)
        if (r.size() == 25 && r[1].text == "+1 555 0100") daveShort = true;
    EXPECT_TRUE(daveShort);
}

// WeChat contacts with the key last (column 0 is typed): a deleted small record whose
// column-0 type byte lies under the free-block header is still restored (column 0 then
// reads as null, which keeps the content aligned when that column held no bytes).
TEST(CarveCodes, RecordStartUnderFreeBlockHeader) {
    Db db(tempFile("wc.db"));
    db.exec("CREATE TABLE Friend (a INTEGER, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p)");
    const auto ins = [&](int i) {
        db.exec("INSERT INTO Friend VALUES (1, 1, 2, 3, 'x', NULL, 0, 0, 0, 0, 0, 0, " +
                std::to_string(7 + i) + ", NULL, 4, 'wxid_" + std::to_string(i) + "')");
    };
    for (int i = 0; i < 12; ++i) ins(i);
    db.remove("Friend", 12);  // the last row written, the first in the page's content
    db.remove("Friend", 6);
    const auto rows = carve(18, db.bytes());
    for (int i : {5, 11}) {
        const auto found = rowsWith(rows, 15, "wxid_" + std::to_string(i));
        ASSERT_EQ(found.size(), 1u) << i;
        EXPECT_EQ((*found[0])[12].number, 7 + i);
        EXPECT_EQ((*found[0])[4].text, "x");
    }
}

// Notes of the widest layout (134 columns): the column rules lie deep in the header (68 to
// 94), past the first 64 columns, and a long text early in the header moves where runs of
// one-byte types begin. A rule broken by one column that deep refuses the record; the
// other records come back whole.
TEST(CarveCodes, DeepColumnRulesOfWideNoteRows) {
    std::mt19937_64 rng(21);
    Db db(tempFile("notes.db"));
    db.createTable("note", 134);
    struct Note {
        std::string guid, body;
        bool breaks;  // one ruled column holds a type its rule refuses
    };
    std::vector<Note> notes;
    db.exec("BEGIN");
    for (int i = 0; i < 24; ++i) {
        Note n{uuid(rng), "note body " + std::to_string(i), i % 6 == 5};
        const bool longEarlyText = i % 2 == 1;  // column 11 then has a two-byte serial type
        std::vector<Value> v = rowOf(134, std::int64_t{0},
                                     {{1, std::int64_t{1}}, {3, std::int64_t{1}}, {10, std::int64_t{1}},
                                      {11, longEarlyText ? std::string(70, 'L') : std::string("s")},
                                      {68, 1.5}, {71, std::monostate{}}, {73, std::int64_t{5}}, {74, std::int64_t{300}},
                                      {75, 2.25}, {76, std::int64_t{20000000 + i}}, {78, 0.5},
                                      {81, n.body}, {94, n.guid}});
        if (n.breaks) {  // a text in column 73, or a 3-byte integer in column 78
            if (i % 4 == 1)
                v[72] = std::string("bad");
            else
                v[77] = std::int64_t{70000};
        }
        notes.push_back(n);
        db.insert("note", v);
    }
    db.exec("COMMIT");
    for (int id = 2; id <= 24; id += 2) db.remove("note", id);
    const auto bytes = db.bytes();
    const std::string file(bytes.begin(), bytes.end());
    const auto rows = carve(16, bytes);

    size_t checked = 0;
    for (const auto& n : notes) {
        const auto found = rowsWith(rows, 94, n.guid);
        if (n.breaks) {
            EXPECT_TRUE(found.empty()) << n.body;
            continue;
        }
        // (columns 82 to 93 hold no bytes: the body and the guid lie side by side)
        if (file.find(n.body + n.guid) == std::string::npos) continue;  // rebalanced away
        ++checked;
        ASSERT_FALSE(found.empty()) << n.body;
        for (const auto* r : found) {
            ASSERT_EQ(r->size(), 134u);
            EXPECT_EQ((*r)[81].text, n.body);
            EXPECT_EQ((*r)[68].text, "1.500000");
            EXPECT_EQ((*r)[74].number, 300);
            EXPECT_EQ((*r)[76].number, 20000000 + std::stoll(n.body.substr(10)));
            EXPECT_EQ((*r)[78].text, "0.500000");
        }
    }
    EXPECT_GE(checked, 14u);
}

}  // namespace
