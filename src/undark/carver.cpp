// Record-shape scan over raw SQLite pages. Terms follow the SQLite file format: a record
// is a header (its size as a varint, then one serial-type varint per column) followed by
// the column contents; a table cell in a page starts with the payload size and the rowid.
#include "undark/carver.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace undark {

// ---------------------------------------------------------------------------------------
// Table shapes

// The serial types one column accepts.
struct Rule {
    std::uint16_t small = 0x3FF;  // bit t: serial type t (0..9) is accepted
    bool text = true;             // any odd serial type >= 13
    bool blob = true;             // any even serial type >= 12
    bool t85 = false;             // serial type 85 (a 36-byte text) even when `text` is off

    bool allows(std::uint32_t t) const {
        if (t <= 9) return (small >> t) & 1u;
        if (t < 12) return false;
        if (t & 1u) return text || (t85 && t == 85);
        return blob;
    }
};

namespace {
constexpr std::uint16_t bits(std::initializer_list<int> ts) {
    std::uint16_t m = 0;
    for (int t : ts) m = static_cast<std::uint16_t>(m | (1u << t));
    return m;
}
Rule only(std::initializer_list<int> ts) { return Rule{bits(ts), false, false, false}; }
Rule textOnly() { return Rule{0, true, false, false}; }
Rule exact85() { return Rule{0, false, false, true}; }
Rule orText(std::initializer_list<int> ts) { return Rule{bits(ts), true, false, false}; }
Rule orExact85(std::initializer_list<int> ts) { return Rule{bits(ts), false, false, true}; }
Rule notNull() { return Rule{bits({1, 2, 3, 4, 5, 6, 7, 8, 9}), true, true, false}; }
Rule any() { return Rule{}; }

// How a code finds the first typed column of a record from a matched byte.
enum class Locate {
    Plain,        // the matched byte is the first typed column's type
    FromStart,    // a match in the window makes the start byte the first typed column
    NoSignature,  // every start, pre-checked varints at start + 2
    ByteBefore,   // column 1 is the signed byte before the match (a text type)
    TwoBefore,    // columns 1 and 2 are the two varints that end at the match
    LookBack,     // column 0 is the nearest text-type varint in the 4 bytes before
};

// Columns whose rule depends on more than their own type.
enum class Special : std::uint8_t {
    None,
    LayoutSwitch,   // call history column 18: a 36-byte text switches the page layout
    LayoutFollow,   // call history column 19: must agree with the page layout
    EndUnlessNull,  // a non-null type ends the header before this column (null cell)
    EndUnlessZero,  // a type other than 0 and 8 ends the header before this column (row cut)
};
}  // namespace

struct Shape {
    int defaultColumns = 0;
    std::array<bool, 256> signature{};
    std::uint8_t signatureByte = 0;  // the only signature byte, when there is one
    int signatureCount = 0;
    int window = 6;
    int startColumn = 1;
    Locate locate = Locate::Plain;
    bool readKey = false;       // the rowid is read backwards from the header
    bool zeroByteDrops = false; // a text holding a zero byte yields no cell
    // Column 0 is the rowid alias (always a null type): a record is taken only where its
    // header size is intact and matches, or where a free-block header covers its start.
    bool anchored = false;
    Rule others;                // columns without a listed rule
    std::vector<std::pair<int, Rule>> rules;
    std::vector<std::pair<int, Special>> specials;
};

namespace {
struct CodeDef {
    int columns;
    std::initializer_list<int> signature;
    int window;
    int startColumn;
    Locate locate;
};

void setRange(Shape& s, int from, int to, const Rule& r) {
    for (int c = from; c <= to; ++c) s.rules.emplace_back(c, r);
}
void setCols(Shape& s, std::initializer_list<int> cols, const Rule& r) {
    for (int c : cols) s.rules.emplace_back(c, r);
}

// Column rules shared by the three note layouts (codes 14 to 16).
void noteRules(Shape& s, std::initializer_list<int> realish, int int32Col, int textCol, int guidCol) {
    setCols(s, {1, 2}, only({1, 2, 8, 9}));
    setRange(s, 3, 7, only({1, 8, 9}));
    setCols(s, {10}, only({1, 8, 9}));
    setCols(s, realish, only({0, 1, 2, 7}));
    setCols(s, {int32Col}, only({0, 4}));
    setCols(s, {textCol}, textOnly());
    setCols(s, {guidCol}, orExact85({0}));
}

std::shared_ptr<const Shape> makeShape(int code) {
    auto s = std::make_shared<Shape>();
    const auto def = [&](int columns, std::initializer_list<int> sig, int window, int start,
                         Locate locate = Locate::Plain) {
        s->defaultColumns = columns;
        for (int t : sig) {
            s->signature[static_cast<std::size_t>(t)] = true;
            s->signatureByte = static_cast<std::uint8_t>(t);
        }
        s->signatureCount = static_cast<int>(sig.size());
        s->window = window;
        s->startColumn = start;
        s->locate = locate;
    };
    const std::initializer_list<int> ints = {1, 2, 3, 4, 8, 9};
    switch (code) {
        case 0:
            def(13, {1, 2, 3, 9}, 6, 1);
            setCols(*s, {1}, only({1, 2, 3, 9}));
            setCols(*s, {3}, only({4}));
            setCols(*s, {4, 5, 7}, only({2, 3, 4, 8, 9}));
            setCols(*s, {10}, only({8, 9}));
            setCols(*s, {11, 12}, only({0}));
            break;
        case 1:
            def(8, {1, 2, 9}, 6, 1);
            setCols(*s, {1}, only({1, 2, 9}));
            setCols(*s, {2}, only({1, 2, 3, 9}));
            setCols(*s, {3}, only({4}));
            setCols(*s, {5}, only({8, 9}));
            setCols(*s, {6, 7}, only({0}));
            break;
        case 2:
            def(6, {7, 8, 9}, 6, 1);
            s->readKey = true;
            setCols(*s, {1, 3}, only({1, 8, 9}));
            setCols(*s, {2}, textOnly());
            setCols(*s, {4, 5}, only({1, 2, 8, 9}));
            break;
        case 3:
            def(51, {4}, 8, 2, Locate::ByteBefore);
            setCols(*s, {2}, only({4}));
            setCols(*s, {3, 4, 5, 7}, only({8, 9}));
            setCols(*s, {8, 9}, only({8}));
            break;
        case 4:
            def(25, {4}, 8, 1);
            setCols(*s, {1, 3}, only({4}));
            setCols(*s, {2}, only({2, 3, 4, 8, 9}));
            setCols(*s, {4, 7, 8}, only({8, 9}));
            break;
        case 5:
            def(7, {1}, 6, 1);
            setCols(*s, {1, 2, 3}, only({1, 9}));
            setCols(*s, {4, 5}, only({0}));
            break;
        case 7:
            def(26, {}, 6, 1, Locate::NoSignature);
            s->zeroByteDrops = true;
            s->anchored = true;
            s->others = orText({0});
            setCols(*s, {17}, notNull());
            break;
        case 8:
            def(60, {85}, 6, 1);
            setCols(*s, {5}, only({1, 2, 3, 9}));
            setCols(*s, {13}, exact85());
            setCols(*s, {15}, only({4, 6}));
            setCols(*s, {16}, only({4, 8}));
            break;
        case 9:
            def(21, {1}, 6, 1);
            setCols(*s, {1}, only({1, 2, 3, 9}));
            setCols(*s, {12}, only({7}));
            s->specials = {{18, Special::LayoutSwitch}, {19, Special::LayoutFollow}};
            break;
        case 10:
            def(13, ints, 6, 1);
            setCols(*s, {1}, only({1, 2, 3, 9}));
            setCols(*s, {2}, only({7}));
            break;
        case 12:
            def(67, {4}, 6, 1, Locate::FromStart);
            setCols(*s, {5}, only({4}));
            setCols(*s, {7}, only({0, 4}));
            setCols(*s, {20}, only({4, 7}));
            setCols(*s, {25}, textOnly());
            setCols(*s, {27, 35}, exact85());
            break;
        case 13:
            def(16, ints, 7, 0, Locate::LookBack);
            setCols(*s, {1, 2, 3}, only(ints));
            s->specials = {{13, Special::EndUnlessZero}};
            break;
        case 14:
            def(106, {1, 2, 8, 9}, 6, 1);
            noteRules(*s, {58, 60, 61, 64}, 62, 67, 74);
            break;
        case 15:
            def(119, {1, 2, 8, 9}, 6, 1);
            noteRules(*s, {65, 68, 70, 71, 74}, 72, 77, 84);
            break;
        case 16:
            def(134, {1, 2, 8, 9}, 6, 1);
            noteRules(*s, {68, 71, 73, 74, 75, 78}, 76, 81, 94);
            break;
        case 17:
            def(34, {1, 2, 8, 9}, 6, 1);
            setCols(*s, {1}, only({1, 2, 8, 9}));
            setCols(*s, {25}, only({4, 7}));
            setCols(*s, {31}, textOnly());
            break;
        case 18:
            def(16, ints, 7, 0);
            setCols(*s, {0, 12, 14}, only(ints));
            setCols(*s, {5, 13}, only({0}));
            setCols(*s, {15}, textOnly());
            break;
        case 21:
            def(9, ints, 1, 1, Locate::TwoBefore);
            s->readKey = true;
            setCols(*s, {1}, textOnly());
            setCols(*s, {2}, orText({0}));
            setCols(*s, {3, 8}, only(ints));
            setCols(*s, {5, 6, 7}, only({0, 1, 2, 3, 4, 8, 9}));
            break;
        case 22:
            def(47, {}, 1, 1, Locate::NoSignature);
            s->readKey = true;
            s->others = orText({0, 8});
            setCols(*s, {17}, notNull());
            setCols(*s, {18, 19}, only({4}));
            setRange(*s, 24, 33, any());
            s->specials = {{46, Special::EndUnlessNull}};
            break;
        default:
            return nullptr;
    }
    return s;
}

// The layout of the call-history table on pages whose records carry a 36-byte text in
// column 18.
constexpr int kWideCallColumns = 23;
constexpr int kMaxColumns = 2000;

// ---------------------------------------------------------------------------------------
// Byte helpers

struct Varint {
    std::uint64_t value;
    unsigned len;  // 0 when the varint runs past the end of the buffer
};

inline Varint readVarint(const std::uint8_t* b, std::size_t pos, std::size_t size) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < 9; ++i) {
        if (pos + i >= size) return {0, 0};
        const std::uint8_t c = b[pos + i];
        if (i == 8) return {(v << 8) | c, 9};
        v = (v << 7) | (c & 0x7Fu);
        if (!(c & 0x80u)) return {v, i + 1};
    }
    return {0, 0};
}

