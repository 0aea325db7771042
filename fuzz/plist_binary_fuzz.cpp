// Binary property lists: every input is read as one (the header is supplied when the
// input lacks it). Failures must be Plist::Error (or a dictionary cast), never a crash.
#include <any>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "backup/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    if (size < 8 || std::memcmp(data, "bplist00", 8) != 0) input.insert(0, "bplist00");
    try {
        Plist::Value v;
        Plist::readBuffer(input.data(), static_cast<int64_t>(input.size()), v);
        Plist::Dictionary d;
        Plist::readBuffer(input.data(), static_cast<int64_t>(input.size()), d);
    } catch (const Plist::Error&) {
    } catch (const std::bad_any_cast&) {
    }
    return 0;
}
