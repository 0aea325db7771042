// Manifest.mbdb parsing: any bytes give a record set or null, never a read past the end.
#include <cstdint>
#include <string>

#include "backup/LegacyManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char kMagic[] = {'m', 'b', 'd', 'b', 0x05, 0x00};
    // Half of the inputs get the magic so that the record parser is reached.
    std::string input(reinterpret_cast<const char*>(data), size);
    if (size > 0 && (data[0] & 1)) input.insert(0, kMagic, sizeof kMagic);
    const std::unique_ptr<LegacyManifest> set = parseLegacyManifest(input.data(), input.size());
    if (set) {
        uint64_t total = 6;
        for (const LegacyManifestRecord& r : set->records) total += r.recordSize;
        if (total > set->length) __builtin_trap();  // records never claim bytes beyond the file
    }
    return 0;
}