// The varint of at most `maxLen` bytes (up to 9) that ends just before `end`: its last
// byte has the high bit clear, the bytes before it in the varint have it set. Returns its
// start.
inline bool varintEndingAt(const std::uint8_t* b, std::size_t end, std::size_t lowest,
                           std::size_t& start, std::uint64_t& value, std::size_t maxLen = 3) {
    if (end <= lowest || (b[end - 1] & 0x80u)) return false;
    std::size_t s = end - 1;
    while (s > lowest && (b[s - 1] & 0x80u) && end - s < maxLen) --s;
    if (s > lowest && (b[s - 1] & 0x80u)) return false;  // longer than maxLen bytes
    // A varint never begins with 0x80 (a zero continuation): such bytes end the field before.
    while (s + 1 < end && b[s] == 0x80u) ++s;
    std::uint64_t v = 0;
    for (std::size_t i = s; i < end; ++i) v = (v << 7) | (b[i] & 0x7Fu);
    start = s;
    value = v;
    return true;
}


// Content lengths and text flags of the one-byte serial types.
constexpr std::array<std::uint32_t, 128> kOneByteLength = [] {
    std::array<std::uint32_t, 128> a{};
    for (std::uint32_t t = 0; t < 128; ++t) a[t] = serialLength(t);
    return a;
}();
constexpr std::array<bool, 128> kOneByteIsText = [] {
    std::array<bool, 128> a{};
    for (std::uint32_t t = 13; t < 128; t += 2) a[t] = true;
    return a;
}();




// Exact zero-byte mask: the high bit of each byte lane is set where that byte is zero.
inline std::uint64_t zeroLanes(std::uint64_t x) {
    constexpr std::uint64_t k7f = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t y = (x & k7f) + k7f;
    return ~(y | x | k7f);
}

inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Whether `len` bytes can be a text as an application stores it: no zero byte and no
// control character other than tab, line feed, vertical tab, form feed and carriage
// return. A record header or free-block header written over a text almost always leaves
// such bytes (headers are runs of small serial types, nulls are zero). Bytes that are not
// UTF-8 are let through: applications do store them, and the row is theirs. `limit` is
// the end of the readable bytes (reads stay before it).
bool cleanText(const std::uint8_t* p, std::size_t len, const std::uint8_t* limit) {
#if defined(__SSE2__)
    // Lanes below 0x20 that are not 9..13.
    const auto bad = [](__m128i x) {
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1F)), x);
        const __m128i shifted = _mm_sub_epi8(x, _mm_set1_epi8(9));
        const __m128i space = _mm_cmpeq_epi8(_mm_min_epu8(shifted, _mm_set1_epi8(4)), shifted);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_andnot_si128(space, control)));
    };
    if (len >= 16) {
        for (std::size_t i = 0; i + 16 < len; i += 16)
            if (bad(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)))) return false;
        return !bad(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + len - 16)));  // the last 16
    }
    if (p + 16 <= limit) return !(bad(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))) & ((1u << len) - 1));
#else
    (void)limit;
#endif
    for (std::size_t i = 0; i < len; ++i)
        if (p[i] < 0x20 && (p[i] < 9 || p[i] > 13)) return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Cell decoding

namespace {

// Replaces a cell's text, reusing its storage (cheaper than assign, which allows for the
// source lying inside the string itself).
inline void setText(std::string& text, const void* data, std::size_t len) {
    text.clear();
    text.append(static_cast<const char*>(data), len);
}

// Writes a decoded value into an existing cell, reusing its text storage: the scan keeps
// one row and overwrites it record after record.
void decodeInto(CarvedCell& cell, std::int32_t type, const std::uint8_t* data, std::size_t len) {
    cell.type = type;
    cell.number = -1;
    if (type == kText || (type == kBlob && len < kLargeBlobBytes)) {  // the common case first
        setText(cell.text, data, len);
        return;
    }
    switch (type) {
        case kBlob:
            cell.text.assign("blob File");
            return;
        case kZero:
        case kOne:
            cell.text.assign(1, type == kZero ? '0' : '1');
            cell.number = type - kZero;
            return;
        case kInt8:
        case kInt16:
        case kInt24:
        case kInt32:
        case kInt48:
        case kInt64: {
            static constexpr std::size_t kBytes[7] = {0, 1, 2, 3, 4, 6, 8};
            cell.number = signedBigEndian(data, std::min(len, kBytes[type]));
            char buf[24];
            const auto r = std::to_chars(buf, buf + sizeof buf, cell.number);
            setText(cell.text, buf, static_cast<std::size_t>(r.ptr - buf));
            return;
        }
        case kReal: {
            const std::uint64_t u = len >= 8 ? bigEndian(data, 8) : 0;
            double d;
            std::memcpy(&d, &u, sizeof d);
            char buf[400];
            const int n = std::snprintf(buf, sizeof buf, "%f", d);
            setText(cell.text, buf, static_cast<std::size_t>(std::clamp(n, 0, int(sizeof buf) - 1)));
            cell.number = static_cast<std::int64_t>(u);
            return;
        }
        default:  // null and anything unknown: no value
            cell.text.clear();
            return;
    }
}

}  // namespace

CarvedCell decodeCell(std::int32_t type, const std::uint8_t* data, std::size_t len) {
    CarvedCell c;
    decodeInto(c, type, data, len);
    return c;
}

CarvedCell CellView::decode() const {
    CarvedCell c;
    if (type == kRowKey) {
        c.type = kRowKey;
        c.text = std::to_string(key);
    } else {
        decodeInto(c, type, data, size);
    }
    return c;
}



