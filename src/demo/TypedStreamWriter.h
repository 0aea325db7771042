#pragma once
// Message bodies as current phones archive them in message.attributedBody: an
// NSMutableAttributedString in the typedstream format, laid out as real bodies are (the
// string object, its attribute run, the attribute dictionary).
#include <string>

namespace quillmar::demo {

std::string typedStreamFor(const std::string& utf8Text);

}  // namespace quillmar::demo
