#include "demo/TypedStreamWriter.h"

#include <cstdint>

namespace quillmar::demo {

namespace {

// An integer as the format writes it: one byte when it fits below the tokens, else a
// marker and 2 or 4 little-endian bytes.
void integer(std::string& out, std::int64_t v) {
    if (v >= 0 && v <= 127) {
        out += static_cast<char>(v);
    } else if (v >= INT16_MIN && v <= INT16_MAX) {
        out += '\x81';
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    } else {
        out += '\x82';
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

void newString(std::string& out, const std::string& s) {
    out += '\x84';
    integer(out, static_cast<std::int64_t>(s.size()));
    out += s;
}

void newClass(std::string& out, const std::string& name, int version) {
    out += '\x84';
    newString(out, name);
    integer(out, version);
}

std::int64_t utf16Length(const std::string& utf8) {
    std::int64_t n = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;
        n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

}  // namespace

std::string typedStreamFor(const std::string& text) {
    std::string out("\x04\x0bstreamtyped\x81\xe8\x03", 16);
    newString(out, "@");                               // string 0
    out += '\x84';                                     // object 0
    newClass(out, "NSMutableAttributedString", 0);     // class 1, string 1
    newClass(out, "NSAttributedString", 0);            // class 2, string 2
    newClass(out, "NSObject", 0);                      // class 3, string 3
    out += '\x85';                                     // no superclass
    out += '\x92';                                     // values: "@"
    out += '\x84';                                     // object 4: the string
    newClass(out, "NSMutableString", 1);               // class 5, string 4
    newClass(out, "NSString", 1);                      // class 6, string 5
    out += '\x95';                                     // superclass: NSObject
    newString(out, "+");                               // string 6
    integer(out, static_cast<std::int64_t>(text.size()));
    out += text;
    out += '\x86';                                     // end of the string object
    newString(out, "iI");                              // the attribute run
    integer(out, 1);
    integer(out, utf16Length(text));
    out += '\x92';                                     // "@": the attribute dictionary
    out += '\x84';
    newClass(out, "NSDictionary", 0);
    out += '\x95';
    newString(out, "i");
    integer(out, 0);                                   // no attributes
    out += '\x86';                                     // end of the dictionary
    out += '\x86';                                     // end of the attributed string
    return out;
}

}  // namespace quillmar::demo
