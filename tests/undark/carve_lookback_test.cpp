// Shapes whose first columns lie before the matched byte: the QQ message text read from
// the byte before it (code 3), the WeChat contact name found by looking back (code 13,
// with its shorter 13-column layout), and the Safari history item's two leading columns
// (code 21, whose key is read back from the cell).
#include "undark/fixture.h"

namespace {
using namespace carvetest;

TEST(CarveLookBack, QqMessageTextBeforeTheMatch) {
    Db db(tempFile("qq.db"));
    db.createTable("tb_c2cMsg", 51);
    for (int i = 0; i < 12; ++i)
        db.insert("tb_c2cMsg", rowOf(51, std::monostate{}, {{1, "qq text " + std::to_string(i)},
                                                           {2, std::int64_t{1600000000 + i}}, {3, std::int64_t{1}},
                                                           {4, std::int64_t{0}}, {5, std::int64_t{1}}, {7, std::int64_t{0}},
                                                           {8, std::int64_t{0}}, {9, std::int64_t{0}}, {10, std::int64_t{77}}}));
    db.remove("tb_c2cMsg", 5);
    const auto rows = carve(3, db.bytes());
    for (int i = 0; i < 12; ++i) {
        int n = 0;
        for (const auto& r : rows)
            if (r.size() == 51 && r[1].text == "qq text " + std::to_string(i)) {
                ++n;
                EXPECT_EQ(r[2].number, 1600000000 + i);
                EXPECT_EQ(r[10].text, "77");
            }
        EXPECT_GE(n, 1) << i;
    }
}

TEST(CarveLookBack, WeChatContactNameFirstAndTheShortLayout) {
    Db db(tempFile("wccontact.db"));
    std::string cols16 = "userName TEXT", cols13 = "userName TEXT";
    for (int c = 1; c < 16; ++c) cols16 += ", c" + std::to_string(c);
    for (int c = 1; c < 13; ++c) cols13 += ", c" + std::to_string(c);
    db.exec("CREATE TABLE Friend (" + cols16 + ")");
    db.exec("CREATE TABLE OldFriend (" + cols13 + ")");
    const auto insertRow = [&](const std::string& table, int columns, const std::string& name) {
        std::string sql = "INSERT INTO " + table + " VALUES ('" + name + "', 3, 0, 300, 'nick'";
        for (int c = 5; c < columns; ++c) sql += ", NULL";
        db.exec(sql + ")");
    };
    for (int i = 0; i < 8; ++i) insertRow("Friend", 16, "wxid_a" + std::to_string(i));
    for (int i = 0; i < 4; ++i) insertRow("OldFriend", 13, "wxid_b" + std::to_string(i));
    // the deleted record loses its first bytes, column 0's type among them, to the
    // free-block header; the block's size still places column 0's content
    db.exec("DELETE FROM Friend WHERE userName='wxid_a2'");
    const auto rows = carve(13, db.bytes());
    const auto check = [&](const std::string& name, size_t cells) {
        int n = 0;
        for (const auto& r : rows)
            if (!r.empty() && r[0].text == name) {
                ++n;
                EXPECT_EQ(r.size(), cells) << name;
                EXPECT_EQ(r[0].type, undark::kText);
                EXPECT_EQ(r[1].text, "3");
                EXPECT_EQ(r[3].number, 300);
                EXPECT_EQ(r[4].text, "nick");
            }
        EXPECT_EQ(n, 1) << name;
    };
    for (int i = 0; i < 8; ++i) check("wxid_a" + std::to_string(i), 16);
    // a 13-column record: the byte after column 12's type is content, so the header ends there
    for (int i = 0; i < 4; ++i) check("wxid_b" + std::to_string(i), 13);
}

TEST(CarveLookBack, SafariHistoryItemsWithTheirKeys) {
    Db db(tempFile("history.db"));
    db.createTable("history_items", 9);
    for (int i = 0; i < 10; ++i)
        db.insert("history_items", {"https://example.org/" + std::to_string(i),
                                    i % 2 ? Value{std::string("ex")} : Value{std::monostate{}},
                                    std::int64_t{2 + i}, std::string("t"), std::int64_t{0}, std::int64_t{1}, std::int64_t{300},
                                    std::int64_t{0}});
    db.remove("history_items", 7);
    const auto rows = carve(21, db.bytes());
    for (int i = 0; i < 10; ++i) {
        int n = 0;
        for (const auto& r : rows)
            if (r.size() == 9 && r[1].text == "https://example.org/" + std::to_string(i)) {
                ++n;
                EXPECT_EQ(r[3].number, 2 + i);
                EXPECT_EQ(r[2].type, i % 2 ? undark::kText : undark::kNull);
                EXPECT_EQ(r[7].number, 300);
                if (i != 6) {  // the deleted one may lose it
                    EXPECT_EQ(r[0].text, std::to_string(i + 1)) << i;
                }
            }
        EXPECT_EQ(n, 1) << i;
    }
}

}  // namespace
