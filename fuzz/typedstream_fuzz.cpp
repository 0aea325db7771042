// The attributedBody reader on arbitrary bytes: never a crash, never more text than bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "apple/TypedStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text =
        quillmar::apple::attributedBodyText(std::string_view(reinterpret_cast<const char*>(data), size));
    if (text.size() > size) std::abort();
    return 0;
}
