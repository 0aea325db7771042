#pragma once
// The backup keybag ("BackupKeyBag" in Manifest.plist of an encrypted backup): a run of
// TLV blocks, each a four-letter tag, a 32-bit big-endian length and that many bytes.
// The blocks before the second UUID describe the keybag and its password derivation;
// from the second UUID on, each UUID starts one class key (CLAS, WRAP, KTYP, WPKY...).
//
//   VERS TYPE UUID HMCK WRAP SALT ITER [DPWT DPIC DPSL]   keybag attributes
//   UUID CLAS WRAP [KTYP] WPKY [PBKY]                     one class key, repeated
//
// The reader is bounded: every length is checked against the bytes left, known tags are
// checked for their lengths, and a tag that is not four letters or digits ends the parse
// as damage. Unknown well-formed tags are skipped (newer systems add attributes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::backup {

// WRAP bits of a class key.
inline constexpr uint32_t kWrapDevice = 1;    // needs the phone's own key (not in a backup)
inline constexpr uint32_t kWrapPasscode = 2;  // wrapped with the key derived from the password

// Lengths the format fixes.
inline constexpr size_t kKeybagTagBytes = 4;
inline constexpr size_t kKeybagLengthBytes = 4;
inline constexpr size_t kWrappedKeyBytes = 40;  // AES key wrap of a 32-byte key
inline constexpr size_t kKeybagUuidBytes = 16;
// Most blocks a keybag may hold (real ones hold about 70).
inline constexpr size_t kMaxKeybagBlocks = 4096;

struct ClassKey {
    std::string uuid;
    uint32_t protectionClass = 0;  // CLAS
    uint32_t wrap = 0;             // WRAP bits
    uint32_t keyType = 0;          // KTYP
    std::string wrappedKey;        // WPKY, 40 bytes
};

struct Keybag {
    uint32_t version = 0;  // VERS
    uint32_t type = 0;     // TYPE (1 for a backup keybag)
    std::string uuid;      // UUID
    uint32_t wrap = 0;     // WRAP of the keybag
    std::string salt;      // SALT: salt of the PBKDF2-HMAC-SHA1 step
    uint32_t iterations = 0;         // ITER
    std::string passcodeSalt;        // DPSL: salt of the PBKDF2-HMAC-SHA256 step (current systems)
    uint32_t passcodeIterations = 0; // DPIC; 0 with no DPSL: older systems derive with SHA-1 only
    std::vector<ClassKey> classKeys;  // file order

    bool hasSha256Step() const { return !passcodeSalt.empty() && passcodeIterations > 0; }
    const ClassKey* classKey(uint32_t protectionClass) const;
};

struct KeybagParse {
    bool ok = false;
    std::string problem;  // why the keybag was refused (damage), empty when ok
    Keybag keybag;
};

// Parses the bytes of a keybag. Refused (ok false, with the problem): a block running
// past the end, a tag that is not four letters or digits, a known tag with a wrong
// length (integers 4 bytes, UUID 16, WPKY 40), a class key block before the first
// UUID, a missing SALT or ITER, zero iterations, no class key wrapped with the password,
// and more than kMaxKeybagBlocks blocks.
KeybagParse parseKeybag(std::string_view bytes);

}  // namespace quillmar::backup