void decodeRow(RowView view, CarvedRow& row) {
    row.resize(view.size());
    CarvedCell* const cells = row.data();
    // The row's storage is usually the previous row's: null cells that are already null
    // (most of a row) are left as they are, the constants 0 and 1 rewrite one character.
    for (std::size_t c = 0; c < view.size(); ++c) {
        const CellView v = view[c];
        CarvedCell& cell = cells[c];
        switch (v.type) {
            case kNull:
                if (cell.type != kNull || cell.number != -1 || !cell.text.empty()) {
                    cell.type = kNull;
                    cell.text.clear();
                    cell.number = -1;
                }
                break;
            case kZero:
            case kOne: {
                const char digit = static_cast<char>('0' + (v.type - kZero));
                if (cell.text.size() != 1) {
                    cell.text.assign(1, digit);
                } else {
                    cell.text[0] = digit;
                }
                cell.type = v.type;
                cell.number = v.type - kZero;
                break;
            }
            case kRowKey: {
                cell.type = kRowKey;
                char buf[24];
                const auto r = std::to_chars(buf, buf + sizeof buf, v.key);
                setText(cell.text, buf, static_cast<std::size_t>(r.ptr - buf));
                cell.number = -1;
                break;
            }
            default:
                decodeInto(cell, v.type, v.data, v.size);
        }
    }
}

namespace {

// ---------------------------------------------------------------------------------------
// The scan of one file


class Scan {
public:
    Scan(const Shape& shape, int columns, int code, std::span<const std::uint8_t> file,
         std::uint32_t pageSize, const ViewSink& sink)
        : s_(shape), code_(code), baseColumns_(columns), b_(file.data()), size_(file.size()),
          pageSize_(pageSize), sink_(sink) {
        special_.assign(static_cast<std::size_t>(std::max(columns, kWideCallColumns)), Special::None);
        rules_.assign(special_.size(), shape.others);
        for (const auto& [c, r] : shape.rules)
            if (static_cast<std::size_t>(c) < rules_.size()) rules_[static_cast<std::size_t>(c)] = r;
        for (const auto& [c, k] : shape.specials)
            if (static_cast<std::size_t>(c) < special_.size()) special_[static_cast<std::size_t>(c)] = k;
        hasSpecial_ = !shape.specials.empty();
        // Which one-byte serial types each column accepts (general rules included: such a
        // type's content is never longer than a page).
        oneByte_.assign(rules_.size() * 128, kRejected);
        for (std::size_t c = 0; c < rules_.size(); ++c)
            for (std::uint32_t t = 0; t < 128; ++t)
                if (t != 10 && t != 11 && rules_[c].allows(t))
                    oneByte_[c * 128 + t] = kOneByteLength[t] |
                                            (std::uint64_t{kOneByteIsText[t] ? 0 : kOneByteLength[t]} << kNonTextShift) |
                                            (std::uint64_t{kOneByteIsText[t] && kOneByteLength[t] > 0} << kTextShift);
        // (room for a block of 16 columns stored whole past the last column)
        types_.resize(rules_.size() + 16);
        offs_.resize(rules_.size() + 16);
        heldTypes_.resize(rules_.size() + 16);
        heldOffs_.resize(rules_.size() + 16);
        texts_.resize(rules_.size() + 16);
        // Columns whose rule accepts fewer one-byte types than the general rules do.
        ruled_.assign((rules_.size() + 16 + 63) / 64, 0);
        for (std::size_t c = 0; c < rules_.size(); ++c)
            for (std::uint32_t t = 0; t < 128; ++t)
                if (t != 10 && t != 11 && oneByte_[c * 128 + t] == kRejected) ruled_[c / 64] |= 1ull << (c % 64);
        // The first column after the start column (within a few) with a rule of its own:
        // a candidate whose type there is refused needs no full parse.
        if (shape.locate == Locate::Plain)
            for (int c = shape.startColumn + 1; c <= shape.startColumn + 6 && c < columns; ++c)
                if ((ruled_[static_cast<std::size_t>(c) / 64] >> (c % 64)) & 1u) {
                    quickColumn_ = c;
                    break;
                }
        // The text encoding at file offset 56: 1 is UTF-8, 0 a database never written to.
        const std::uint32_t encoding = (std::uint32_t{b_[56]} << 24) | (std::uint32_t{b_[57]} << 16) |
                                       (std::uint32_t{b_[58]} << 8) | b_[59];
        checkTexts_ = !shape.zeroByteDrops && encoding <= 1;
    }

    void page(std::size_t pageStart, std::size_t pageEnd);

private:
    void scanPage(std::size_t pageStart, std::size_t pageEnd);
    struct Found {
        std::size_t contentStart;
        std::size_t resume;
        int columns;
        int firstColumn;
        std::uint64_t key;
        std::size_t headerPos;   // where the parse began
        std::size_t contentEnd;  // one past the record's last content byte
    };
    static constexpr std::size_t kUnknownStart = ~std::size_t{0};
    std::size_t verifiedCellStart(const Found& f) const;

    bool parseFrom(std::size_t pos, int firstColumn, Found& f);
    // False when the one-byte types from q (the start column's) show that the header
    // parse would refuse the candidate at quickColumn_; true when a full parse must tell.
    bool quickCheck(std::size_t q) const {
        if (quickColumn_ < 0) return true;
        const auto d = static_cast<std::size_t>(quickColumn_ - s_.startColumn);
        if (q + d >= size_) return true;
        for (std::size_t i = 1; i <= d; ++i)
            if (b_[q + i] >= 0x80) return true;  // a longer varint: the parse tells
        return oneByte_[static_cast<std::size_t>(quickColumn_) * 128 + b_[q + d]] != kRejected;
    }
    bool blocks(const std::uint8_t* h, std::size_t room, int c, std::size_t& k, std::uint64_t& total,
                std::uint64_t& nonText, std::size_t& nt);
    bool tryAt(std::size_t q, bool firstAttempt, std::size_t pageStart, Found& f);
    bool retryAt(std::size_t p, std::size_t pageStart, Found& f);
    bool restoreColumn0(std::size_t p, Found& f);
    void readKey(std::size_t column0, std::size_t lowest, Found& f) const;
    bool complete(const Found& f);
    bool textsClean(const Found& f);
    void emit(const Found& f);
    void flush();

    std::size_t nextSignature(std::size_t from, std::size_t to) const;
    std::size_t nextFreeblockMark(std::size_t from, std::size_t to) const;
    bool freeblockMark(std::size_t p) const { return b_[p] && !b_[p - 2] && !b_[p - 3]; }
    void scanAnchored(std::size_t pageStart, std::size_t pageEnd);
    enum class Anchor { None, Loose, Exact };
    Anchor anchorOf(std::size_t q, std::size_t pageStart, const Found& f) const;
    Anchor blockHolds(std::size_t block, std::size_t cellEnd) const;
    std::size_t blockBefore(std::size_t q, std::size_t cellEnd, Anchor& anchor) const;
    bool parseAnchored(std::size_t q, std::size_t pageStart, Found& f, Anchor& anchor);
    void mapLiveCells(std::size_t pageStart, std::size_t pageEnd);
    std::size_t cellEnd(std::size_t at) const;
    bool overlapsLiveCell(std::size_t from, std::size_t to);

    const Shape& s_;
    int code_;
    int baseColumns_;
    const std::uint8_t* b_;
    std::size_t size_;
    std::uint32_t pageSize_;
    const ViewSink& sink_;

