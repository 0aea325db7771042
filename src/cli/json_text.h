#pragma once
// Escaping of texts for the command-line output: JSON string literals (the JsonWriter
// of json_writer.h writes whole documents with them) and the one-line text rows of the
// carve command. Input is UTF-8 (the readers have already replaced invalid bytes by
// U+FFFD); quotes, backslashes and control bytes are escaped, the rest is copied as is.
#include <string>
#include <string_view>

namespace quillmar::cli {

// Backslashes, line breaks, tabs and other control bytes escaped: as JSON escapes (quotes
// too) or as \xNN for one-line text output.
enum class Escape { Json, Line };
void appendEscaped(std::string& out, std::string_view text, Escape style);

void appendJsonString(std::string& out, std::string_view utf8);

}  // namespace quillmar::cli
