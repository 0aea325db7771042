// XML property lists (and whatever the encoding test sends to the XML reader).
#include <any>
#include <cstdint>
#include <string>

#include "backup/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Never the binary form: that has its own target.
    std::string input = "<" + std::string(reinterpret_cast<const char*>(data), size);
    if (size > 0 && data[0] == '<') input.erase(0, 1);
    try {
        Plist::Value v;
        Plist::readBuffer(input.data(), static_cast<int64_t>(input.size()), v);
    } catch (const Plist::Error&) {
    }
    return 0;
}
