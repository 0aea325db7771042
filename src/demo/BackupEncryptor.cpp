/*
 * Builds the encryption material of a test backup with libcrypto. The constructor draws random
 * salts and a keybag UUID, derives passwordKey_ from the password, makes one random key per
 * protection class 1 to 11, wraps each one and serializes everything into keybag_ as
 * tag-length-value blocks. newKey then wraps fresh per-file keys under those class keys, encrypt
 * produces AES-256-CBC bodies, and manifestPlist packs the keybag into a binary plist. All
 * randomness comes from RAND_bytes, so two encryptors with equal settings still produce different
 * keybags.
 */
#include "demo/BackupEncryptor.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

#include "demo/PlistWriter.h"

namespace quillmar::demo {

namespace {

constexpr uint32_t kClassCount = 11;
constexpr uint32_t kWrapDevice = 1, kWrapPasscode = 2;
// Key sizes suit AES-256 (32 bytes); salt and UUID sizes are the value lengths written into their
// keybag blocks.
constexpr size_t kKeyBytes = 32, kSaltBytes = 20, kUuidBytes = 16;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs one whole EVP operation (init, update, final), returns exactly the bytes produced and
// throws if any step fails. The 32 spare bytes cover the at most 16 that CBC padding adds and the
// 8 that key wrap adds. Example: 20 plain bytes with padding give n 16 and tail 16, so 32 bytes
// come back.
std::string cipher(const EVP_CIPHER* type, bool encrypt, std::string_view key, std::string_view in, bool wrap,
                   bool pad = true) {
    CipherCtx c(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    static const unsigned char kZeroIv[16] = {};
    // EVP refuses the AES key-wrap ciphers unless this flag is set on the context.
    if (wrap) EVP_CIPHER_CTX_set_flags(c.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    std::string out(in.size() + 32, '\0');
    int n = 0, tail = 0;
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // Key wrap gets a null IV, so libcrypto uses the wrap's default IV, while CBC always starts
    // from sixteen zero bytes. With pad false, input that is not whole 16-byte blocks makes
    // EVP_CipherFinal_ex fail, and the call throws.
    if (EVP_CipherInit_ex(c.get(), type, nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                          wrap ? nullptr : kZeroIv, encrypt ? 1 : 0) != 1 ||
        (!pad && EVP_CIPHER_CTX_set_padding(c.get(), 0) != 1) ||
        EVP_CipherUpdate(c.get(), o, &n, reinterpret_cast<const unsigned char*>(in.data()),
                         static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(c.get(), o + n, &tail) != 1)
        throw std::runtime_error("BackupEncryptor: cipher failed");
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// AES-256 key wrap under kek: a 32-byte key comes out as 40 bytes.
std::string wrapKey(std::string_view kek, std::string_view key) {
    return cipher(EVP_aes_256_wrap(), true, kek, key, true);
}

// Always yields kKeyBytes (32) bytes, whatever the digest.
std::string pbkdf2(std::string_view password, std::string_view salt, uint32_t rounds, const EVP_MD* md) {
    std::string out(kKeyBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                          static_cast<int>(rounds), md, static_cast<int>(kKeyBytes),
                          reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw std::runtime_error("BackupEncryptor: PBKDF2 failed");
    return out;
}

// Example: 3 becomes the bytes 03 00 00 00.
std::string littleEndian32(uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(v >> (8 * i));
    return out;
}

}  // namespace

std::string randomKeyBytes(size_t n) {
    std::string out(n, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1)
        throw std::runtime_error("BackupEncryptor: no random bytes");
    return out;
}

std::string keybagBlock(std::string_view tag, std::string_view value) {
    std::string out(tag);
    const uint32_t n = static_cast<uint32_t>(value.size());
    // The length goes most significant byte first. Example: keybagInteger("ITER", 50) gives ITER,
    // 00 00 00 04, 00 00 00 32, twelve bytes in all.
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(n >> shift);
    out += value;
    return out;
}

std::string keybagInteger(std::string_view tag, uint32_t value) {
    std::string v;
    for (int shift = 24; shift >= 0; shift -= 8) v += static_cast<char>(value >> shift);
    return keybagBlock(tag, v);
}

BackupEncryptor::BackupEncryptor(const BackupEncryption& settings) : settings_(settings) {
    uuid_ = randomKeyBytes(kUuidBytes);
    const std::string salt = randomKeyBytes(kSaltBytes);
    const std::string passcodeSalt = randomKeyBytes(kSaltBytes);
    // With currentDerivation the password is stretched twice: PBKDF2-SHA256 with the DPSL salt and
    // DPIC rounds, then PBKDF2-SHA1 over that 32-byte result with SALT and ITER. Otherwise only
    // the second step runs, on the raw password.
    std::string first = settings.password;
    if (settings.currentDerivation) first = pbkdf2(settings.password, passcodeSalt, settings.passcodeIterations, EVP_sha256());
    passwordKey_ = pbkdf2(first, salt, settings.iterations, EVP_sha1());

    // The header blocks come before all class blocks, and VERS is 4 exactly when the DPWT, DPIC
    // and DPSL blocks are appended below, 3 when they are absent.
    keybag_ = keybagInteger("VERS", settings.currentDerivation ? 4 : 3) + keybagInteger("TYPE", 1) +
              keybagBlock("UUID", uuid_) + keybagBlock("HMCK", randomKeyBytes(40)) + keybagInteger("WRAP", 0) +
              keybagBlock("SALT", salt) + keybagInteger("ITER", settings.iterations);
    if (settings.currentDerivation)
        keybag_ += keybagInteger("DPWT", 1) + keybagInteger("DPIC", settings.passcodeIterations) +
                   keybagBlock("DPSL", passcodeSalt);
    // Slot 0 stays empty so a protection class indexes its key directly; newKey rejects 0 before
    // indexing.
    classKeys_.assign(kClassCount + 1, std::string());
    for (uint32_t cls = 1; cls <= kClassCount; ++cls) {
        classKeys_[cls] = randomKeyBytes(kKeyBytes);
        // Every class except kDeviceOnlyClass gets WRAP 3 (device and passcode) and is wrapped
        // with passwordKey_, so the password alone recovers those keys.
        const bool deviceOnly = cls == kDeviceOnlyClass;
        const uint32_t wrap = deviceOnly ? kWrapDevice : kWrapDevice | kWrapPasscode;
        // A device-only class key is wrapped with a key the backup does not hold.
        const std::string kek = deviceOnly ? randomKeyBytes(kKeyBytes) : passwordKey_;
        keybag_ += keybagBlock("UUID", randomKeyBytes(kUuidBytes)) + keybagInteger("CLAS", cls) +
                   keybagInteger("WRAP", wrap) + keybagInteger("KTYP", 0) +
                   keybagBlock("WPKY", wrapKey(kek, classKeys_[cls]));
    }
}

BackupEncryptor::StoredKey BackupEncryptor::newKey(uint32_t protectionClass) const {
    // The bounds match classKeys_, whose filled slots are 1 to 11.
    if (protectionClass == 0 || protectionClass > kClassCount) throw std::runtime_error("BackupEncryptor: no such class");
    StoredKey k;
    k.key = randomKeyBytes(kKeyBytes);
    // stored is 44 bytes: the 4-byte class, then the 40-byte wrapped key.
    k.stored = littleEndian32(protectionClass) + wrapKey(classKeys_[protectionClass], k.key);
    return k;
}

std::string BackupEncryptor::encrypt(std::string_view key, std::string_view plain, bool pad) {
    return cipher(EVP_aes_256_cbc(), true, key, plain, false, pad);
}

std::string BackupEncryptor::manifestPlist(std::string_view manifestKeyStored) const {
    using P = PlistValue;
    P d = P::makeDict();
    d.set("BackupKeyBag", P::makeData(keybag_)).set("Date", P::makeDateUnix(1609459200)).set("IsEncrypted", P::makeBool(true));
    // An empty manifestKeyStored leaves the ManifestKey entry out.
    if (!manifestKeyStored.empty()) d.set("ManifestKey", P::makeData(std::string(manifestKeyStored)));
    d.set("SystemDomainsVersion", P::makeString("24.0")).set("Version", P::makeString("10.0"));
    return writeBinaryPlist(d);
}

}  // namespace quillmar::demo
