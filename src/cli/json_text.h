#pragma once
// JSON string literals for the command-line output. Input is UTF-8 (the readers have
// already replaced invalid bytes by U+FFFD); quotes, backslashes and control bytes
// are escaped, everything else is copied as is.
#include <string>
#include <string_view>

namespace quillmar::cli {

void appendJsonString(std::string& out, std::string_view utf8);
std::string jsonString(std::string_view utf8);

}  // namespace quillmar::cli
