// File keys from keyed archives (Manifest.db metadata blobs, references followed): any
// bytes give a key record or nothing, never a read past the end or an endless walk.
#include <cstdint>
#include <string_view>

#include "backup/FileKeyArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillmar::backup;
    const auto key = readStoredFileKey(std::string_view(reinterpret_cast<const char*>(data), size));
    if (key && key->key.size() > size) __builtin_trap();  // never more key bytes than input
    return 0;
}
