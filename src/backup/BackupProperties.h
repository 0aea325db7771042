#pragma once
// The two property lists at the top of a backup folder, read in one place:
//  - Info.plist: the device's name, model and system, and the backup's date;
//  - Manifest.plist: whether the backup is encrypted, its keybag and the key of its
//    encrypted Manifest.db.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar::backup {

// The values of an Info.plist. XML lists are read by plain text search from the first
// occurrence of each key (so a list that does not parse still gives what it holds);
// binary lists ("bplist00") are decoded.
struct InfoValues {
    std::string deviceName, displayName, lastBackupText, systemVersion, productType;
    int64_t lastBackup = 0;  // parsed from the date, 0 when absent or malformed
};
InfoValues ParseInfoPlist(std::string_view bytes);

// Info.plist and Manifest.plist are kilobytes; anything far larger is not one of them.
inline constexpr uintmax_t kMaxBackupPlistBytes = 32u << 20;

// The whole file; nullopt when it cannot be opened or read, or is larger than `limit`.
std::optional<std::string> ReadSmallFile(const std::filesystem::path& file, uintmax_t limit = kMaxBackupPlistBytes);

// "<folder>/Info.plist"; nullopt when it is missing, unreadable or too large.
std::optional<InfoValues> ReadInfoPlist(const std::filesystem::path& folder);

// The encryption values of Manifest.plist.
struct ManifestValues {
    bool readable = false;     // the file exists and decoded as a dictionary
    bool isEncrypted = false;  // "IsEncrypted"
    std::string keybag;        // "BackupKeyBag" bytes
    std::string manifestKey;   // "ManifestKey": protection class (4 bytes, little-endian) + wrapped key
};
ManifestValues ReadManifestPlist(const std::filesystem::path& folder);

// True when Manifest.plist says the backup is encrypted.
bool IsEncryptedBackup(const std::filesystem::path& folder);

}  // namespace quillmar::backup
