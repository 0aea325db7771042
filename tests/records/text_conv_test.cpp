/*
 * Tests the conversions between UTF-8 and wide text, which repair bad input with U+FFFD, and the
 * check for valid UTF-8. Also covered are the lenient text-to-integer parse that saturates at the
 * int64 limits and Base64 encoding with padding.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "records/TextConv.h"

namespace {

// One sequence each of one, two, three and four bytes.
const std::string kMixed = "h\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";  // h é 中 😀

TEST(TextConv, Utf8ToWide) {
    std::wstring wide = utf8ToWide(kMixed);
    // A 4-byte wchar_t holds the code point above U+FFFF directly. A 2-byte one needs a surrogate
    // pair, so 1+1+1+2 gives 5 units.
    if constexpr (sizeof(wchar_t) == 4) {
        EXPECT_EQ(wide, std::wstring(L"h\u00E9\u4E2D") + wchar_t(0x1F600));
    } else {
        EXPECT_EQ(wide.size(), 5u);  // surrogate pair
    }
    EXPECT_EQ(wideToUtf8(wide), kMixed);
    EXPECT_EQ(utf8ToWide(static_cast<const char*>(nullptr)), L"");
}

// In these cases every byte of a rejected sequence becomes its own U+FFFD. For example, a lead
// byte E4 followed by 'x' gives one replacement, and 'x' survives.
TEST(TextConv, InvalidBytesBecomeReplacementCharacters) {
    struct Case { std::string in; std::wstring wide; } cases[] = {
        {"a\xFF" "b", L"a\uFFFDb"},
        {"\xC0\x80", L"\uFFFD\uFFFD"},          // overlong NUL
        {"\xE4\xB8", L"\uFFFD\uFFFD"},          // truncated at the end
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xE4" "x", L"\uFFFDx"},               // continuation missing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utf8ToWide(c.in), c.wide);
        // utf8ToAnsi returns the repaired text as UTF-8, so its output always passes isValidUtf8.
        EXPECT_EQ(utf8ToAnsi(c.in), wideToUtf8(c.wide));  // narrow result is valid UTF-8
        EXPECT_FALSE(isValidUtf8(c.in)) << c.in;
        EXPECT_TRUE(isValidUtf8(utf8ToAnsi(c.in))) << c.in;
    }
    EXPECT_EQ(utf8ToAnsi(kMixed), kMixed);
    // A replacement character in the text is valid, and so are NUL bytes.
    for (const std::string& valid : {kMixed, std::string("\xEF\xBF\xBD"), std::string("a\0b", 3), std::string()})
        EXPECT_TRUE(isValidUtf8(valid));
    EXPECT_EQ(utf8ToAnsi(static_cast<const char*>(nullptr)), "");
}

// A lone high surrogate has no valid UTF-8 form and becomes EF BF BD, the UTF-8 of U+FFFD.
TEST(TextConv, WideToUtf8RejectsLoneSurrogates) {
    std::wstring lone(1, wchar_t(0xD800));
    EXPECT_EQ(wideToUtf8(lone + L"x"), "\xEF\xBF\xBDx");
}

// Leading spaces are skipped, one sign is taken and reading stops at the first non-digit ("3.9"
// gives 3). Overflow clamps to INT64_MAX or INT64_MIN, and null or no digits give 0.
TEST(TextConv, TextToInt64) {
    struct Case { const char* in; int64_t out; } cases[] = {
        {nullptr, 0}, {"", 0}, {"abc", 0}, {"42", 42}, {"  -17x", -17}, {"+5", 5},
        {"3.9", 3}, {"9223372036854775807", INT64_MAX}, {"99999999999999999999", INT64_MAX},
        {"-9223372036854775808", INT64_MIN}, {"-99999999999999999999", INT64_MIN},
    };
    for (const auto& c : cases) EXPECT_EQ(textToInt64(c.in), c.out) << (c.in ? c.in : "null");
}

// Every 3 input bytes give 4 characters. A final 1 or 2 bytes are padded with "==" or "=", so "f"
// gives "Zg==" and "foob" gives "Zm9vYg==".
TEST(TextConv, Base64EncodePadsToWholeQuads) {
    struct Case { std::string in, out; } cases[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\xFF\xFE\x00", 3), "//4A"},
    };
    for (const auto& c : cases) EXPECT_EQ(base64Encode(c.in), c.out) << c.in;
}

}  // namespace
