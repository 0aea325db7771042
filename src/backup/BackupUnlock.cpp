/*
 * Turns a backup password, or a saved key file, into the unwrapped class keys of the backup's
 * keybag, and keeps unlocked keys in a process-wide cache. unlockBackup and unlockWithKeyFile both
 * load the keybag through keybagOf and pass a 32-byte password key to unlockKeybag, which builds
 * the BackupKeys. They differ only in whether that key is derived from the password or read as
 * hex. saveKeyFile writes the format that unlockWithKeyFile reads back. The cache maps a
 * normalised folder path to shared keys under cacheMutex, and forgetting it also drops the
 * manifest plaintexts.
 */
#include "backup/BackupUnlock.h"
#include "backup/ManifestPlaintext.h"

#include <openssl/crypto.h>

#include <fstream>
#include <mutex>
#include <system_error>

#include "backup/BackupProperties.h"
#include "backup/Keybag.h"

namespace fs = std::filesystem;

namespace quillmar::backup {

namespace {

// A key file is three lines: this exact magic, then the keybag UUID, then the password key, each
// after its prefix and in hex.
constexpr const char* kKeyFileMagic = "quillmar-backup-key 1";
constexpr const char* kKeyFileUuid = "keybag ";
constexpr const char* kKeyFileKey = "key ";
constexpr uintmax_t kMaxKeyFileBytes = 4096;
// Stored keys: protection class (4 bytes, little-endian) then the wrapped key.
constexpr size_t kStoredClassBytes = 4;

// Builds a result holding only a status and an optional problem text, with no keys.
UnlockResult failure(UnlockStatus s, std::string problem = {}) {
    UnlockResult r;
    r.status = s;
    r.problem = std::move(problem);
    return r;
}

// The keybag of a backup folder, or the reason there is none.
std::optional<Keybag> keybagOf(const fs::path& folder, UnlockResult& why) {
    // The checks run in this order, so an unreadable manifest is reported before a missing
    // encryption flag, and both before keybag damage.
    const ManifestValues m = ReadManifestPlist(folder);
    if (!m.readable) {
        why = failure(UnlockStatus::NoManifest);
        return std::nullopt;
    }
    if (!m.isEncrypted) {
        why = failure(UnlockStatus::NotEncrypted);
        return std::nullopt;
    }
    if (m.keybag.empty()) {
        why = failure(UnlockStatus::DamagedKeybag, "Manifest.plist holds no BackupKeyBag");
        return std::nullopt;
    }
    KeybagParse parsed = parseKeybag(m.keybag);
    if (!parsed.ok) {
        why = failure(UnlockStatus::DamagedKeybag, parsed.problem);
        return std::nullopt;
    }
    return std::move(parsed.keybag);
}

std::string cacheKey(const fs::path& folder) {
    std::error_code ec;
    // Different spellings of one folder share a cache entry. The path is made absolute and weakly
    // canonical, falling back to the path as given on error, and trailing separators are dropped,
    // keeping a lone root separator.
    fs::path canonical = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    std::string key = (ec ? folder : canonical).string();
    while (key.size() > 1 && (key.back() == '/' || key.back() == '\\')) key.pop_back();
    return key;
}

// cacheMutex guards every access to the map returned by cache(), which is created on first use.
std::mutex cacheMutex;
std::map<std::string, std::shared_ptr<const BackupKeys>>& cache() {
    static std::map<std::string, std::shared_ptr<const BackupKeys>> keys;
    return keys;
}

}  // namespace

const char* unlockStatusText(UnlockStatus s) {
    switch (s) {
    case UnlockStatus::Unlocked: return "The backup is unlocked.";
    case UnlockStatus::NotEncrypted: return "The backup is not encrypted.";
    case UnlockStatus::NoManifest: return "The backup has no readable Manifest.plist.";
    case UnlockStatus::DamagedKeybag: return "The backup's keybag is damaged.";
    case UnlockStatus::EmptyPassword: return "No password was given.";
    case UnlockStatus::WrongPassword: return "The password is wrong.";
    case UnlockStatus::Cancelled: return "Unlocking was cancelled.";
    case UnlockStatus::KeyFileUnreadable: return "The key file cannot be read.";
    case UnlockStatus::KeyFileMismatch: return "The key file does not unlock this backup.";
    case UnlockStatus::KeyFileWriteFailed: return "The key file could not be written.";
    }
    return "Unknown unlock status.";
}

std::optional<SecretBytes> BackupKeys::unwrapStoredKey(std::string_view stored,
                                                       std::optional<uint32_t> protectionClass) const {
    // The first four bytes are the class, little-endian: 03 00 00 00 gives class 3. A
    // protectionClass argument overrides it. A wrong length, a class with no unlocked key or a
    // failed unwrap gives nullopt.
    if (stored.size() != kStoredClassBytes + kWrappedKeyBytes) return std::nullopt;
    uint32_t cls = 0;
    for (size_t i = 0; i < kStoredClassBytes; ++i)
        cls |= uint32_t{static_cast<unsigned char>(stored[i])} << (8 * i);
    const auto it = classKeys.find(protectionClass.value_or(cls));
    if (it == classKeys.end()) return std::nullopt;
    return aesUnwrap(it->second, stored.substr(kStoredClassBytes));
}

UnlockResult unlockKeybag(const Keybag& keybag, SecretBytes passwordKey) {
    auto keys = std::make_shared<BackupKeys>();
    keys->keybagUuid = keybag.uuid;
    // Every class key wrapped with the password is tried. None tried means a damaged keybag and
    // none opened means a wrong password; a partial success is also reported as damage, never as a
    // partial unlock.
    size_t tried = 0, opened = 0;
    for (const ClassKey& k : keybag.classKeys) {
        if (!(k.wrap & kWrapPasscode) || k.wrappedKey.empty()) continue;  // device-only classes stay locked
        ++tried;
        if (auto key = aesUnwrap(passwordKey, k.wrappedKey)) {
            keys->classKeys[k.protectionClass] = std::move(*key);
            ++opened;
        }
    }
    if (tried == 0) return failure(UnlockStatus::DamagedKeybag, "keybag has no class key wrapped with the password");
    if (opened == 0) return failure(UnlockStatus::WrongPassword);
    if (opened < tried)
        return failure(UnlockStatus::DamagedKeybag,
                       std::to_string(tried - opened) + " of " + std::to_string(tried) + " class keys do not unwrap");
    // The password key moves into the result only on success. On every failure above, it is wiped
    // when the parameter is destroyed.
    keys->passwordKey = std::move(passwordKey);
    UnlockResult r;
    r.status = UnlockStatus::Unlocked;
    r.keys = std::move(keys);
    return r;
}

UnlockResult unlockBackup(const fs::path& folder, std::string_view password, const KeyProgress& progress,
                          const CancelCheck& cancel) {
    UnlockResult why;
    const std::optional<Keybag> keybag = keybagOf(folder, why);
    if (!keybag) return why;
    // The password is checked after the keybag, so an unencrypted or damaged backup is reported
    // first. A nullopt from derivePasswordKey is reported as Cancelled.
    if (password.empty()) return failure(UnlockStatus::EmptyPassword);
    std::optional<SecretBytes> key = derivePasswordKey(password, *keybag, progress, cancel);
    if (!key) return failure(UnlockStatus::Cancelled);
    return unlockKeybag(*keybag, std::move(*key));
}

bool saveKeyFile(const fs::path& file, const BackupKeys& keys) {
    std::error_code ec;
    {
        // The file is created empty and limited to owner read and write before anything is
        // written, so the key goes only into an already restricted file.
        std::ofstream create(file, std::ios::binary | std::ios::trunc);  // empty: nothing to leak yet
        if (!create) return false;
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    if (ec) return false;
    std::string text = std::string(kKeyFileMagic) + "\n" + kKeyFileUuid + toHex(keys.keybagUuid) + "\n" +
                       kKeyFileKey + toHex(keys.passwordKey.view()) + "\n";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    // The text held the key in hex and is cleansed once written. Success is read from the stream
    // after close, so a failed flush counts as failure.
    OPENSSL_cleanse(text.data(), text.size());
    out.close();
    return static_cast<bool>(out);
}

UnlockResult unlockWithKeyFile(const fs::path& folder, const fs::path& keyFile) {
    UnlockResult why;
    const std::optional<Keybag> keybag = keybagOf(folder, why);
    if (!keybag) return why;
    std::optional<std::string> text = ReadSmallFile(keyFile, kMaxKeyFileBytes);
    if (!text) return failure(UnlockStatus::KeyFileUnreadable);
    // Lines are read as views of the one buffer, which is wiped at the end.
    std::string_view rest(*text);
    // Each call returns the next line without a trailing carriage return, so CRLF files read the
    // same. Past the end it returns empty lines.
    auto nextLine = [&rest]() {
        const size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    };
    const std::string_view magic = nextLine(), uuidLine = nextLine(), keyLine = nextLine();
    auto valueOf = [](std::string_view line, std::string_view prefix) -> std::optional<std::string> {
        if (line.substr(0, prefix.size()) != prefix) return std::nullopt;
        return fromHex(line.substr(prefix.size()));
    };
    std::optional<std::string> uuid = valueOf(uuidLine, kKeyFileUuid);
    std::optional<std::string> key = valueOf(keyLine, kKeyFileKey);
    // The key must decode to exactly 32 bytes. The file buffer is cleansed on both outcomes, and
    // the decoded key as soon as it is copied or rejected.
    const bool wellFormed = magic == kKeyFileMagic && uuid && key && key->size() == kAesKeyBytes;
    OPENSSL_cleanse(text->data(), text->size());
    if (!wellFormed) {
        if (key) OPENSSL_cleanse(key->data(), key->size());
        return failure(UnlockStatus::KeyFileUnreadable);
    }
    SecretBytes passwordKey(key->data(), key->size());
    OPENSSL_cleanse(key->data(), key->size());
    // A key file for another keybag fails on the UUID before any unwrap is tried. A key that
    // unwraps nothing is reported as a mismatch rather than a wrong password.
    if (*uuid != keybag->uuid) return failure(UnlockStatus::KeyFileMismatch);
    UnlockResult r = unlockKeybag(*keybag, std::move(passwordKey));
    if (r.status == UnlockStatus::WrongPassword) r.status = UnlockStatus::KeyFileMismatch;
    return r;
}

void rememberBackupKeys(const fs::path& folder, std::shared_ptr<const BackupKeys> keys) {
    std::lock_guard lock(cacheMutex);
    // Replaces any keys stored earlier for the same folder.
    cache()[cacheKey(folder)] = std::move(keys);
}

std::shared_ptr<const BackupKeys> rememberedBackupKeys(const fs::path& folder) {
    std::lock_guard lock(cacheMutex);
    const auto it = cache().find(cacheKey(folder));
    // nullptr when nothing is remembered for the folder.
    return it == cache().end() ? nullptr : it->second;
}

void forgetBackupKeys() {
    {
        // The cache lock is released before the manifest plaintexts are dropped, so that call
        // never runs under cacheMutex.
        std::lock_guard lock(cacheMutex);
        cache().clear();
    }
    forgetManifestPlaintexts();  // no key left to read them with
}

}  // namespace quillmar::backup
