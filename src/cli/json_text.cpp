/*
 * Escapes text byte by byte, as JSON string content or as one-line text, and puts quotes around
 * the JSON form.
 */
#include "cli/json_text.h"

#include <cstdio>

namespace quillmar::cli {

void appendEscaped(std::string& out, std::string_view text, Escape style) {
    const bool json = style == Escape::Json;
    // Bytes are unsigned, so those of 0x80 and above pass through untouched and UTF-8 sequences
    // stay whole.
    for (unsigned char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c == '"' && json) {
                    out += "\\\"";
                } else if (c < 0x20 || c == 0x7F) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, json ? "\\u%04x" : "\\x%02x", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
}

void appendJsonString(std::string& out, std::string_view utf8) {
    out += '"';
    appendEscaped(out, utf8, Escape::Json);
    out += '"';
}

}  // namespace quillmar::cli
