// Text conversions on arbitrary bytes: never fail, always give valid UTF-8, and agree
// with each other.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "records/TextConv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string narrow = utf8ToAnsi(in);
    std::wstring wide = utf8ToWide(in);
    if (utf8ToAnsi(narrow) != narrow) std::abort();        // the narrow form is valid UTF-8
    if (wideToUtf8(wide) != narrow) std::abort();          // both conversions agree
    if (utf8ToWide(narrow) != wide) std::abort();
    if (isValidUtf8(in) != (narrow == in)) std::abort();   // valid exactly when unchanged
    if (!isValidUtf8(narrow)) std::abort();
    std::string z(in);
    textToInt64(z.c_str());
    return 0;
}
