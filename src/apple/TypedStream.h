#pragma once
// The text of a message's attributedBody: since iOS 16 `message.text` is often NULL and
// the text lives only in this blob, an NSAttributedString archived in the "typedstream"
// format of NSArchiver. A bounded reader: every length is checked against what is left,
// nesting, the tables of shared strings and objects and the number of values read are
// capped, and a stream it cannot follow gives the text read so far (or none), never a
// crash.
//
// The format, as far as this reader needs it (integers little-endian):
//   header   signed char version (4), "streamtyped" as a length + bytes, system version
//   integer  one signed byte, or 0x81 + 2 bytes, or 0x82 + 4 bytes
//   tokens   0x84 new (a definition follows), 0x85 nil, 0x86 end of an object's values;
//            any other integer is a reference: index = value - kReferenceBase into the
//            table of shared strings or of objects and classes
//   shared string  new: length + bytes (registered) | nil | reference
//   class    new: name (shared string), version (integer), superclass (class) | nil | ref
//   object   new: registered, its class, then groups of values: a type string (shared
//            string, e.g. "@", "+", "iI") and one value per type character, until end
//   values   '@' object, '#' class, '+' length + bytes, '*' ':' shared string, integer
//            types c C s S i I l L q Q, 'f' 'd' (0x83 + 4 or 8 bytes, or an integer)
//
//   std::string text = attributedBodyText(blob);   // "" when none can be read
#include <string>
#include <string_view>

namespace quillmar::apple {

// The text of the first string object of an archived attributed string (UTF-8), or of a
// keyed archive's NSString ("NS.string") when the blob is a binary property list.
std::string attributedBodyText(std::string_view blob);

}  // namespace quillmar::apple
