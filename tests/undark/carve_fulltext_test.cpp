// Full-text contact rows (code 7): 26 columns, the docid first, every other column a
// text or null. Such records have no signature byte, so the scan has to find where each
// record really begins among the cell's leading varints.
#include <algorithm>

#include "undark/fixture.h"

namespace {
using namespace carvetest;

struct Contact {
    std::string first, last, note, display, phones, email;
};

std::vector<Value> searchRow(const Contact& c) {
    const auto textOrNull = [](const std::string& s) { return s.empty() ? Value{} : Value{s}; };
    return rowOf(26, std::monostate{}, {{1, textOrNull(c.first)}, {2, textOrNull(c.last)},
                                        {10, textOrNull(c.note)}, {16, textOrNull(c.display)},
                                        {17, c.phones}, {18, textOrNull(c.email)}});
}

bool sameContact(const CarvedRow& r, const Contact& c) {
    const auto cell = [&](size_t i, const std::string& want) {
        return want.empty() ? r[i].type == undark::kNull : r[i].type == undark::kText && r[i].text == want;
    };
    return r.size() == 26 && cell(1, c.first) && cell(2, c.last) && cell(10, c.note) && cell(16, c.display) &&
           r[17].type == undark::kText && r[17].text == c.phones && cell(18, c.email);
}

// Contacts of every size around the one- and two-byte varint limits of the cell's payload
// size, rowid and header size; deleted one at a time and in runs that merge into one
// free block. Every deleted contact comes back whole, and every 26-cell row is one of the
// contacts written (none shifted by a byte or two onto the cell's leading varints).
TEST(CarveFullText, DeletedContactsComeBackWholeAndUnshifted) {
    Db db(tempFile("fts.db"));
    db.createTable("ABPersonFullTextSearch_content", 26);
    std::vector<Contact> contacts;
    db.exec("BEGIN");
    for (int i = 0; i < 160; ++i) {
        const std::string n = std::to_string(i);
        Contact c{"First" + n, i % 3 ? "Last" + n : "", std::string(static_cast<size_t>(i % 70), 'n'),
                  "Display " + n, i % 5 ? "+1 555 01" + n : "", i % 4 ? "c" + n + "@example.com" : ""};
        contacts.push_back(c);
        db.insert("ABPersonFullTextSearch_content", searchRow(c));
    }
    db.exec("COMMIT");
    std::vector<int> deleted;
    for (int i = 1; i <= 160; ++i)
        if (i % 7 == 0 || (i > 40 && i < 46) || i % 11 == 3) deleted.push_back(i);
    for (int id : deleted) db.remove("ABPersonFullTextSearch_content", id);
    const auto bytes = db.bytes();
    const auto rows = carve(7, bytes);
    // Deletions that empty pages let SQLite rebalance them; a contact whose content no
    // longer exists anywhere in the file cannot come back.
    const auto inFile = [&](const std::string& text) {
        return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
    };

    for (const auto& r : rows) {
        if (r.size() != 26) continue;
        const bool known = std::any_of(contacts.begin(), contacts.end(),
                                       [&](const Contact& c) { return sameContact(r, c); });
        EXPECT_TRUE(known) << "made-up row: " << r[1].text << " | " << r[2].text << " | " << r[16].text;
    }
    size_t inFileCount = 0;
    for (int id : deleted) {
        const Contact& c = contacts[static_cast<size_t>(id - 1)];
        if (!inFile(c.first + c.last + c.note + c.display + c.phones + c.email)) continue;
        ++inFileCount;
        const bool found = std::any_of(rows.begin(), rows.end(), [&](const CarvedRow& r) { return sameContact(r, c); });
        EXPECT_TRUE(found) << "deleted contact " << id << " not restored";
    }
    EXPECT_GE(inFileCount, 20u);  // the fixture keeps most deleted contacts' bytes
}

}  // namespace
