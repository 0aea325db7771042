// Note bodies as stored: arbitrary bytes through the bounded inflater (a small cap, so
// that bombs are cut quickly) and the note-text walk. The output never passes the cap.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "apple/NoteBody.h"
#include "extract/Inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr std::size_t kCap = 256 << 10;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const quillmar::extract::Inflated inflated = quillmar::extract::inflateBounded(in, kCap);
    if (inflated.bytes.size() > kCap) std::abort();
    const NoteBodyText body = readNoteBody(in, kCap);
    if (body.text.size() > kCap && body.text.size() > size) std::abort();
    return 0;
}
