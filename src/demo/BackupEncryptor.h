#pragma once
// The encryption side of encrypted backups, for fixtures: a backup keybag with random
// class keys wrapped under a key derived from a known password, wrapped file keys, and
// AES-256-CBC file bodies. Built directly on libcrypto (PKCS5_PBKDF2_HMAC, the AES
// key-wrap and CBC ciphers), independent of the product's reading side.
//
//   BackupEncryption enc;                 // password "test-password", small round counts
//   BackupBuilder b(dir, Layout::ManifestDb);
//   b.encrypt(enc).addFile(...).write();   // Manifest.plist, keybag, encrypted files
//
// Round counts are kept small: real backups use DPIC 10,000,000 and ITER 10,000.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::demo {

struct BackupEncryption {
    std::string password = "test-password";
    bool currentDerivation = true;      // DPSL/DPIC then SALT/ITER; false: SALT/ITER only
    uint32_t passcodeIterations = 1000; // DPIC
    uint32_t iterations = 50;           // ITER
    uint32_t fileClass = 3;             // protection class of every file
    bool manifestKey = true;            // encrypt Manifest.db under a ManifestKey
    bool padManifest = true;            // PKCS#7 padding after Manifest.db (false: none, its
                                        // size being a multiple of the block already)
};

// One TLV block of a keybag: tag, 32-bit big-endian length, value.
std::string keybagBlock(std::string_view tag, std::string_view value);
std::string keybagInteger(std::string_view tag, uint32_t value);

class BackupEncryptor {
public:
    // Protection classes 1 to 11; class 6 is wrapped for the device only, as on phones.
    static constexpr uint32_t kDeviceOnlyClass = 6;

    explicit BackupEncryptor(const BackupEncryption& settings);

    const BackupEncryption& settings() const { return settings_; }
    const std::string& keybag() const { return keybag_; }
    const std::string& passwordKey() const { return passwordKey_; }
    const std::string& keybagUuid() const { return uuid_; }

    struct StoredKey {
        std::string stored;  // protection class (4 bytes, little-endian) + wrapped key
        std::string key;     // the 32-byte key itself
    };
    // A fresh random key wrapped with the class key of `protectionClass`.
    StoredKey newKey(uint32_t protectionClass) const;
    // AES-256-CBC with IV zero and PKCS#7 padding (without: `plain` must be whole blocks).
    static std::string encrypt(std::string_view key, std::string_view plain, bool pad = true);
    // Manifest.plist (binary) with BackupKeyBag, IsEncrypted and, when given, ManifestKey.
    std::string manifestPlist(std::string_view manifestKeyStored) const;

private:
    BackupEncryption settings_;
    std::string uuid_;
    std::string passwordKey_;
    std::vector<std::string> classKeys_;  // index = protection class
    std::string keybag_;
};

// Random bytes (libcrypto).
std::string randomKeyBytes(size_t n);

}  // namespace quillmar::demo
