/*
 * Converts between UTF-8, wide strings and other text forms without ever throwing. decodeOne is
 * the single decoder: isValidUtf8, utf8ToWide and utf8ToAnsi all walk their input with it, so they
 * agree on which bytes are bad, and appendUtf8 and appendWide write the code points back out.
 * wideToUtf8 goes the other way and pairs UTF-16 surrogates itself. textToInt64 and base64Encode
 * are independent helpers.
 */
#include "records/TextConv.h"

#include <climits>
#include <cstring>

namespace {
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i], advancing i; invalid or truncated sequences,
// overlong forms, surrogates and values above U+10FFFF give U+FFFD and consume one byte.
char32_t decodeOne(std::string_view text, std::size_t& i) {
    // A byte below 0x80 is a complete one-byte character.
    auto b0 = static_cast<unsigned char>(text[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    char32_t cp;
    char32_t min;
    // The lead byte fixes the sequence length and the smallest code point that length may carry.
    // For C3 A9: len 2, cp 0x03, then (0x03 << 6) | 0x29 = 0xE9, which is above min 0x80. A stray
    // continuation byte or a lead of F8 to FF takes the last branch.
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; min = 0x80; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; min = 0x800; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; min = 0x10000; }
    else { ++i; return kReplacement; }
    // Each failure consumes only the lead byte, so the bytes after it are decoded again as new
    // sequences.
    if (i + len > text.size()) { ++i; return kReplacement; }
    for (int k = 1; k < len; ++k) {
        auto b = static_cast<unsigned char>(text[i + k]);
        if ((b & 0xC0) != 0x80) { ++i; return kReplacement; }
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms fail here. For example, C0 80 decodes to 0, which is below min 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return kReplacement; }
    i += len;
    return cp;
}

void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// With a 16-bit wchar_t, a code point above U+FFFF becomes a surrogate pair. U+1F600 minus 0x10000
// is 0xF600, which gives D83D and DE00.
void appendWide(std::wstring& out, char32_t cp) {
    if constexpr (sizeof(wchar_t) == 2) {
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<wchar_t>(0xD800 + (cp >> 10));
            out += static_cast<wchar_t>(0xDC00 + (cp & 0x3FF));
            return;
        }
    }
    out += static_cast<wchar_t>(cp);
}
}  // namespace

bool isValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        // A replacement decoded from one byte is an error; a real U+FFFD takes three.
        if (decodeOne(text, i) == kReplacement && i == at + 1) return false;
    }
    return true;
}

std::wstring utf8ToWide(std::string_view text) {
    std::wstring out;
    // One unit per input byte is always enough, since no code point yields more wide units than it
    // took UTF-8 bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) appendWide(out, decodeOne(text, i));
    return out;
}

std::wstring utf8ToWide(const char* text) {
    return text ? utf8ToWide(std::string_view(text)) : std::wstring();
}

std::string utf8ToAnsi(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) appendUtf8(out, decodeOne(text, i));
    return out;
}

std::string utf8ToAnsi(const char* text) {
    return text ? utf8ToAnsi(std::string_view(text)) : std::string();
}

std::string wideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t cp = static_cast<char32_t>(text[i]);
        // The mask keeps the value to the unit's 16 bits whatever the signedness of wchar_t.
        if constexpr (sizeof(wchar_t) == 2) cp &= 0xFFFF;
        // A high surrogate followed by a low one combines: D83D DE00 gives 0x10000 + (0x3D << 10)
        // + 0x200 = U+1F600. A high surrogate at the end or before any other unit falls through
        // and becomes U+FFFD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
            char32_t lo = static_cast<char32_t>(text[i + 1]);
            if constexpr (sizeof(wchar_t) == 2) lo &= 0xFFFF;
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                ++i;
                appendUtf8(out, cp);
                continue;
            }
        }
        if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacement;
        appendUtf8(out, cp);
    }
    return out;
}

int64_t textToInt64(const char* text) {
    if (!text) return 0;
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = (*text++ == '-');
    uint64_t magnitude = 0;
    // A negative number may reach one more than INT64_MAX, so that INT64_MIN can be produced.
    const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
    for (; *text >= '0' && *text <= '9'; ++text) {
        unsigned digit = unsigned(*text - '0');
        // Checking magnitude > (limit - digit) / 10 stops before magnitude * 10 + digit could pass
        // the limit. The value then clamps to the limit and the remaining digits are ignored.
        if (magnitude > (limit - digit) / 10) {
            magnitude = limit;
            break;
        }
        magnitude = magnitude * 10 + digit;
    }
    // A magnitude of 2^63 cannot be negated as int64_t, so it maps straight to INT64_MIN.
    if (negative) return magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude);
    return int64_t(magnitude);
}

// Each full 3-byte group gives four characters. One or two trailing bytes are zero-filled and the
// missing characters written as '=': "Ma" gives v = 0x4D6100 and the text "TWE=". Empty input
// gives empty text.
std::string base64Encode(std::string_view in) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    auto byte = [&](size_t i) { return uint32_t(uint8_t(in[i])); };
    std::string out;
    out.reserve((in.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        const uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8) | byte(i + 2);
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    }
    if (i + 1 == in.size()) {
        const uint32_t v = byte(i) << 16;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        const uint32_t v = (byte(i) << 16) | (byte(i + 1) << 8);
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], '='};
    }
    return out;
}
