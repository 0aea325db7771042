#pragma once
// Unlocking an encrypted backup: from a password (seconds of key derivation, with
// progress and cancel) or from a key file saved earlier, to the class keys that unwrap
// every file key. Unlocked keys are kept for the rest of the run, by backup folder, so
// that the user gives the password once per backup; the file index finds them there.
//
//   UnlockResult r = unlockBackup(folder, password, onProgress, isCancelled);
//   if (r.status == UnlockStatus::WrongPassword) ... ask again
//   if (r.ok()) { rememberBackupKeys(folder, r.keys); saveKeyFile(keyFile, *r.keys); }
//   CFileListDB index; index.Open(folder);   // decrypts on the way
//
// A wrong password and a damaged keybag are told apart: with a wrong password no class
// key passes the unwrap's integrity check; a keybag that cannot be parsed, or whose class
// keys pass only in part, is damaged. Passwords and keys are never logged or printed.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backup/BackupCrypto.h"

namespace quillmar::backup {

struct Keybag;

enum class UnlockStatus {
    Unlocked,
    NotEncrypted,      // Manifest.plist does not say the backup is encrypted
    NoManifest,        // no readable Manifest.plist
    DamagedKeybag,     // missing, unparsable, or only partly unlockable
    EmptyPassword,     // no password given
    WrongPassword,     // no class key passes the integrity check
    Cancelled,
    KeyFileUnreadable, // missing or not a key file
    KeyFileMismatch,   // a key file of another backup (or of a password since changed)
    KeyFileWriteFailed,
};
// A short English sentence for the status.
const char* unlockStatusText(UnlockStatus s);

// The unwrapped keys of one backup.
class BackupKeys {
public:
    std::string keybagUuid;             // raw 16 bytes
    SecretBytes passwordKey;            // what a key file holds
    std::map<uint32_t, SecretBytes> classKeys;  // by protection class

    // A key stored as the backup stores file and manifest keys: the protection class in
    // 4 little-endian bytes, then the 40-byte wrapped key. `protectionClass` given: it
    // names the class instead of the first 4 bytes. nullopt: no such class key, wrong
    // length, or the integrity check failed.
    std::optional<SecretBytes> unwrapStoredKey(std::string_view stored,
                                               std::optional<uint32_t> protectionClass = std::nullopt) const;
};

struct UnlockResult {
    UnlockStatus status = UnlockStatus::NoManifest;
    std::string problem;  // detail for damage (what is wrong with the keybag), else empty
    std::shared_ptr<const BackupKeys> keys;
    bool ok() const { return status == UnlockStatus::Unlocked; }
};

// The class keys of a parsed keybag with a derived password key.
UnlockResult unlockKeybag(const Keybag& keybag, SecretBytes passwordKey);

// Reads Manifest.plist of the folder, parses its keybag, derives the key from the
// password and unwraps the class keys. Progress runs from 0 to 1 over the derivation.
UnlockResult unlockBackup(const std::filesystem::path& folder, std::string_view password,
                          const KeyProgress& progress = {}, const CancelCheck& cancel = {});

// A key file: the text "quillmar-backup-key 1", the keybag's UUID and the derived key in
// hex, one per line. Written with mode 0600 (created empty and restricted before the key
// is written).
bool saveKeyFile(const std::filesystem::path& file, const BackupKeys& keys);
UnlockResult unlockWithKeyFile(const std::filesystem::path& folder, const std::filesystem::path& keyFile);

// The run's keys by backup folder (compared after making the path canonical). Safe from
// any thread.
void rememberBackupKeys(const std::filesystem::path& folder, std::shared_ptr<const BackupKeys> keys);
std::shared_ptr<const BackupKeys> rememberedBackupKeys(const std::filesystem::path& folder);
void forgetBackupKeys();

}  // namespace quillmar::backup