    std::vector<Rule> rules_;
    std::vector<Special> special_;
    // [column * 128 + type] for the one-byte types: kRejected, or three counters that one
    // addition sums over a run of columns: the content length (bits 0-19), the same length
    // again when the type is not a text (bits 20-39: the bytes the scan skips) and 1 for a
    // text with content (bits 40-63). A run is at most kRun columns, so none overflows.
    static constexpr std::uint64_t kRejected = ~std::uint64_t{0};
    static constexpr unsigned kNonTextShift = 20, kTextShift = 40;
    static constexpr std::uint64_t kLengthMask = (1u << 20) - 1;
    static constexpr std::size_t kRun = 1024;
    std::vector<std::uint64_t> oneByte_;
    bool hasSpecial_ = false;
    // Texts are checked for bytes written over them (UTF-8 files; not the codes whose
    // texts may hold zero bytes).
    bool checkTexts_ = false;
    // The record just parsed: serial type and content offset of each column.
    std::vector<std::uint32_t> types_, offs_;
    std::vector<std::uint64_t> ruled_;  // bit per column: the column has a rule of its own
    int quickColumn_ = -1;
    // The columns of the record just parsed whose content is a text (texts_[0, textCount_)).
    std::vector<std::uint16_t> texts_;
    std::size_t textCount_ = 0;
    bool wideLayout_ = false;  // call history: the page holds the 23-column layout
    bool pendingWide_ = false;
    std::size_t pageStart_ = 0;
public:
    // Freelist trunk pages: (page start, bytes of it in use), sorted.
    std::vector<std::pair<std::size_t, std::size_t>> trunks_;
private:
    std::size_t pageEnd_ = 0;
    bool liveMapped_ = false;
    // What the page's own header says is in use: a record that straddles it was partly
    // overwritten by it.
    std::vector<std::size_t> starts_;  // the live cells' starts, sorted
    std::vector<std::size_t> blocks_;  // the free blocks read so far
    std::size_t nextBlock_ = 0;        // the next free block to read (page offset), 0: none
    std::size_t fixedEnd_ = 0;         // page header and cell pointers (or trunk list) end
    bool btree_ = false;
    std::uint8_t kind_ = 0;
    // The last row found is held back until the scan has passed its content: a record
    // found inside that content means the older record was partly overwritten by it.
    std::vector<std::uint32_t> heldTypes_, heldOffs_;
    std::size_t curCells_ = 0;
    RowView heldRow_;
    // Cell columns of rows where some column gives no cell (a text holding a zero byte).
    std::vector<std::uint16_t> cellColumns_, heldCellColumns_;
    bool held_ = false;
    std::size_t heldEnd_ = 0;
};

std::size_t Scan::nextSignature(std::size_t from, std::size_t to) const {
    if (from >= to) return to;
    if (s_.signatureCount == 1) {
        const void* hit = std::memchr(b_ + from, s_.signatureByte, to - from);
        return hit ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - b_) : to;
    }
    for (std::size_t i = from; i < to; ++i)
        if (s_.signature[b_[i]]) return i;
    return to;
}

// First p in [from, to) holding a non-zero byte with zeros at p-3 and p-2: what a
// free-block header leaves over the start of a deleted cell. `from` >= 3.
std::size_t Scan::nextFreeblockMark(std::size_t from, std::size_t to) const {
    std::size_t p = from;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; p + 16 <= to; p += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + p - 3));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + p - 2));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b_ + p));
        const __m128i m = _mm_andnot_si128(_mm_cmpeq_epi8(d, zero),
                                           _mm_and_si128(_mm_cmpeq_epi8(a, zero), _mm_cmpeq_epi8(c, zero)));
        const int mask = _mm_movemask_epi8(m);
        if (mask) return p + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; p + 8 <= to; p += 8) {
        const std::uint64_t m =
            zeroLanes(load64(b_ + p - 3)) & zeroLanes(load64(b_ + p - 2)) & ~zeroLanes(load64(b_ + p)) & kHigh;
        if (m) {
            // Lanes are in memory order on little-endian machines; find the first portably.
            for (std::size_t i = 0; i < 8; ++i)
                if (freeblockMark(p + i)) return p + i;
        }
    }
    for (; p < to; ++p)
        if (freeblockMark(p)) return p;
    return to;
}

// Reads the b-tree page header and its cell pointers; pages that are not b-tree pages
// (freed, overflow, damaged) get no map. Only the page's first bytes are read here: cell
// ends and free blocks are read when a record near them is checked, so the scan does not
// touch bytes far ahead of where it reads.
void Scan::mapLiveCells(std::size_t pageStart, std::size_t pageEnd) {
    starts_.clear();
    blocks_.clear();
    nextBlock_ = 0;
    fixedEnd_ = pageStart;
    btree_ = false;
    if (pageEnd - pageStart != pageSize_) return;
    // A freelist trunk page: its list of leaf pages was written over the old content.
    const auto trunk = std::lower_bound(trunks_.begin(), trunks_.end(), std::make_pair(pageStart, std::size_t{0}));
    if (trunk != trunks_.end() && trunk->first == pageStart) {
        fixedEnd_ = pageStart + trunk->second;
        return;
    }
    const std::size_t hdr = pageStart == 0 ? 100 : pageStart;
    if (hdr + 12 > pageEnd) return;
    kind_ = b_[hdr];
    if (kind_ != 0x02 && kind_ != 0x05 && kind_ != 0x0A && kind_ != 0x0D) return;
    const std::size_t cells = (std::size_t{b_[hdr + 3]} << 8) | b_[hdr + 4];
    const std::size_t pointers = hdr + (kind_ == 0x02 || kind_ == 0x05 ? 12 : 8);
    if (pointers + 2 * cells > pageEnd) return;
    btree_ = true;
    // The page header and its cell pointers were written over whatever lay there before.
    fixedEnd_ = pointers + 2 * cells;
    for (std::size_t i = 0; i < cells; ++i) {
        const std::size_t at = pageStart + ((std::size_t{b_[pointers + 2 * i]} << 8) | b_[pointers + 2 * i + 1]);
        if (at >= fixedEnd_ && at < pageEnd) starts_.push_back(at);
    }
    // Cells are usually laid out from the page end down, in pointer order.
    if (std::is_sorted(starts_.rbegin(), starts_.rend()))
        std::reverse(starts_.begin(), starts_.end());
    else
        std::sort(starts_.begin(), starts_.end());
    nextBlock_ = (std::size_t{b_[hdr + 1]} << 8) | b_[hdr + 2];
    if (nextBlock_ < fixedEnd_ - pageStart) nextBlock_ = 0;
}

// One past the last local byte of the live cell at `at`.
std::size_t Scan::cellEnd(std::size_t at) const {
    const std::size_t pageEnd = pageEnd_;
    std::size_t pos = at + (kind_ == 0x02 || kind_ == 0x05 ? 4 : 0);
    if (kind_ == 0x05) return std::min(pageEnd, pos + readVarint(b_, pos, pageEnd).len);
    const Varint payload = readVarint(b_, pos, pageEnd);
    if (payload.len == 0) return at;
    pos += payload.len;
    if (kind_ == 0x0D) {
        const Varint key = readVarint(b_, pos, pageEnd);
        if (key.len == 0) return at;
        pos += key.len;
    }
    const std::size_t usable = pageSize_ - b_[20 < size_ ? 20 : 0];
    const bool table = kind_ == 0x05 || kind_ == 0x0D;
    const std::size_t maxLocal = table ? usable - 35 : (usable - 12) * 64 / 255 - 23;
    const std::size_t minLocal = (usable - 12) * 32 / 255 - 23;
    std::uint64_t local = payload.value;
    if (local > maxLocal) {
        local = minLocal + (payload.value - minLocal) % (usable - 4);
        if (local > maxLocal) local = minLocal;
        local += 4;  // the first overflow page number
    }
    return pos + static_cast<std::size_t>(std::min<std::uint64_t>(local, pageEnd - pos));
}

// Whether [from, to) straddles what the page's own header says is in use: the header and
// its cell pointers (or a freelist trunk's list), the 4-byte header of a free block, or a
// live cell (a record wholly inside one live cell is that cell's row).
bool Scan::overlapsLiveCell(std::size_t from, std::size_t to) {
    if (!liveMapped_) {
        mapLiveCells(pageStart_, pageEnd_);
        liveMapped_ = true;
    }
    if (from < fixedEnd_) return true;
    if (!btree_) return false;
    // the free-block chain, read as far as needed (it runs upwards)
    while (nextBlock_ != 0 && pageStart_ + nextBlock_ < to && blocks_.size() < pageSize_ / 4) {
        const std::size_t at = pageStart_ + nextBlock_;
        if (at + 4 > pageEnd_) {
            nextBlock_ = 0;
            break;
        }
        blocks_.push_back(at);
        const std::size_t next = (std::size_t{b_[at]} << 8) | b_[at + 1];
        nextBlock_ = next > nextBlock_ ? next : 0;  // anything else is damage
    }
    const auto block = std::upper_bound(blocks_.begin(), blocks_.end(), from > 4 ? from - 4 : 0);
    if (block != blocks_.end() && *block < to) return true;
    // the last cell that starts before `to`; cells do not overlap each other
    const auto cell = std::lower_bound(starts_.begin(), starts_.end(), to);
    if (cell == starts_.begin()) return false;
    const std::size_t start = *(cell - 1);
    if (start > from) return true;
    const std::size_t end = cellEnd(start);
    return end > from && to > end;
}

