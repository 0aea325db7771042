// Deleted records partly written over by a later cell: SQLite reuses free space at any
// offset, so a newer cell (live or itself deleted later) may start inside an older record
// or overwrite part of its text. Such a record is a mix of two and must not come back;
// the newer record comes back when it is whole.
#include <algorithm>
#include <cstring>

#include "undark/fixture.h"

namespace {
using namespace carvetest;

constexpr std::size_t kPage = 4096;

std::vector<Value> message(const std::string& guid, const std::string& text, std::int64_t date) {
    std::vector<Value> v(59, Value{std::int64_t{0}});
    v[0] = guid;
    v[1] = text;
    v[3] = std::monostate{};
    v[4] = std::int64_t{7};
    v[5] = std::monostate{};
    v[7] = std::monostate{};
    v[10] = std::string("SMS");
    v[12] = std::string("38189B62-A1FE-DC9D-84DF-1E3D66648869");  // account guid
    v[14] = date;
    return v;
}

// Where a carved row's content lies in `bytes`: [first content byte, one past the last).
std::pair<std::size_t, std::size_t> contentOf(const std::vector<std::uint8_t>& bytes, const std::string& guid) {
    std::pair<std::size_t, std::size_t> at{0, 0};
    undark::Carver(8).scan(bytes, [&](undark::RowView row) {
        if (row.size() < 2 || row[1].bytes() != guid) return;
        at.first = static_cast<std::size_t>(row[1].data - bytes.data());
        for (const auto& c : row)
            if (c.data) at.second = std::max(at.second, static_cast<std::size_t>(c.data + c.size - bytes.data()));
    });
    return at;
}

struct Page {
    std::vector<std::uint8_t> bytes;
    std::string older, newer;  // guids: the deleted record and the live one
    std::size_t olderStart = 0, olderEnd = 0;
    std::vector<std::uint8_t> newerCell;  // the live cell, byte for byte
};

// One table page holding a deleted filler at the page end, the deleted older record
// below it and the live newer record below that.
Page makePage() {
    Page p;
    std::mt19937_64 rng(11);
    const std::string filler = uuid(rng);
    p.older = uuid(rng);
    p.newer = uuid(rng);
    Db db(tempFile("sms.db"));
    db.createTable("message", 60);
    const auto f = db.insert("message", message(filler, std::string(300, 'f'), 500000001));
    const auto o = db.insert("message", message(p.older, "see you at the station at ten", 500000002));
    db.insert("message", message(p.newer, "running late, start without me", 500000003));
    db.remove("message", f);
    db.remove("message", o);
    p.bytes = db.bytes();
    std::tie(p.olderStart, p.olderEnd) = contentOf(p.bytes, p.older);
    // The live cell: the only one the table page lists.
    const std::uint8_t* page = p.bytes.data() + kPage;
    EXPECT_EQ(page[0], 0x0D);
    EXPECT_EQ((page[3] << 8) | page[4], 1);
    const std::size_t cell = kPage + ((page[8] << 8) | page[9]);
    std::size_t payload = 0, i = cell;
    do payload = (payload << 7) | (p.bytes[i] & 0x7Fu);
    while (p.bytes[i++] & 0x80u);
    std::size_t rowidEnd = i;
    while (p.bytes[rowidEnd++] & 0x80u) {
    }
    p.newerCell.assign(p.bytes.begin() + static_cast<long>(cell), p.bytes.begin() + static_cast<long>(rowidEnd + payload));
    return p;
}

std::size_t rowsWithGuid(const std::vector<CarvedRow>& rows, const std::string& guid) {
    return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [&](const CarvedRow& r) {
        return r.size() == 60 && r[1].text == guid;
    }));
}

TEST(CarveOverwrite, UntouchedPageGivesBothRecords) {
    const Page p = makePage();
    ASSERT_GT(p.olderEnd, p.olderStart);
    const auto rows = carve(8, p.bytes);
    EXPECT_EQ(rowsWithGuid(rows, p.older), 1u);
    EXPECT_EQ(rowsWithGuid(rows, p.newer), 1u);
}

