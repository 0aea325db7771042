#pragma once
// Conversions of database text. Narrow strings hold UTF-8 throughout; wide strings are
// std::wstring (UTF-32 where wchar_t has 32 bits, UTF-16 with surrogate pairs where it
// has 16). Invalid UTF-8 never throws: each bad byte becomes U+FFFD.
#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 to wide; a null pointer gives the empty string.
std::wstring utf8ToWide(const char* text);
std::wstring utf8ToWide(std::string_view text);

// UTF-8 to the narrow form used for identifiers and paths: UTF-8 again, with invalid
// sequences replaced by U+FFFD so that the result is always valid UTF-8. Null gives "".
std::string utf8ToAnsi(const char* text);
std::string utf8ToAnsi(std::string_view text);

// True when the bytes are valid UTF-8 (no overlong forms, surrogates or values beyond
// U+10FFFF): exactly the texts utf8ToAnsi returns unchanged.
bool isValidUtf8(std::string_view text);

// Wide to UTF-8 (unpaired surrogates and values beyond U+10FFFF become U+FFFD).
std::string wideToUtf8(std::wstring_view text);

// Decimal text to a 64-bit integer the way integer columns read as text are converted:
// leading blanks, an optional sign, then digits up to the first non-digit; null or no
// digits gives 0; values beyond the 64-bit range saturate.
int64_t textToInt64(const char* text);

// Bytes as standard base64 text with padding (for bytes shown in text outputs).
std::string base64Encode(std::string_view bytes);
