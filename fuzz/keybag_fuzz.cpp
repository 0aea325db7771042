// Keybag parsing: any bytes give a keybag or a refusal with a reason, never a read past
// the end; an accepted keybag holds only well-sized keys.
#include <cstdint>
#include <string_view>

#include "backup/Keybag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quillmar::backup;
    const KeybagParse p = parseKeybag(std::string_view(reinterpret_cast<const char*>(data), size));
    if (p.ok == p.problem.empty()) {
        for (const ClassKey& k : p.keybag.classKeys)
            if (!k.wrappedKey.empty() && k.wrappedKey.size() != kWrappedKeyBytes) __builtin_trap();
        if (p.ok && (p.keybag.uuid.size() != kKeybagUuidBytes || p.keybag.iterations == 0)) __builtin_trap();
    } else {
        __builtin_trap();  // a refusal always says why, an acceptance never does
    }
    return 0;
}
