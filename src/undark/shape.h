#pragma once
// Table shapes: the serial types each column of one table accepts, and how the scan
// finds the start of a record header of that table. A shape comes from a carving code
// (makeShape, shape.cpp) or from a table's CREATE TABLE text (schema_shape.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "undark/codes.h"

namespace undark {

// Serial types of the record format (the one-byte ones the shapes name).
enum SerialType : std::uint32_t {
    kSerialNull = 0,
    kSerialInt8 = 1,
    kSerialInt16 = 2,
    kSerialInt24 = 3,
    kSerialInt32 = 4,
    kSerialInt48 = 5,
    kSerialInt64 = 6,
    kSerialReal = 7,
    kSerialZero = 8,     // the constant 0, no content
    kSerialOne = 9,      // the constant 1, no content
    kSerialFirstBlob = 12,
    kSerialFirstText = 13,
    kSerialText36 = 85,  // a text of exactly 36 bytes: a GUID in its usual spelling
};
// The highest serial type with a meaning below the blobs.
inline constexpr std::uint32_t kLastSmallSerial = kSerialOne;

// The serial types one column accepts.
struct Rule {
    std::uint16_t small = 0x3FF;  // bit t: serial type t (0..9) is accepted
    bool text = true;             // any odd serial type >= 13
    bool blob = true;             // any even serial type >= 12
    bool t85 = false;             // serial type 85 (a 36-byte text) even when `text` is off

    bool allows(std::uint32_t t) const {
        if (t <= kLastSmallSerial) return (small >> t) & 1u;
        if (t < kSerialFirstBlob) return false;
        if (t & 1u) return text || (t85 && t == kSerialText36);
        return blob;
    }
};

// The bit set of small serial types.
constexpr std::uint16_t bits(std::initializer_list<int> ts) {
    std::uint16_t m = 0;
    for (int t : ts) m = static_cast<std::uint16_t>(m | (1u << t));
    return m;
}
inline Rule only(std::initializer_list<int> ts) { return Rule{bits(ts), false, false, false}; }
inline Rule textOnly() { return Rule{0, true, false, false}; }
inline Rule exact85() { return Rule{0, false, false, true}; }
inline Rule orText(std::initializer_list<int> ts) { return Rule{bits(ts), true, false, false}; }
inline Rule orExact85(std::initializer_list<int> ts) { return Rule{bits(ts), false, false, true}; }
inline Rule notNull() {
    return Rule{bits({kSerialInt8, kSerialInt16, kSerialInt24, kSerialInt32, kSerialInt48, kSerialInt64,
                      kSerialReal, kSerialZero, kSerialOne}),
                true, true, false};
}
inline Rule any() { return Rule{}; }

// How a shape finds the first typed column of a record from a matched byte.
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

// How many bytes from a start position are tried for a signature byte, unless a shape
// says otherwise.
inline constexpr int kDefaultWindow = 6;

struct Shape {
    int defaultColumns = 0;
    std::array<bool, 256> signature{};
    std::uint8_t signatureByte = 0;  // the only signature byte, when there is one
    int signatureCount = 0;
    int window = kDefaultWindow;
    int startColumn = 1;
    Locate locate = Locate::Plain;
    bool readKey = false;       // the rowid is read backwards from the header
    bool zeroByteDrops = false; // a text holding a zero byte yields no cell
    // Column 0 is the rowid alias (always a null type): a record is taken only where its
    // header size is intact and matches, or where a free-block header covers its start.
    bool anchored = false;
    // Column startColumn - 1 is the rowid alias: a match is taken only where the byte
    // before it is that column's null type (retries over free-block headers excepted).
    bool nullBefore = false;
    // Texts may hold control characters (sort keys do): only a zero byte shows that a text
    // was written over.
    bool controlsInTexts = false;
    Rule others;                // columns without a listed rule
    std::vector<std::pair<int, Rule>> rules;
    std::vector<std::pair<int, Special>> specials;
};

// The shape of a carving code, or nullptr for a code without one.
std::shared_ptr<const Shape> makeShape(CarvingCode code);

// The layout of the call-history table on pages whose records carry a 36-byte text in
// column 18.
inline constexpr int kWideCallColumns = 23;
// The most columns a table may have (SQLite's own default limit).
inline constexpr int kMaxColumns = 2000;

}  // namespace undark