// Parses whole blocks of 16 one-byte serial types of the header at h (columns c + k on):
// the general rules and the columns' own rules, lengths, offsets and texts. Stops before a
// block holding a longer varint or running past `room` (the caller goes on one column at
// a time). False when a type is refused.
bool Scan::blocks(const std::uint8_t* h, std::size_t room, int c, std::size_t& k, std::uint64_t& total,
                  std::uint64_t& nonText, std::size_t& nt) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; k + 16 <= room; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(h + k));
        if (_mm_movemask_epi8(v)) break;  // a varint of more than one byte
        // serial types 10 and 11 are never used
        if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(10)), _mm_cmpeq_epi8(v, _mm_set1_epi8(11)))))
            return false;
        const std::size_t first = static_cast<std::size_t>(c) + k;
        const std::size_t word = first / 64, bit = first % 64;
        std::uint64_t ruled = ruled_[word] >> bit;
        if (bit > 48) ruled |= ruled_[word + 1] << (64 - bit);
        for (ruled &= 0xFFFF; ruled; ruled &= ruled - 1) {
            const auto j = static_cast<std::size_t>(__builtin_ctzll(ruled));
            if (oneByte_[(first + j) * 128 + h[k + j]] == kRejected) return false;
        }
        // content lengths: 0 1 2 3 4 6 8 8 0 0 for types 0..9, (t - 12) / 2 from 12 on
        const __m128i ge12 = _mm_cmpgt_epi8(v, _mm_set1_epi8(11));
        const __m128i big = _mm_and_si128(_mm_srli_epi16(_mm_sub_epi8(v, _mm_set1_epi8(12)), 1), _mm_set1_epi8(0x7F));
        __m128i small = v;
        const __m128i is5 = _mm_cmpeq_epi8(v, _mm_set1_epi8(5));
        small = _mm_or_si128(_mm_andnot_si128(is5, small), _mm_and_si128(is5, _mm_set1_epi8(6)));
        const __m128i is67 = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(6)), _mm_cmpeq_epi8(v, _mm_set1_epi8(7)));
        small = _mm_or_si128(_mm_andnot_si128(is67, small), _mm_and_si128(is67, _mm_set1_epi8(8)));
        small = _mm_andnot_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(7)), small);
        const __m128i len = _mm_or_si128(_mm_and_si128(ge12, big), _mm_andnot_si128(ge12, small));
        const __m128i odd = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8(1));
        const __m128i text = _mm_and_si128(ge12, odd);
        // offsets: prefix sums of the lengths (16-bit lanes), after the columns before
        __m128i lo = _mm_unpacklo_epi8(len, zero), hi = _mm_unpackhi_epi8(len, zero);
        const __m128i loLen = lo, hiLen = hi;
        lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 2));
        lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 4));
        lo = _mm_add_epi16(lo, _mm_slli_si128(lo, 8));
        hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 2));
        hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 4));
        hi = _mm_add_epi16(hi, _mm_slli_si128(hi, 8));
        const __m128i loLast = _mm_unpackhi_epi64(_mm_shufflehi_epi16(lo, 0xFF), _mm_shufflehi_epi16(lo, 0xFF));
        hi = _mm_add_epi16(hi, loLast);
        const __m128i exLo = _mm_sub_epi16(lo, loLen), exHi = _mm_sub_epi16(hi, hiLen);
        const __m128i base = _mm_set1_epi32(static_cast<int>(total));
        auto* offs = reinterpret_cast<__m128i*>(offs_.data() + first);
        _mm_storeu_si128(offs + 0, _mm_add_epi32(base, _mm_unpacklo_epi16(exLo, zero)));
        _mm_storeu_si128(offs + 1, _mm_add_epi32(base, _mm_unpackhi_epi16(exLo, zero)));
        _mm_storeu_si128(offs + 2, _mm_add_epi32(base, _mm_unpacklo_epi16(exHi, zero)));
        _mm_storeu_si128(offs + 3, _mm_add_epi32(base, _mm_unpackhi_epi16(exHi, zero)));
        const __m128i tLo = _mm_unpacklo_epi8(v, zero), tHi = _mm_unpackhi_epi8(v, zero);
        auto* types = reinterpret_cast<__m128i*>(types_.data() + first);
        _mm_storeu_si128(types + 0, _mm_unpacklo_epi16(tLo, zero));
        _mm_storeu_si128(types + 1, _mm_unpackhi_epi16(tLo, zero));
        _mm_storeu_si128(types + 2, _mm_unpacklo_epi16(tHi, zero));
        _mm_storeu_si128(types + 3, _mm_unpackhi_epi16(tHi, zero));
        // sums of all lengths and of the lengths that are not texts
        const __m128i all = _mm_sad_epu8(len, zero), nonTexts = _mm_sad_epu8(_mm_andnot_si128(text, len), zero);
        total += static_cast<std::uint64_t>(_mm_cvtsi128_si32(all) + _mm_extract_epi16(all, 4));
        nonText += static_cast<std::uint64_t>(_mm_cvtsi128_si32(nonTexts) + _mm_extract_epi16(nonTexts, 4));
        // texts with content (types 15, 17, ...)
        auto texts = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(text, _mm_cmpgt_epi8(v, _mm_set1_epi8(13)))));
        for (; texts; texts &= texts - 1)
            texts_[nt++] = static_cast<std::uint16_t>(first + static_cast<std::size_t>(__builtin_ctz(texts)));
    }
#else
    (void)h, (void)room, (void)c, (void)k, (void)total, (void)nonText, (void)nt;
#endif
    return true;
}

