// Cell decoding and the carving codes a carver accepts.
#include "undark/fixture.h"

namespace {

// One decoding expectation: a serial type, its payload bytes, and the text and number the cell
// must carry; the number is -1 where a type has no integer value.
struct DecodeCase {
    std::int32_t type;
    std::vector<std::uint8_t> bytes;
    std::string text;
    std::int64_t number;
};

// Integers read big-endian and sign-extend from their width. For example, 0xFF 0xFF as 16-bit
// gives -1, and 00 01 02 03 04 05 as 48-bit gives 4328719365. The text case keeps its embedded NUL
// because the expected string is built with length 4.
TEST(DecodeCell, ValuesByType) {
    const std::vector<DecodeCase> cases = {
        {undark::kNull, {}, "", -1},
        {undark::kInt8, {0x80}, "-128", -128},
        {undark::kInt16, {0xFF, 0xFF}, "-1", -1},
        {undark::kInt24, {0x01, 0x00, 0x00}, "65536", 65536},
        {undark::kInt32, {0x7F, 0xFF, 0xFF, 0xFF}, "2147483647", 2147483647},
        {undark::kInt48, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05}, "4328719365", 4328719365},
        {undark::kInt48, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}, "-2", -2},
        {undark::kInt64, {0x80, 0, 0, 0, 0, 0, 0, 0}, "-9223372036854775808", INT64_MIN},
        {undark::kZero, {}, "0", 0},
        {undark::kOne, {}, "1", 1},
        {undark::kText, {'h', 'i', 0, 'x'}, std::string("hi\0x", 4), -1},
        {undark::kBlob, {1, 2, 3}, "\x01\x02\x03", -1},
    };
    for (const auto& c : cases) {
        const CarvedCell cell = undark::decodeCell(c.type, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(cell.type, c.type);
        EXPECT_EQ(cell.text, c.text) << "type " << c.type;
        EXPECT_EQ(cell.number, c.number) << "type " << c.type;
    }
}

// The number field carries the double's raw 64-bit pattern unchanged, while the text rounds it to
// six decimals.
TEST(DecodeCell, RealKeepsItsBitsAndPrintsSixDecimals) {
    const std::uint8_t bytes[8] = {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18};  // pi
    const CarvedCell cell = undark::decodeCell(undark::kReal, bytes, 8);
    EXPECT_EQ(cell.text, "3.141593");
    EXPECT_EQ(static_cast<std::uint64_t>(cell.number), 0x400921FB54442D18ull);
}

// A blob of exactly 1048576 bytes yields the placeholder text. One byte fewer is copied whole, and
// its number stays -1.
TEST(DecodeCell, BlobsFromOneMebibyteAreNotCopied) {
    std::vector<std::uint8_t> big(1048576, 0xAB);
    EXPECT_EQ(undark::decodeCell(undark::kBlob, big.data(), big.size()).text, "blob File");
    const CarvedCell below = undark::decodeCell(undark::kBlob, big.data(), big.size() - 1);
    EXPECT_EQ(below.text.size(), 1048575u);
    EXPECT_EQ(below.number, -1);
}

// Each rejected code fails both the Carver constructor and carveDeletedRows, which returns
// kBadCode even for a path that does not exist.
TEST(Carver, CodesWithoutTableShapeAreRejected) {
    for (int code : {-1, 6, 11, 19, 20, 23}) {
        undark::Carver c(code);
        EXPECT_FALSE(c.ok()) << code;
        EXPECT_FALSE(c.error().empty());
        EXPECT_EQ(carveDeletedRows({}, code, "/nonexistent", -1), undark::kBadCode);
    }
    for (int code : {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 21, 22})
        EXPECT_TRUE(undark::Carver(code).ok()) << code;
    // The second argument is a column count: too many, or too few for codes 8 and 3, is refused.
    EXPECT_FALSE(undark::Carver(8, 100000).ok());
    EXPECT_FALSE(undark::Carver(8, 1).ok());  // no typed column left to match
    EXPECT_FALSE(undark::Carver(3, 2).ok());
    EXPECT_TRUE(undark::Carver(13, 1).ok());
}

// Both -1 and 0 keep the code's own default column count, while a positive count replaces it.
TEST(Carver, DefaultAndGivenColumnCounts) {
    EXPECT_EQ(undark::Carver(5, -1).columnCount(), 7);
    EXPECT_EQ(undark::Carver(8, -1).columnCount(), 60);
    EXPECT_EQ(undark::Carver(22, 0).columnCount(), 47);
    EXPECT_EQ(undark::Carver(8, 74).columnCount(), 74);
}

}  // namespace
