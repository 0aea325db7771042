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

// Calls each(line) for every line of the text, without its "\n" or "\r\n" end; a last
// line without an end is a line too, an empty text has none.
template <class EachLine>
void forEachLine(std::string_view text, EachLine&& each) {
    while (!text.empty()) {
        const auto nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        each(line);
    }
}

// ASCII-only lower case: key comparison must not depend on the user's locale.
std::string asciiLower(std::string_view text);

}  // namespace quillmar::platform