// Reads the header from `pos`, where column `firstColumn`'s serial type lies, applying
// the general and column rules. Columns before `firstColumn` must already be in cols_.
bool Scan::parseFrom(std::size_t pos, int firstColumn, Found& f) {
    const std::size_t headerPos = pos;
    int n = wideLayout_ ? std::max(baseColumns_, kWideCallColumns) : baseColumns_;
    bool wide = wideLayout_;
    pendingWide_ = false;
    std::size_t contentStart = 0;
    bool ended = false;
    std::uint64_t total = firstColumn == 2 ? serialLength(types_[1]) : 0;  // column 1 found before the header
    std::uint64_t nonText = 0;
    std::uint16_t* const texts = texts_.data();
    std::size_t nt = total ? (texts[0] = 1, 1) : 0;
    // Locals, so that the loop keeps them in registers across its stores into cols.
    const std::uint8_t* const b = b_;
    const std::size_t size = size_;
    const std::uint64_t* const oneByte = oneByte_.data();
    const Special* const special = special_.data();
    std::uint32_t* const types = types_.data();
    std::uint32_t* const offs = offs_.data();
    const bool anySpecial = hasSpecial_;
    for (int c = firstColumn; c < n; ++c) {
        // Common case: one-byte serial types in columns without a layout rule.
        if (!anySpecial) {
            const std::size_t room =
                std::min({static_cast<std::size_t>(n - c), size - std::min(size, pos), kRun});
            const std::uint8_t* h = b + pos;
            std::size_t k = 0;
            if (!blocks(h, room, c, k, total, nonText, nt)) return false;
            const std::uint64_t* entry = oneByte + static_cast<std::size_t>(c + static_cast<int>(k)) * 128;
            const auto base = static_cast<std::uint32_t>(total);
            std::uint64_t sums = 0;
            for (; k < room; ++k, entry += 128) {
                const std::uint8_t t = h[k];
                if (t >= 0x80) break;
                const std::uint64_t e = entry[t];
                if (e == kRejected) return false;
                types[c + static_cast<int>(k)] = t;
                offs[c + static_cast<int>(k)] = base + static_cast<std::uint32_t>(sums & kLengthMask);
                // written at the next free place; kept when this column is a text
                texts[nt + (sums >> kTextShift)] = static_cast<std::uint16_t>(c + static_cast<int>(k));
                sums += e;
            }
            total += sums & kLengthMask;
            nonText += (sums >> kNonTextShift) & kLengthMask;
            nt += sums >> kTextShift;
            pos += k;
            c += static_cast<int>(k);
            if (c >= n) break;
        } else if (pos < size && b[pos] < 0x80 && special[c] == Special::None) {
            const std::uint8_t t = b[pos];
            const std::uint64_t e = oneByte[static_cast<std::size_t>(c) * 128 + t];
            if (e == kRejected) return false;
            types[c] = t;
            offs[c] = static_cast<std::uint32_t>(total);
            texts[nt] = static_cast<std::uint16_t>(c);
            nt += e >> kTextShift;
            total += e & kLengthMask;
            nonText += (e >> kNonTextShift) & kLengthMask;
            ++pos;
            continue;
        }
        const auto ci = static_cast<std::size_t>(c);
        const Varint v = readVarint(b_, pos, size_);
        if (v.len == 0 || v.value > 0xFFFFFFFFull) return false;
        const auto t = static_cast<std::uint32_t>(v.value);
        const Special sp = special_[ci];
        if (sp == Special::EndUnlessNull && t != 0) {
            // emitted as null, the row keeps its length
            for (int k = c; k < n; ++k) {
                types[k] = 0;
                offs[k] = static_cast<std::uint32_t>(total);
            }
            contentStart = pos;
            ended = true;
            break;
        }
        if (sp == Special::EndUnlessZero && t != 0 && t != 8) {
            contentStart = pos;
            n = c;  // the row ends before this column
            ended = true;
            break;
        }
        if (t == 10 || t == 11) return false;
        const std::uint32_t len = serialLength(t);
        if (len > pageSize_) return false;
        switch (sp) {
            case Special::LayoutSwitch:
                if (t == 85) {
                    if (!wide) {
                        wide = true;
                        pendingWide_ = true;
                        n = std::max(n, kWideCallColumns);
                    }
                } else if (wide) {
                    return false;
                }
                break;
            case Special::LayoutFollow:
                if (t != 85 && !wide) return false;
                break;
            default:
                if (!rules_[static_cast<std::size_t>(c)].allows(t)) return false;
        }
        types[ci] = t;
        offs[ci] = static_cast<std::uint32_t>(total);
        total += len;
        if (serialClass(t) != kText) nonText += len;
        else if (len) texts[nt++] = static_cast<std::uint16_t>(c);
        pos += v.len;
    }
    if (!ended) contentStart = pos;
    // A record lies within its page; content beyond the page end is on overflow pages or
    // belongs to nothing, and past the end of the file there is no content at all.
    if (contentStart + total > pageEnd_) return false;
    f.headerPos = firstColumn == 2 ? headerPos - 1 : headerPos;
    f.contentEnd = contentStart + total;
    f.contentStart = contentStart;
    f.resume = contentStart + nonText;
    f.columns = n;
    f.firstColumn = firstColumn;
    f.key = 0;
    textCount_ = nt;
    if (overlapsLiveCell(f.headerPos, f.contentEnd)) {
        // A later cell took part of this record's place; where this record's own cell
        // surely began inside the held record, that record was written over too.
        if (held_ && verifiedCellStart(f) < heldEnd_) held_ = false;
        return false;
    }
    return true;
}

// Where the cell of a found record begins, when that can be told for sure: the header
// size before column 0's type measures the header, and either the payload size and rowid
// before it are intact (the payload size measures header and content) or a free-block
// header was written over their first four bytes: a block that covers this cell and
// fits the page, whose next block lies beyond it, followed by what is left of the rowid
// (continuation bytes, then the rowid's last byte). Otherwise (prefix overwritten by
// something else, or not a cell start) kUnknownStart.
std::size_t Scan::verifiedCellStart(const Found& f) const {
    const std::size_t column0 = f.firstColumn == 0 ? f.headerPos : f.headerPos - 1;
    std::size_t hs, ks;
    std::uint64_t headerSize, key;
    if (!varintEndingAt(b_, column0, pageStart_, hs, headerSize) || headerSize != f.contentStart - hs) {
        if (f.firstColumn == 0) return kUnknownStart;
        Anchor anchor;
        return blockBefore(f.headerPos, f.contentEnd, anchor);
    }
    const std::uint64_t real = f.contentEnd - hs;
    std::size_t payloadBytes = 1;
    while (payloadBytes < 8 && (real >> (7 * payloadBytes)) != 0) ++payloadBytes;
    // The rowid ends where the payload size's last byte (high bit clear) is; the payload
    // size is compared byte for byte with the size this record has.
    if (varintEndingAt(b_, hs, pageStart_, ks, key, 9) && ks >= pageStart_ + payloadBytes) {
        bool same = true;
        for (std::size_t i = 0; i < payloadBytes && same; ++i) {
            const auto want = static_cast<std::uint8_t>(((real >> (7 * (payloadBytes - 1 - i))) & 0x7Fu) |
                                                        (i + 1 < payloadBytes ? 0x80u : 0u));
            same = b_[ks - payloadBytes + i] == want;
        }
        if (same) return ks - payloadBytes;
    }
    for (std::size_t keyBytes = 1; keyBytes <= 9; ++keyBytes) {
        const std::size_t prefix = payloadBytes + keyBytes;
        if (prefix < 4) continue;  // the block header must lie within the prefix
        if (prefix - 4 > keyBytes) break;  // the payload size would show behind the block header
        if (hs < pageStart_ + 8 + prefix) break;
        const std::size_t start = hs - prefix;
        if (prefix > 4 && (b_[hs - 1] & 0x80u)) break;  // the rowid's last byte
        if (prefix > 5 && !(b_[hs - (prefix - 4)] & 0x80u)) break;  // the rowid's other bytes
        if (blockHolds(start, f.contentEnd) != Anchor::None) return start;
    }
    return kUnknownStart;
}

// The rowid of a first-attempt record: the varint before column 0's type byte is the
// header size and the one before it the rowid. A header size that does not match the
// header just read means those bytes were overwritten (a free-block header), so the key
// is not trusted and stays 0.
void Scan::readKey(std::size_t column0, std::size_t lowest, Found& f) const {
    std::size_t hs, ks;
    std::uint64_t headerSize, key;
    if (varintEndingAt(b_, column0, lowest, hs, headerSize) && headerSize == f.contentStart - hs &&
        varintEndingAt(b_, hs, lowest, ks, key))
        f.key = key;
}

// One header parse for the byte at q; `firstAttempt` is false for the retries over a
// free-block header, where q is the start position itself.
bool Scan::tryAt(std::size_t q, bool firstAttempt, std::size_t pageStart, Found& f) {
    switch (s_.locate) {
        case Locate::Plain:
        case Locate::FromStart:
            if (!parseFrom(q, s_.startColumn, f)) return false;
            if (s_.readKey && firstAttempt) readKey(q - 1, pageStart, f);
            return true;
        case Locate::NoSignature: {
            const Varint a = readVarint(b_, q, size_);
            if (a.len == 0) return false;
            const Varint b = readVarint(b_, q + a.len, size_);
            if (b.len == 0) return false;
            const auto evenSmall = [](std::uint64_t v) { return v >= 2 && v <= 12 && v % 2 == 0; };
            if (evenSmall(a.value) || evenSmall(b.value) || (a.value == 0 && b.value == 0)) return false;
            if (!parseFrom(q, 1, f)) return false;
            if (s_.readKey && firstAttempt) readKey(q - 1, pageStart, f);
            return true;
        }
        case Locate::ByteBefore: {
            if (q == 0) return false;
            const int v = static_cast<std::int8_t>(b_[q - 1]);
            const int len = (v - 13) / 2;
            if (len < 0) return false;
            types_[1] = 13 + 2 * static_cast<std::uint32_t>(len);
            offs_[1] = 0;
            return parseFrom(q, 2, f);
        }
        case Locate::TwoBefore: {
            std::size_t s2, s1;
            std::uint64_t v;
            if (!varintEndingAt(b_, q, pageStart, s2, v) || !varintEndingAt(b_, s2, pageStart, s1, v))
                return false;
            if (!parseFrom(s1, 1, f)) return false;
            if (firstAttempt) readKey(s1 - 1, pageStart, f);
            return true;
        }
        case Locate::LookBack:
            for (std::size_t k = 1; k <= 4 && k <= q - pageStart; ++k) {
                const Varint v = readVarint(b_, q - k, size_);
                if (v.len != 0 && v.value > 12 && (v.value & 1u)) return parseFrom(q - k, 0, f);
            }
            return false;
    }
    return false;
}

