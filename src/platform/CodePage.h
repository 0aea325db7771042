#pragma once
// Decoding of the text files the program ships and reads (settings, language texts,
// templates). Narrow text is UTF-8 everywhere; the conversions between UTF-8 and wide
// text are those of records/TextConv.h.
#include <string>
#include <string_view>

namespace quillmar::platform {

// Decodes a text file's bytes to valid UTF-8: UTF-16LE or UTF-16BE with a byte-order
// mark, otherwise UTF-8 (a UTF-8 byte-order mark is dropped, bad bytes become U+FFFD).
std::string decodeTextFile(std::string_view bytes);

// The text without blanks, tabs, CR and LF at both ends.
std::string_view trimBlanks(std::string_view text);

// ASCII-only lower case: key comparison must not depend on the user's locale.
std::string asciiLower(std::string_view text);

}  // namespace quillmar::platform
