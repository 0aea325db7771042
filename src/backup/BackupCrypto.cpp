// The block-level SHA-256 calls (SHA256_Init, SHA256_Transform) are deprecated in
// OpenSSL 3 but remain the fastest way to iterate HMAC over a 32-byte message.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "backup/BackupCrypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "backup/Keybag.h"

namespace fs = std::filesystem;

namespace quillmar::backup {

// ------------------------------------------------------------------------- SecretBytes

SecretBytes::SecretBytes(const void* data, size_t n)
    : bytes_(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + n) {}

// clear() leaves the moved-from object empty whatever state the vector move left it in, so only
// this object holds the secret.
SecretBytes::SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }

// The old contents are cleansed before the copy, since assignment may reuse or free the existing
// buffer. Self-assignment is skipped so a value is never wiped and then copied from itself.
SecretBytes& SecretBytes::operator=(const SecretBytes& other) {
    if (this != &other) {
        wipe();
        bytes_ = other.bytes_;
    }
    return *this;
}

// Wipes this object's own bytes before adopting the other buffer, then empties the source.
SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
        wipe();
        bytes_ = std::move(other.bytes_);
        other.bytes_.clear();
    }
    return *this;
}

SecretBytes::~SecretBytes() { wipe(); }

void SecretBytes::wipe() {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

// Unequal lengths return false at once. Equal lengths are compared with CRYPTO_memcmp, whose
// running time does not depend on where the bytes differ.
bool SecretBytes::operator==(const SecretBytes& o) const {
    return bytes_.size() == o.bytes_.size() && CRYPTO_memcmp(bytes_.data(), o.bytes_.data(), bytes_.size()) == 0;
}

// ------------------------------------------------------------------------------ PBKDF2

namespace {

// The SHA-256 block size and the two HMAC pad bytes. The key is XORed with each pad to form the
// inner and outer HMAC keys.
constexpr size_t kShaBlockBytes = 64;
constexpr unsigned char kInnerPad = 0x36, kOuterPad = 0x5c;
// Rounds between progress reports and cancel checks (about a tenth of a second).
constexpr uint32_t kRoundsPerChunk = 1u << 18;

// The 32-byte big-endian digest held in a SHA-256 state.
void stateBytes(const SHA256_CTX& c, unsigned char* out) {
    // Reads the eight state words straight from h without finalising, most significant byte first:
    // a word 0x01020304 becomes bytes 01 02 03 04. This equals the digest only when the last block
    // already held the padding, as the prepared block below does.
    for (int i = 0; i < 8; ++i) {
        const uint32_t v = c.h[i];
        out[4 * i] = static_cast<unsigned char>(v >> 24);
        out[4 * i + 1] = static_cast<unsigned char>(v >> 16);
        out[4 * i + 2] = static_cast<unsigned char>(v >> 8);
        out[4 * i + 3] = static_cast<unsigned char>(v);
    }
}

// Wipes a structure of plain bytes on every exit.
template <typename T>
struct Wiped {
    // Value-initialised, so an array starts as all zero bytes. The destructor cleanses the whole
    // object on every return path, including the early nullopt returns.
    T value{};
    ~Wiped() { OPENSSL_cleanse(&value, sizeof value); }
};

}  // namespace

// Zero iterations give nullopt at once. Otherwise the first HMAC goes through the full SHA-256
// calls and the rest through the prepared-block loop, so iterations = 1 returns U1 without any
// progress report.
std::optional<SecretBytes> pbkdf2Sha256(std::string_view password, std::string_view salt, uint32_t iterations,
                                        const KeyProgress& progress, const CancelCheck& cancel) {
    if (iterations == 0) return std::nullopt;
    // HMAC key: the password, hashed first when longer than a block.
    Wiped<unsigned char[kShaBlockBytes]> key;
    // Passwords longer than 64 bytes are replaced by their 32-byte SHA-256, and shorter ones are
    // copied in. Either way the remaining bytes stay zero from Wiped's initialisation, which forms
    // the HMAC key padding.
    if (password.size() > kShaBlockBytes)
        SHA256(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key.value);
    else
        std::memcpy(key.value, password.data(), password.size());
    // inner and outer each absorb one 64-byte pad block here and are afterwards only copied, so no
    // HMAC rehashes the pads. c is the working copy.
    Wiped<SHA256_CTX> inner, outer, c;
    {
        Wiped<unsigned char[kShaBlockBytes]> pad;
        SHA256_Init(&inner.value);
        for (size_t i = 0; i < kShaBlockBytes; ++i) pad.value[i] = key.value[i] ^ kInnerPad;
        SHA256_Update(&inner.value, pad.value, kShaBlockBytes);
        SHA256_Init(&outer.value);
        for (size_t i = 0; i < kShaBlockBytes; ++i) pad.value[i] = key.value[i] ^ kOuterPad;
        SHA256_Update(&outer.value, pad.value, kShaBlockBytes);
    }
    // U1 = HMAC(P, S || INT(1)).
    Wiped<unsigned char[kShaBlockBytes]> block;  // U_i followed by its SHA-256 padding
    SecretBytes result(kAesKeyBytes);
    static const unsigned char kBlockIndex[4] = {0, 0, 0, 1};
    // The first round hashes the salt plus the big-endian block index 1 with the full Update/Final
    // calls, since the salt may be any length. Its result, U1, seeds result.
    c.value = inner.value;
    SHA256_Update(&c.value, salt.data(), salt.size());
    SHA256_Update(&c.value, kBlockIndex, sizeof kBlockIndex);
    SHA256_Final(block.value, &c.value);
    c.value = outer.value;
    SHA256_Update(&c.value, block.value, SHA256_DIGEST_LENGTH);
    SHA256_Final(block.value, &c.value);
    // One PBKDF2 block is enough, because one SHA-256 output is exactly kAesKeyBytes long.
    std::memcpy(result.data(), block.value, kAesKeyBytes);
    // U_i = HMAC(P, U_{i-1}): each HMAC is two compressions of one prepared block (the
    // 32-byte message after the 64-byte pad, so 96 bytes = 768 bits in the length field).
    constexpr uint32_t kMessageBits = (kShaBlockBytes + SHA256_DIGEST_LENGTH) * 8;
    // Lays out the SHA-256 padding once behind U in bytes 0..31: 0x80 at byte 32, then zeros, then
    // the length 768 = 0x0300 as byte 62 = 0x03 and byte 63 = 0x00.
    std::memset(block.value + SHA256_DIGEST_LENGTH, 0, kShaBlockBytes - SHA256_DIGEST_LENGTH);
    block.value[SHA256_DIGEST_LENGTH] = 0x80;
    block.value[kShaBlockBytes - 2] = static_cast<unsigned char>(kMessageBits >> 8);
    block.value[kShaBlockBytes - 1] = static_cast<unsigned char>(kMessageBits & 0xFF);
    // done counts the HMACs already folded into result; U1 makes it 1.
    uint32_t done = 1;
    while (done < iterations) {
        // Compares the remaining count instead of adding to done, so the sum is formed only when
        // it stays within iterations. With 600000 iterations the chunks end at 262145, 524289 and
        // 600000, giving three progress reports.
        const uint32_t chunkEnd = iterations - done > kRoundsPerChunk ? done + kRoundsPerChunk : iterations;
        for (; done < chunkEnd; ++done) {
            // The saved inner state plus the block gives H(ipad || U), written over bytes 0..31
            // while the padding bytes stay. The same block then serves as the outer hash's second
            // block, since that message is also 96 bytes.
            c.value = inner.value;
            SHA256_Transform(&c.value, block.value);
            stateBytes(c.value, block.value);
            c.value = outer.value;
            SHA256_Transform(&c.value, block.value);
            stateBytes(c.value, block.value);
            // Folds each U_i into result by XOR.
            for (size_t j = 0; j < kAesKeyBytes; ++j) result.data()[j] ^= block.value[j];
        }
        // Progress is reported after each chunk. cancel is asked only while rounds remain, so a
        // finished derivation is never thrown away.
        if (progress) progress(static_cast<double>(done) / iterations);
        if (cancel && done < iterations && cancel()) return std::nullopt;
    }
    return result;
}

// With a SHA-256 step, that step's 32 bytes become the password of the SHA-1 step; otherwise the
// password goes in directly. Progress comes from the SHA-256 step only, then is set to 1 once the
// SHA-1 step ends.
std::optional<SecretBytes> derivePasswordKey(std::string_view password, const Keybag& keybag,
                                             const KeyProgress& progress, const CancelCheck& cancel) {
    SecretBytes first;
    std::string_view sha1Input = password;
    if (keybag.hasSha256Step()) {
        auto k = pbkdf2Sha256(password, keybag.passcodeSalt, keybag.passcodeIterations, progress, cancel);
        if (!k) return std::nullopt;
        first = std::move(*k);
        // sha1Input views first's buffer, which lives until the function returns and is cleansed
        // then.
        sha1Input = first.view();
    }
    // The SHA-1 step is a single libcrypto call with no cancel hook, so this is the last point
    // where the work can stop.
    if (cancel && cancel()) return std::nullopt;
    SecretBytes key(kAesKeyBytes);
    // Lengths and the count are passed as int; iteration counts above INT32_MAX are clamped to
    // INT32_MAX.
    if (PKCS5_PBKDF2_HMAC(sha1Input.data(), static_cast<int>(sha1Input.size()),
                          reinterpret_cast<const unsigned char*>(keybag.salt.data()), static_cast<int>(keybag.salt.size()),
                          static_cast<int>(std::min<uint32_t>(keybag.iterations, INT32_MAX)), EVP_sha1(),
                          static_cast<int>(kAesKeyBytes), key.data()) != 1)
        return std::nullopt;
    if (progress) progress(1.0);
    return key;
}

// ---------------------------------------------------------------------------- key wrap

namespace {

// Owns one cipher context and frees it on every return. ctx is null when allocation failed, and
// each user checks that first.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// One pass of AES key wrap or unwrap; false when libcrypto refuses (for unwrap: the
// integrity check failed).
bool keyWrap(bool wrap, const SecretBytes& kek, const unsigned char* in, int inLength, unsigned char* out,
             int& outLength) {
    // The KEK must be 32 bytes for AES-256 wrap. libcrypto initialises a wrap cipher only with
    // WRAP_ALLOW set, and a non-positive count from Update is treated as refusal. Callers give out
    // room for inLength plus a spare block.
    if (kek.size() != kAesKeyBytes) return false;
    CipherCtx c;
    if (!c.ctx) return false;
    EVP_CIPHER_CTX_set_flags(c.ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    if (EVP_CipherInit_ex(c.ctx, EVP_aes_256_wrap(), nullptr, kek.data(), nullptr, wrap ? 1 : 0) != 1) return false;
    int n = 0, tail = 0;
    if (EVP_CipherUpdate(c.ctx, out, &n, in, inLength) != 1 || n <= 0) return false;
    if (EVP_CipherFinal_ex(c.ctx, out + n, &tail) != 1) return false;
    outLength = n + tail;
    return true;
}

}  // namespace

std::optional<SecretBytes> aesUnwrap(const SecretBytes& kek, std::string_view wrapped) {
    // Only the 40-byte wrapped form of a 32-byte key is accepted. Any result length other than 32
    // counts as failure. The returned copy holds just those 32 bytes, and out is wiped when it
    // leaves scope.
    if (wrapped.size() != kAesKeyBytes + 8) return std::nullopt;
    SecretBytes out(wrapped.size() + kAesBlockBytes);
    int n = 0;
    if (!keyWrap(false, kek, reinterpret_cast<const unsigned char*>(wrapped.data()), static_cast<int>(wrapped.size()),
                 out.data(), n) ||
        n != static_cast<int>(kAesKeyBytes))
        return std::nullopt;
    return SecretBytes(out.data(), kAesKeyBytes);
}

std::string aesWrap(const SecretBytes& kek, const SecretBytes& key) {
    // Wrapping adds 8 bytes, so 32 bytes in give 40 out. The buffer is cut to the count libcrypto
    // reports. Any refusal, including a KEK that is not 32 bytes, throws.
    std::string out(key.size() + 8 + kAesBlockBytes, '\0');
    int n = 0;
    if (!keyWrap(true, kek, key.data(), static_cast<int>(key.size()), reinterpret_cast<unsigned char*>(out.data()), n))
        throw std::runtime_error("AES key wrap failed");
    out.resize(static_cast<size_t>(n));
    return out;
}

// -------------------------------------------------------------------------- file bodies

const char* decryptErrorText(DecryptError e) {
    // The text after the switch is reached only for values outside the enumerators.
    switch (e) {
    case DecryptError::None: return "decrypted";
    case DecryptError::Unreadable: return "the encrypted file cannot be read";
    case DecryptError::NotBlockMultiple: return "the encrypted file's length is not a multiple of 16 bytes";
    case DecryptError::BadPadding: return "the encrypted file does not end in valid padding";
    case DecryptError::Truncated: return "the encrypted file is shorter than its recorded size";
    case DecryptError::WriteFailed: return "the decrypted file could not be written";
    case DecryptError::CipherFailed: return "the cipher failed";
    }
    return "unknown error";
}

DecryptError decryptFile(const fs::path& from, const fs::path& to, const SecretBytes& key,
                         std::optional<uint64_t> size) {
    // Works in 4 MiB chunks. Several checks return before any output file exists: an unreadable
    // size, a length that is not a multiple of 16, a recorded size beyond the file, and an empty
    // file with no recorded size, which cannot hold padding.
    constexpr size_t kChunkBytes = 4u << 20;
    if (key.size() != kAesKeyBytes) return DecryptError::CipherFailed;
    std::error_code ec;
    const uint64_t length = fs::file_size(from, ec);
    if (ec) return DecryptError::Unreadable;
    if (length % kAesBlockBytes != 0) return DecryptError::NotBlockMultiple;
    if (size && *size > length) return DecryptError::Truncated;
    if (!size && length == 0) return DecryptError::BadPadding;
    std::ifstream in(from, std::ios::binary);
    if (!in) return DecryptError::Unreadable;
    fs::path part = to;
    part += ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return DecryptError::WriteFailed;
    // Every failure after the .part file is opened goes through fail, which closes and deletes it
    // so no partial plaintext remains; a removal error is ignored.
    auto fail = [&](DecryptError e) {
        out.close();
        std::error_code ignored;
        fs::remove(part, ignored);
        return e;
    };
    CipherCtx c;
    static const unsigned char kZeroIv[kAesBlockBytes] = {};
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_cbc(), nullptr, key.data(), kZeroIv) != 1)
        return fail(DecryptError::CipherFailed);
    // With padding off, DecryptUpdate emits every whole block it is given and keeps none back.
    // Each chunk, being a multiple of 16, therefore yields the same count, and no Final call is
    // needed.
    EVP_CIPHER_CTX_set_padding(c.ctx, 0);  // padding is judged below, with the recorded size
    std::vector<unsigned char> inBuf(kChunkBytes), outBuf(kChunkBytes + kAesBlockBytes);
    // Holds the last 16 plaintext bytes seen so far, because the padding lives there and outBuf is
    // overwritten by each chunk.
    unsigned char lastBlock[kAesBlockBytes] = {};
    uint64_t written = 0;
    while (written < length) {
        // The last chunk is whatever remains: a 9 MiB file is read as 4, 4 and 1 MiB.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunkBytes, length - written));
        in.read(reinterpret_cast<char*>(inBuf.data()), static_cast<std::streamsize>(want));
        if (static_cast<size_t>(in.gcount()) != want) return fail(DecryptError::Unreadable);
        int n = 0;
        if (EVP_DecryptUpdate(c.ctx, outBuf.data(), &n, inBuf.data(), static_cast<int>(want)) != 1)
            return fail(DecryptError::CipherFailed);
        if (n >= static_cast<int>(kAesBlockBytes)) std::memcpy(lastBlock, outBuf.data() + n - kAesBlockBytes, kAesBlockBytes);
        out.write(reinterpret_cast<const char*>(outBuf.data()), n);
        if (!out) return fail(DecryptError::WriteFailed);
        written += static_cast<uint64_t>(n);
    }
    // keep is the final plaintext length. With a recorded size it is that size, which the earlier
    // check keeps within the file length. Without one, the last byte names a pad length from 1 to
    // 16, and that many trailing bytes must all equal it: a block ending 03 03 03 gives written -
    // 3.
    uint64_t keep = written;
    if (size) {
        keep = *size;
    } else {
        const unsigned pad = lastBlock[kAesBlockBytes - 1];
        bool valid = pad >= 1 && pad <= kAesBlockBytes;
        for (unsigned i = 0; valid && i < pad; ++i) valid = lastBlock[kAesBlockBytes - 1 - i] == pad;
        if (!valid) return fail(DecryptError::BadPadding);
        keep = written - pad;
    }
    // Both buffers held plaintext and are cleansed before they are released.
    OPENSSL_cleanse(outBuf.data(), outBuf.size());
    OPENSSL_cleanse(lastBlock, sizeof lastBlock);
    out.close();
    if (!out) return fail(DecryptError::WriteFailed);
    // Trimming on disk drops the padding, or anything past the recorded size. Only after that does
    // the rename make the file appear at to.
    fs::resize_file(part, keep, ec);
    if (ec) return fail(DecryptError::WriteFailed);
    fs::rename(part, to, ec);
    if (ec) return fail(DecryptError::WriteFailed);
    return DecryptError::None;
}

