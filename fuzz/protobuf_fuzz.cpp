// The bounded protocol-buffer reader on arbitrary bytes: every field of every nested
// message is visited (strictly and taking cut fields), views never leave the input, and
// the nesting stays under the limit; the note text taken out of the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "apple/NoteBody.h"
#include "extract/Protobuf.h"

using quillmar::extract::ProtobufField;
using quillmar::extract::ProtobufReader;
using quillmar::extract::ProtobufWire;

namespace {
std::string_view input;

void walk(ProtobufReader reader, std::size_t& budget) {
    if (reader.depth() > ProtobufReader::kMaxDepth + 1) std::abort();
    ProtobufField f;
    while (budget > 0 && reader.next(f)) {
        --budget;
        if (f.wire != ProtobufWire::Bytes) continue;
        if (f.bytes.data() < input.data() || f.bytes.data() + f.bytes.size() > input.data() + input.size()) std::abort();
        walk(reader.nested(f), budget);
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    input = std::string_view(reinterpret_cast<const char*>(data), size);
    // Every field is visited once per nesting level that reads it: bound the work.
    std::size_t budget = 100000;
    walk(ProtobufReader(input), budget);
    budget = 100000;
    walk(ProtobufReader(input, ProtobufReader::CutFields::TakeCut), budget);
    const NoteBodyText text = noteTextOfProtobuf(input);
    if (text.text.size() > size) std::abort();
    return 0;
}