// The second and third attempts at a start whose first bytes a free-block header
// overwrote. The record is taken to begin three bytes before p; its key is lost.
bool Scan::retryAt(std::size_t p, std::size_t pageStart, Found& f) {
    if (s_.locate == Locate::FromStart) return false;  // same parse as the first attempt
    if (s_.startColumn != 0) return tryAt(p, false, pageStart, f) && complete(f);
    for (const std::size_t at : {p + 1, p + 2}) {
        types_[0] = 0;
        if (parseFrom(at, 1, f) && restoreColumn0(p, f) && complete(f)) return true;
    }
    return false;
}

// Column 0's type byte lies under the free-block header, but its content is still in
// front of column 1's. The free block's size (the two bytes ending at p) measures the
// whole cell when the block holds just this cell, which gives column 0's length; a
// length that fits no value of the column's rule means the block holds more, and the
// content cannot be placed, so the record is not taken.
bool Scan::restoreColumn0(std::size_t p, Found& f) {
    const std::size_t blockSize = (std::size_t{b_[p - 1]} << 8) | b_[p];
    const std::size_t cellStart = p - 3;
    if (blockSize < f.contentEnd - cellStart) return false;
    const std::size_t len = blockSize - (f.contentEnd - cellStart);
    if (len == 0) return true;  // column 0 held no bytes: the parse is aligned as it is
    const std::size_t end = f.contentEnd + len;
    if (end > pageEnd_) return false;
    const Rule& rule = rules_[0];
    std::uint32_t type;
    if (len <= 4 && rule.allows(static_cast<std::uint32_t>(len))) {
        type = static_cast<std::uint32_t>(len);
    } else if (rule.text && len < 0x7FFFFFF0u / 2) {
        // a name or identifier: printable text only
        const std::uint8_t* t = b_ + f.contentStart;
        for (std::size_t i = 0; i < len; ++i)
            if (t[i] < 0x20 || t[i] == 0x7F) return false;
        type = static_cast<std::uint32_t>(13 + 2 * len);
    } else {
        return false;
    }
    if (overlapsLiveCell(f.headerPos, end)) return false;
    types_[0] = type;
    offs_[0] = 0;
    for (int c = 1; c < f.columns; ++c) offs_[static_cast<std::size_t>(c)] += static_cast<std::uint32_t>(len);
    f.firstColumn = 0;
    f.contentEnd = end;
    if (serialClass(type) != kText) f.resume += len;
    return true;
}

void Scan::flush() {
    if (held_) sink_(heldRow_);
    held_ = false;
}

// Checks the texts of the record just parsed. False when one shows bytes written over it:
// the record is not taken, but where its cell surely began inside the held record, that
// record was written over too.
bool Scan::complete(const Found& f) {
    if (textsClean(f)) return true;
    if (held_ && verifiedCellStart(f) < heldEnd_) held_ = false;
    return false;
}

bool Scan::textsClean(const Found& f) {
    const std::uint8_t* const content = b_ + f.contentStart;
    curCells_ = static_cast<std::size_t>(f.columns);
    if (s_.zeroByteDrops) {
        // A text holding a zero byte gives no cell: list the columns that do.
        cellColumns_.clear();
        std::size_t t = 0;
        for (int c = 0; c < f.columns; ++c) {
            if (t < textCount_ && texts_[t] == c) {
                const std::uint16_t col = texts_[t++];
                if (c > 0 && std::memchr(content + offs_[col], 0, serialLength(types_[col]))) continue;
            }
            cellColumns_.push_back(static_cast<std::uint16_t>(c));
        }
        curCells_ = cellColumns_.size();
        return true;
    }
    if (!checkTexts_) return true;
    // Texts whose contents follow each other (columns between them hold no bytes) are
    // checked as one run.
    for (std::size_t i = 0; i < textCount_;) {
        const std::uint32_t from = offs_[texts_[i]];
        std::uint32_t to = from + serialLength(types_[texts_[i]]);
        for (++i; i < textCount_ && offs_[texts_[i]] == to; ++i) to += serialLength(types_[texts_[i]]);
        if (!cleanText(content + from, to - from, b_ + size_)) return false;
    }
    return true;
}

void Scan::emit(const Found& f) {
    if (pendingWide_) wideLayout_ = true;
    if (held_ && std::min(f.headerPos, verifiedCellStart(f)) < heldEnd_)
        held_ = false;  // this record was written over the held one's content
    else
        flush();
    held_ = true;
    heldEnd_ = f.contentEnd;
    std::swap(heldTypes_, types_);
    std::swap(heldOffs_, offs_);
    const std::uint16_t* map = nullptr;
    if (s_.zeroByteDrops && curCells_ != static_cast<std::size_t>(f.columns)) {
        std::swap(heldCellColumns_, cellColumns_);
        map = heldCellColumns_.data();
    }
    heldRow_ = RowView(heldTypes_.data(), heldOffs_.data(), curCells_, b_ + f.contentStart, f.key,
                       f.firstColumn == 0 && heldTypes_[0] != 0, map);
}

void Scan::page(std::size_t pageStart, std::size_t pageEnd) {
    wideLayout_ = false;
    pageEnd_ = pageEnd;
    pageStart_ = pageStart;
    liveMapped_ = false;  // mapped when the page's first record is found
    scanPage(pageStart, pageEnd);
    flush();
}

// Whether the record whose column 1 type lies at q really begins there. A cell reads
// payload size, rowid, header size, column 0's type (0: the rowid alias), column 1's type.
// Either the header size and column 0 are intact and the header size measures exactly
// the header just parsed, or a free-block header (next block, block size) was written
// over the cell's first four bytes, ending right before column 0 or column 1, and the
// block holds the record: exactly, or with room to spare when the freed space was merged
// with the free block that followed.
Scan::Anchor Scan::anchorOf(std::size_t q, std::size_t pageStart, const Found& f) const {
    if (!b_[q - 1]) {
        std::size_t hs;
        std::uint64_t headerSize;
        if (varintEndingAt(b_, q - 1, pageStart, hs, headerSize) && headerSize == f.contentStart - hs)
            return Anchor::Exact;
    }
    Anchor anchor;
    blockBefore(q, f.contentEnd, anchor);
    return anchor;
}

// Whether the four bytes at `block` read as a free-block header over a cell that ends at
// `cellEnd`: Exact when the block is that cell, Loose when it holds the cell and more (the
// freed space merged with the free block after it).
Scan::Anchor Scan::blockHolds(std::size_t block, std::size_t cellEnd) const {
    const std::size_t pageBytes = pageEnd_ - pageStart_;
    if (block < pageStart_ + 8 || cellEnd < block) return Anchor::None;
    const std::size_t next = (std::size_t{b_[block]} << 8) | b_[block + 1];
    const std::size_t size = (std::size_t{b_[block + 2]} << 8) | b_[block + 3];
    const std::size_t offset = block - pageStart_;
    const std::size_t cell = cellEnd - block;
    if (size < cell || offset + size > pageBytes) return Anchor::None;
    if (next != 0 && (next < offset + size || next >= pageBytes)) return Anchor::None;
    return size == cell ? Anchor::Exact : Anchor::Loose;
}

// A free-block header written over the first four bytes of the cell whose column 1 type
// lies at q: ending right before column 1, or before column 0 where that is still the
// null of the rowid alias. Returns the block's start (an exact one first) or kUnknownStart.
std::size_t Scan::blockBefore(std::size_t q, std::size_t cellEnd, Anchor& anchor) const {
    anchor = Anchor::None;
    std::size_t start = kUnknownStart;
    for (const std::size_t block : {q - 4, q - 5}) {
        if (q < pageStart_ + 5 || (block == q - 5 && b_[q - 1])) continue;
        const Anchor a = blockHolds(block, cellEnd);
        // Four bytes hold payload size, rowid, header size and column 0 only when the
        // payload size and the rowid fit one byte each.
        if (a == Anchor::None || (block == q - 4 && cellEnd - block - 2 > 127)) continue;
        if (a == Anchor::Exact) {
            anchor = a;
            return block;
        }
        anchor = a;
        start = block;
    }
    return start;
}

