#pragma once
// The cryptography of encrypted backups, on OpenSSL's libcrypto:
//  - the password key: PBKDF2-HMAC-SHA256 over the keybag's DPSL/DPIC (current systems),
//    then PBKDF2-HMAC-SHA1 over SALT/ITER (older systems: only the second step);
//  - AES key unwrap (RFC 3394) of class keys and file keys, whose integrity check tells a
//    wrong key from a right one;
//  - AES-256-CBC decryption of a file (IV zero), padding removed, cut to its size.
// Secrets live in SecretBytes, wiped when destroyed; nothing here logs or prints.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::backup {

struct Keybag;

inline constexpr size_t kAesKeyBytes = 32;
inline constexpr size_t kAesBlockBytes = 16;

// Bytes that are wiped (OPENSSL_cleanse) when they are destroyed or replaced.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(size_t n) : bytes_(n) {}
    SecretBytes(const void* data, size_t n);
    SecretBytes(const SecretBytes& other) : bytes_(other.bytes_) {}
    SecretBytes(SecretBytes&& other) noexcept;
    SecretBytes& operator=(const SecretBytes& other);
    SecretBytes& operator=(SecretBytes&& other) noexcept;
    ~SecretBytes();

    unsigned char* data() { return bytes_.data(); }
    const unsigned char* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    bool empty() const { return bytes_.empty(); }
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes_.data()), bytes_.size()}; }
    bool operator==(const SecretBytes& o) const;

private:
    void wipe();
    std::vector<unsigned char> bytes_;
};

// Progress of a long derivation: fraction done, 0 to 1. Called a few hundred times at
// most, from the deriving thread.
using KeyProgress = std::function<void(double fraction)>;
// Polled between chunks of rounds; true stops the derivation.
using CancelCheck = std::function<bool()>;

// PBKDF2-HMAC-SHA256 with a 32-byte result, run in chunks so that it can report progress
// and stop. Gives the same bytes as PKCS5_PBKDF2_HMAC; runs on libcrypto's SHA-256 block
// function with the HMAC pads hashed once. nullopt when cancelled or iterations is 0.
std::optional<SecretBytes> pbkdf2Sha256(std::string_view password, std::string_view salt, uint32_t iterations,
                                        const KeyProgress& progress = {}, const CancelCheck& cancel = {});

// The key derived from the password for a keybag (32 bytes). nullopt when cancelled.
std::optional<SecretBytes> derivePasswordKey(std::string_view password, const Keybag& keybag,
                                             const KeyProgress& progress = {}, const CancelCheck& cancel = {});

// RFC 3394 unwrap of a 40-byte wrapped key with a 32-byte key; nullopt when the integrity
// check fails (wrong key, damaged bytes) or the lengths are wrong.
std::optional<SecretBytes> aesUnwrap(const SecretBytes& kek, std::string_view wrapped);
// The reverse (used to make keys and by the fixture kit): 32 bytes in, 40 out.
std::string aesWrap(const SecretBytes& kek, const SecretBytes& key);

enum class DecryptError {
    None,
    Unreadable,        // the encrypted file cannot be opened or read
    NotBlockMultiple,  // its length is not a multiple of 16
    BadPadding,        // no recorded size and the last block is no valid padding
    Truncated,         // shorter than the recorded size
    WriteFailed,       // the plaintext could not be written
    CipherFailed,      // libcrypto refused
};
// A short English text for the error ("the file is cut short", ...).
const char* decryptErrorText(DecryptError e);

// Decrypts `from` (AES-256-CBC, IV zero) into `to`. With `size` the plaintext is cut to
// it (the padding is then not checked: the file key's own integrity check has vouched for
// the key); without it the PKCS#7 padding is removed and must be valid. The plaintext is
// written to "<to>.part" and renamed only when whole, so `to` never holds part of a file.
DecryptError decryptFile(const std::filesystem::path& from, const std::filesystem::path& to, const SecretBytes& key,
                         std::optional<uint64_t> size);

// The reverse, for the fixture kit and the benchmarks: PKCS#7 padding, IV zero.
std::string encryptBytes(const SecretBytes& key, std::string_view plain);

// Random bytes from libcrypto.
SecretBytes randomBytes(size_t n);

// Lowercase hex of bytes and back (nullopt for odd length or a non-hex character).
std::string toHex(std::string_view bytes);
std::optional<std::string> fromHex(std::string_view hex);

}  // namespace quillmar::backup
