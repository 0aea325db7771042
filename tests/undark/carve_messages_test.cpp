// Message rows (60-column message table) restored from free blocks, freed pages and live
// pages of a real database file.
#include <map>

#include "undark/fixture.h"

namespace {
using namespace carvetest;

struct Message {
    std::string guid, text, accountGuid;
    std::int64_t handle = 0, date = 0;
};

// Columns 1..59 of the message table for one message.
std::vector<Value> messageValues(const Message& m, Value date) {
    std::vector<Value> v(59, Value{std::int64_t{0}});
    v[0] = m.guid;
    v[1] = m.text;
    v[3] = std::monostate{};  // service_center
    v[4] = m.handle;
    v[5] = std::monostate{};
    v[6] = std::string("us");
    v[7] = std::monostate{};  // attributedBody
    v[8] = std::int64_t{10};
    v[10] = std::string("SMS");
    v[11] = std::string("p:+15550001111");
    v[12] = m.accountGuid;
    v[14] = date;
    v[15] = std::int64_t{0};  // date_read: the constant 0
    v[27] = std::int64_t{1};  // is_sent
    return v;
}

Message makeMessage(std::mt19937_64& rng, int i) {
    Message m;
    m.guid = uuid(rng);
    m.accountGuid = uuid(rng);
    const size_t len = i % 7 == 0 ? 1800 : i % 3 == 0 ? 300 : 12;  // small and large rows
    m.text = "msg " + std::to_string(i) + " ";
    while (m.text.size() < len) m.text += "Quick brown fox UUU jumps. ";
    m.text.resize(len);
    m.handle = 1 + i % 90;
    m.date = 500000000 + i * 61;
    return m;
}

TEST(CarveMessages, DeletedRowsComeBackWithTheirCellsAndNothingIsInvented) {
    Db db(tempFile("sms.db"));
    db.createTable("message", 60);
    std::mt19937_64 rng(7);
    std::map<std::string, Message> all, deleted;
    std::vector<std::pair<std::int64_t, Message>> rows;
    db.exec("BEGIN");
    for (int i = 0; i < 600; ++i) {
        Message m = makeMessage(rng, i);
        rows.emplace_back(db.insert("message", messageValues(m, m.date)), m);
        all[m.guid] = m;
    }
    db.exec("COMMIT");
    // Scattered deletions leave free blocks; a long run of them frees whole pages.
    db.exec("BEGIN");
    for (auto& [rowid, m] : rows) {
        const bool run = rowid > 200 && rowid <= 330;
        if (run || rowid % 3 == 0) {
            db.remove("message", rowid);
            deleted[m.guid] = m;
        }
    }
    db.exec("COMMIT");
    const auto bytes = db.bytes();
    const auto rowsOut = carve(8, bytes);
    // The deleted rows whose bytes survive: guid and text still side by side in the file.
    const std::string file(bytes.begin(), bytes.end());
    size_t intact = 0;
    for (const auto& [guid, m] : deleted) {
        intact += file.find(guid + m.text) != std::string::npos;
    }

    std::map<std::string, int> seen;
    for (const auto& r : rowsOut) {
        ASSERT_EQ(r.size(), 60u);
        EXPECT_EQ(r[0].type, undark::kRowKey);
        const auto it = all.find(r[1].text);
        ASSERT_NE(it, all.end()) << "carved a guid that was never written: " << r[1].text;
        const Message& m = it->second;
        EXPECT_EQ(r[1].type, undark::kText);
        EXPECT_EQ(r[2].text, m.text);
        EXPECT_EQ(r[5].number, m.handle);
        EXPECT_EQ(r[5].type, m.handle == 1 ? undark::kOne : undark::kInt8);
        EXPECT_EQ(r[11].text, "SMS");
        EXPECT_EQ(r[13].text, m.accountGuid);
        EXPECT_EQ(r[15].number, m.date);
        EXPECT_EQ(r[15].text, std::to_string(m.date));
        EXPECT_EQ(r[16].type, undark::kZero);
        EXPECT_EQ(r[28].text, "1");
        EXPECT_EQ(r[8].type, undark::kNull);
        ++seen[m.guid];
    }
    size_t found = 0;
    for (const auto& [guid, m] : deleted) found += seen.count(guid);
    // Every deleted row whose bytes survive comes back. Page splits and merges overwrite
    // some of them; those must not come back as a mix of two rows (checked above).
    EXPECT_GE(found * 100, intact * 95) << found << " of " << intact << " intact of " << deleted.size();
    // Live rows are found too: telling them apart is the caller's duplicate test.
    EXPECT_GE(seen.size(), all.size() - (deleted.size() - found));
}

TEST(CarveMessages, RowWithRealDateDoesNotMatch) {
    std::mt19937_64 rng(3);
    const Message m = makeMessage(rng, 1);
    for (const bool realDate : {false, true}) {
        Db db(tempFile(realDate ? "real.db" : "int.db"));
        db.createTable("message", 60);
        const auto rowid = db.insert("message", messageValues(m, realDate ? Value{double(m.date)} : Value{m.date}));
        db.remove("message", rowid);
        const auto guids = columnTexts(carve(8, db.bytes()), 1);
        EXPECT_EQ(std::count(guids.begin(), guids.end(), m.guid), realDate ? 0 : 1) << realDate;
    }
}

// Since iOS 11 every message date is a count of nanoseconds (an 8-byte integer), date_read
// too once the message was read: such rows come back with their dates whole.
TEST(CarveMessages, NanosecondDatesOfReadMessagesMatch) {
    std::mt19937_64 rng(5);
    Message m = makeMessage(rng, 2);
    const std::int64_t date = 600000000000000000 + 123456789, dateRead = date + 61000000000;
    Db db(tempFile("ns.db"));
    db.createTable("message", 60);
    auto values = messageValues(m, Value{date});
    values[15] = Value{dateRead};
    db.remove("message", db.insert("message", values));
    const auto rows = carve(8, db.bytes());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][1].text, m.guid);
    EXPECT_EQ(rows[0][15].number, date);
    EXPECT_EQ(rows[0][16].type, undark::kInt64);
    EXPECT_EQ(rows[0][16].number, dateRead);
}

}  // namespace