// A copy of the live cell written from three bytes before the older record's end (the
// older record's date loses its last three bytes), with its first bytes as they were, as
// a free-block header left them when that cell was deleted too, or with its own text
// damaged afterwards (it is not taken either, but it still shows where it began); or
// deleted and then cut inside its header by a later write (the start of yet another
// cell), so that only its free-block header and header size show where it began.
TEST(CarveOverwrite, RecordWhoseTailANewerCellTookIsDropped) {
    enum Kind { Intact, UnderFreeBlockHeader, NewerTextDamaged, NewerHeaderCut };
    for (const Kind kind : {Intact, UnderFreeBlockHeader, NewerTextDamaged, NewerHeaderCut}) {
        Page p = makePage();
        const std::size_t at = p.olderEnd - 3;
        std::vector<std::uint8_t> cell = p.newerCell;
        if (kind == NewerHeaderCut) {
            // as a cell with a three-byte rowid: the block header over its payload size and
            // the rowid's first bytes, the rowid's last byte left before the header size
            std::size_t prefix = 0;
            while (cell[prefix] & 0x80u) ++prefix;  // payload size
            ++prefix;
            while (cell[prefix] & 0x80u) ++prefix;  // rowid
            ++prefix;
            cell.erase(cell.begin(), cell.begin() + static_cast<long>(prefix));
            cell.insert(cell.begin(), {0, 0, 0, 0, 0x67});
        }
        if (kind == UnderFreeBlockHeader || kind == NewerHeaderCut) {
            const std::size_t blockEnd = at - kPage + cell.size() + 40;  // merged with free space after it
            cell[0] = 0;
            cell[1] = 0;
            cell[2] = static_cast<std::uint8_t>((blockEnd - (at - kPage)) >> 8);
            cell[3] = static_cast<std::uint8_t>(blockEnd - (at - kPage));
        }
        ASSERT_LE(at + cell.size(), 2 * kPage);
        std::copy(cell.begin(), cell.end(), p.bytes.begin() + static_cast<long>(at));
        if (kind == NewerTextDamaged) {
            const std::string text = "running late";
            auto hit = std::search(p.bytes.begin() + static_cast<long>(at), p.bytes.begin() + static_cast<long>(2 * kPage),
                                   text.begin(), text.end());
            ASSERT_NE(hit, p.bytes.begin() + static_cast<long>(2 * kPage));
            std::fill(hit + 3, hit + 7, std::uint8_t{0});
        }
        if (kind == NewerHeaderCut) {
            // a payload size and rowid written 20 bytes into its header
            const std::uint8_t laterCell[] = {0x82, 0x3C, 0xA8, 0xF2, 0x31};
            std::copy(std::begin(laterCell), std::end(laterCell), p.bytes.begin() + static_cast<long>(at + 5 + 20));
        }
        const auto rows = carve(8, p.bytes);
        EXPECT_EQ(rowsWithGuid(rows, p.older), 0u) << "kind " << kind;
        EXPECT_EQ(rowsWithGuid(rows, p.newer), kind == NewerTextDamaged || kind == NewerHeaderCut ? 1u : 2u)
            << "kind " << kind;
    }
}

// Bytes of a header written into the middle of a text: the record is not taken. A text
// that is not UTF-8, or holds line breaks and tabs, is the application's and comes back.
TEST(CarveOverwrite, TextWithHeaderBytesIsDroppedOtherTextsAreKept) {
    const struct {
        std::string inText;
        bool kept;
    } cases[] = {
        {std::string("\x00\x00\x01\x4c", 4), false},  // a free-block header
        {"\x3e\x01\x55\x02", false},                  // a record header without a null
        {"\xff\xfe\xe9", true},                       // not UTF-8
        {"\t\r\n", true},
    };
    for (const auto& c : cases) {
        Page p = makePage();
        const std::size_t textAt = p.olderStart + 36 + 4;  // inside "see you at ..."
        std::copy(c.inText.begin(), c.inText.end(), p.bytes.begin() + static_cast<long>(textAt));
        const auto rows = carve(8, p.bytes);
        EXPECT_EQ(rowsWithGuid(rows, p.older), c.kept ? 1u : 0u) << testing::PrintToString(c.inText);
    }
}

// The cells of the view scan are the decoded row's cells.
TEST(CarveOverwrite, ViewsDecodeToTheSameRows) {
    const Page p = makePage();
    const undark::Carver carver(8);
    std::vector<CarvedRow> viaViews;
    carver.scan(p.bytes, [&](undark::RowView view) {
        CarvedRow row;
        for (const auto& c : view) {
            row.push_back(c.decode());
            if (c.type != undark::kReal && c.type != undark::kRowKey) {
                EXPECT_EQ(c.integer(), row.back().number);
            }
        }
        viaViews.push_back(row);
    });
    const auto decoded = carver.scan(p.bytes);
    ASSERT_EQ(viaViews.size(), decoded.size());
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        ASSERT_EQ(viaViews[i].size(), decoded[i].size());
        for (std::size_t c = 0; c < decoded[i].size(); ++c) {
            EXPECT_EQ(viaViews[i][c].type, decoded[i][c].type);
            EXPECT_EQ(viaViews[i][c].text, decoded[i][c].text);
            EXPECT_EQ(viaViews[i][c].number, decoded[i][c].number);
        }
    }
}

}  // namespace
