/*
 * Turns the raw bytes of a text file into UTF-8 by looking at its byte-order mark, and offers two
 * small text helpers for the parsers built on it. UTF-16 input goes through utf16ToWide and then
 * wideToUtf8. utf16ToWide takes a callback that yields each code unit, so one loop serves both
 * byte orders. Input with no UTF-16 mark goes to utf8ToAnsi.
 */
#include "platform/CodePage.h"

#include "records/TextConv.h"

namespace quillmar::platform {
namespace {

// UTF-16 code units to wide text; surrogate pairs are combined where wchar_t holds
// whole code points, lone surrogates are left for wideToUtf8 to replace.
template <typename Unit>
std::wstring utf16ToWide(std::size_t count, Unit unit) {
    std::wstring out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t u = unit(i);
        // With a 2-byte wchar_t the units are copied one by one, which already is UTF-16; only a
        // 4-byte wchar_t needs the pair joined into one code point. Example: D83D then DE00 gives
        // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if constexpr (sizeof(wchar_t) >= 4) {
            if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count) {
                const char32_t low = unit(i + 1);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    out += static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                    ++i;
                    continue;
                }
            }
        }
        out += static_cast<wchar_t>(u);
    }
    return out;
}

}  // namespace

std::string decodeTextFile(std::string_view bytes) {
    auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
    if (bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        // An odd last byte is dropped: nine bytes in all give (9 - 2) / 2 = 3 units, and the ninth
        // byte is unused.
        const std::size_t n = (bytes.size() - 2) / 2;
        return wideToUtf8(utf16ToWide(n, [&](std::size_t i) { return byte(2 + 2 * i) | (byte(3 + 2 * i) << 8); }));
    }
    if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        const std::size_t n = (bytes.size() - 2) / 2;
        return wideToUtf8(utf16ToWide(n, [&](std::size_t i) { return (byte(2 + 2 * i) << 8) | byte(3 + 2 * i); }));
    }
    // Without a UTF-16 mark the bytes are taken as UTF-8, and a UTF-8 mark is cut so it does not
    // reach the text.
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF) bytes.remove_prefix(3);
    return utf8ToAnsi(bytes);
}

std::string_view trimBlanks(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    // Empty or all-blank input gives an empty view; otherwise the result still points into the
    // caller's text.
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return s.substr(first, last - first + 1);
}

std::string asciiLower(std::string_view text) {
    std::string out(text);
    // Bytes above 0x7F, including every byte of a multibyte UTF-8 sequence, pass unchanged.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace quillmar::platform