// PKCS#7 always adds 1 to 16 bytes, so plain.size() + 16 is enough room: 20 bytes give 32, and 16
// bytes give 32 with a whole block of padding.
std::string encryptBytes(const SecretBytes& key, std::string_view plain) {
    CipherCtx c;
    static const unsigned char kZeroIv[kAesBlockBytes] = {};
    std::string out(plain.size() + kAesBlockBytes, '\0');
    int n = 0, tail = 0;
    if (!c.ctx || key.size() != kAesKeyBytes ||
        EVP_EncryptInit_ex(c.ctx, EVP_aes_256_cbc(), nullptr, key.data(), kZeroIv) != 1 ||
        EVP_EncryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                          reinterpret_cast<const unsigned char*>(plain.data()), static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail) != 1)
        throw std::runtime_error("AES-256-CBC encryption failed");
    out.resize(static_cast<size_t>(n + tail));
    return out;
}

// Zero bytes returns an empty value without calling libcrypto; a RAND_bytes failure throws.
SecretBytes randomBytes(size_t n) {
    SecretBytes out(n);
    if (n && RAND_bytes(out.data(), static_cast<int>(n)) != 1) throw std::runtime_error("no random bytes");
    return out;
}

// Each byte becomes two lowercase digits, high nibble first: 0xA7 gives a7.
std::string toHex(std::string_view bytes) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (char ch : bytes) {
        const unsigned char b = static_cast<unsigned char>(ch);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

// Accepts either case. An empty input gives an empty string, and "0aFF" gives bytes 0x0A 0xFF.
std::optional<std::string> fromHex(std::string_view hex) {
    if (hex.size() % 2) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

}  // namespace quillmar::backup