bool Scan::parseAnchored(std::size_t q, std::size_t pageStart, Found& f, Anchor& anchor) {
    const auto evenSmall = [](std::uint64_t v) { return v >= 2 && v <= 12 && v % 2 == 0; };
    const Varint a = readVarint(b_, q, size_);
    if (a.len == 0) return false;
    const Varint c = readVarint(b_, q + a.len, size_);
    if (c.len == 0 || evenSmall(a.value) || evenSmall(c.value) || (a.value == 0 && c.value == 0)) return false;
    if (!parseFrom(q, 1, f)) return false;
    anchor = anchorOf(q, pageStart, f);
    return anchor != Anchor::None;
}

// Every byte is a candidate for column 1's type; the anchor decides which parse is a
// record, so a cell's payload-size and rowid bytes never pass for its header.
void Scan::scanAnchored(std::size_t pageStart, std::size_t pageEnd) {
    const std::size_t first = pageStart + 16;
    const std::size_t limit = pageEnd - 10 + 2;
    Found f{};
    Anchor anchor = Anchor::None, nextAnchor = Anchor::None;
    for (std::size_t q = first; q < limit;) {
        if (!parseAnchored(q, pageStart, f, anchor)) {
            ++q;
            continue;
        }
        // A null column 1 right after a free-block header may be column 0 that the header
        // left intact: the parse one byte on decides when it fits the block exactly.
        if (anchor == Anchor::Loose && !b_[q] && q + 1 < limit) {
            Found g{};
            if (parseAnchored(q + 1, pageStart, g, nextAnchor) && nextAnchor == Anchor::Exact) {
                ++q;
                continue;
            }
            parseFrom(q, 1, f);  // restore this parse's columns
        }
        if (!complete(f)) {
            ++q;
            continue;
        }
        emit(f);
        q = std::max(f.resume, q + 1);
    }
}

void Scan::scanPage(std::size_t pageStart, std::size_t pageEnd) {
    if (pageEnd < pageStart + 14 + 10) return;
    const std::size_t start = pageStart + 14;
    const std::size_t limit = pageEnd - 10;  // start positions lie before this
    const auto w = static_cast<std::size_t>(s_.window);
    Found f{};

    if (s_.anchored) {
        scanAnchored(pageStart, pageEnd);
        return;
    }
    if (s_.locate == Locate::NoSignature) {
        for (std::size_t p = start; p < limit;) {
            if (!b_[p]) {
                ++p;
                continue;
            }
            if ((tryAt(p + 2, true, pageStart, f) && complete(f)) || (freeblockMark(p) && retryAt(p, pageStart, f))) {
                emit(f);
                p = std::max(f.resume, p + 1);
            } else {
                ++p;
            }
        }
        return;
    }

    const std::size_t sigEnd = limit + w - 1;  // a window never reaches past this
    std::size_t tried = start;                 // every q below this was tried and failed
    std::size_t nextSig = 0;                   // first signature byte >= tried (cached)
    std::size_t nextMark = 0;                  // first free-block mark >= p (cached)
    bool sigValid = false, markValid = false;
    const bool fromStart = s_.locate == Locate::FromStart;
    for (std::size_t p = start; p < limit;) {
        const std::size_t sigFrom = fromStart ? p : tried;
        if (!sigValid || nextSig < sigFrom) {
            nextSig = nextSignature(std::max(sigFrom, p), sigEnd);
            sigValid = true;
        }
        if (!fromStart && (!markValid || nextMark < p)) {
            nextMark = nextFreeblockMark(p, limit);
            markValid = true;
        }
        std::size_t target = nextSig >= sigEnd ? limit : std::max(p, nextSig + 1 - w);
        if (!fromStart) target = std::min(target, nextMark);
        if (target >= limit) break;
        p = target;
        if (!b_[p]) {
            ++p;
            continue;
        }
        bool found = false;
        if (fromStart) {
            // a signature byte anywhere in the window starts a parse at p itself
            found = nextSig < p + w && tryAt(p, true, pageStart, f) && complete(f);
        } else {
            // no signature byte lies between `tried` and nextSig: those starts fail at once
            tried = std::max({tried, p, std::min(nextSig, p + w)});
            for (std::size_t q = tried; q < p + w; ++q) {
                tried = q + 1;
                if (s_.signature[b_[q]] && quickCheck(q) && tryAt(q, true, pageStart, f) && complete(f)) {
                    found = true;
                    break;
                }
            }
            if (!found && freeblockMark(p)) found = retryAt(p, pageStart, f);
        }
        if (found) {
            emit(f);
            p = std::max(f.resume, p + 1);
            tried = std::max(tried, p);
        } else {
            ++p;
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Carver

bool Carver::isSupportedCode(int code) {
    return code >= 0 && code <= 22 && code != 6 && code != 11 && code != 19 && code != 20;
}

Carver::Carver(int code, int expectedCells) : code_(code) {
    if (code < 0 || code > 22) {
        error_ = "unknown carving code " + std::to_string(code) + " (codes are 0 to 22)";
        return;
    }
    if (!isSupportedCode(code)) {
        error_ = "carving code " + std::to_string(code) + " has no table shape";
        return;
    }
    shape_ = makeShape(code);
    columns_ = expectedCells >= 1 ? expectedCells : shape_->defaultColumns;
    if (columns_ > kMaxColumns || columns_ <= shape_->startColumn + (code == 3 ? 1 : 0)) {
        error_ = "column count " + std::to_string(columns_) + " does not fit carving code " +
                 std::to_string(code) + " (at most " + std::to_string(kMaxColumns) + ")";
        columns_ = 0;
        shape_.reset();
    }
}

void Carver::restrictToPages(std::vector<std::uint32_t> pages) {
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    pages_ = std::move(pages);
}

bool Carver::scan(std::span<const std::uint8_t> file, const ViewSink& sink, const ProgressFn& progress) const {
    if (!ok() || file.size() < 100) return true;
    std::uint32_t pageSize = (static_cast<std::uint32_t>(file[16]) << 8) | file[17];
    if (pageSize == 1) pageSize = 65536;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0) return true;

    Scan scan(*shape_, columns_, code_, file, pageSize, sink);
    const std::size_t size = file.size();
    // Walk the freelist's trunk pages (the header's first trunk at offset 32, each trunk
    // naming the next in its first 4 bytes and its leaf count in the next 4).
    {
        const auto be32 = [&](std::size_t at) {
            return (std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) |
                   (std::uint32_t{file[at + 2]} << 8) | file[at + 3];
        };
        const std::size_t pages = size / pageSize + 1;
        std::uint32_t trunk = be32(32);
        for (std::size_t guard = 0; trunk != 0 && guard < pages; ++guard) {
            const std::size_t start = static_cast<std::size_t>(trunk - 1) * pageSize;
            if (start + 8 > size) break;
            const std::size_t leaves = be32(start + 4);
            scan.trunks_.emplace_back(start, std::min<std::size_t>(pageSize, 8 + 4 * leaves));
            trunk = be32(start);
        }
        std::sort(scan.trunks_.begin(), scan.trunks_.end());
    }
    std::size_t done = 0;
    const auto scanPage = [&](std::size_t start) {
        scan.page(start, std::min(size, start + pageSize));
        return !(progress && (++done & 1023) == 0 && !progress(start + pageSize, size));
    };
    if (pages_.empty()) {
        for (std::size_t start = 0; start + 1 < size; start += pageSize)
            if (!scanPage(start)) return false;
    } else {
        for (std::uint32_t number : pages_) {
            if (number == 0) continue;
            const std::size_t start = static_cast<std::size_t>(number - 1) * pageSize;
            if (start + 1 >= size) break;
            if (!scanPage(start)) return false;
        }
    }
    if (progress) progress(size, size);
    return true;
}

bool Carver::scan(std::span<const std::uint8_t> file, const RowSink& sink, const ProgressFn& progress) const {
    CarvedRow row;
    return scan(
        file,
        [&](RowView view) {
            decodeRow(view, row);
            sink(row);
        },
        progress);
}

std::vector<CarvedRow> Carver::scan(std::span<const std::uint8_t> file) const {
    std::vector<CarvedRow> rows;
    scan(file, [&](CarvedRow& r) { rows.push_back(std::move(r)); });
    return rows;
}

}  // namespace undark
