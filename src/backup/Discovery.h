#pragma once
// Finding backups on this computer: the rows of the backup list (read from each
// backup's Info.plist, with the model name looked up in devconf.xml), the test of a
// folder picked by the user, folder sizes, and the folder that receives new device
// backups ("BackupPath" in the user settings).
//
// Roots of the backup list, in scan order: the backup folder, the "backup" folder beside
// the program (unless it is the same text), and "<application data>/Apple Computer/
// MobileSync/Backup". Every direct subfolder of a root is one candidate backup; a
// candidate without a readable, non-empty Info.plist is left out.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backup/BackupProperties.h"

namespace quillmar::backup {

namespace fs = std::filesystem;

// One row of the backup list.
struct BackupListEntry {
    fs::path path;             // the backup's folder
    std::string deviceName;    // UTF-8
    int64_t lastBackup = 0;    // seconds since 1970 (UTC); 0 when Info.plist has no date
    std::string dateText;      // local "%d-%02d-%02d %02d:%02d:%02d", empty without a date
    std::string systemVersion; // "Product Version"
    std::string productType;   // "Product Type", e.g. iPhone10,3
    std::string deviceModel;   // model name from devconf.xml, else the product type
    bool encrypted = false;    // Manifest.plist says the backup is encrypted
};

// The model of a product type in the text of devconf.xml: at the first occurrence of the
// quoted product type, the next value="..." attribute. Empty when the type is absent.
std::string LookUpDeviceModel(std::string_view devconfText, std::string_view productType);

// Reads one candidate folder; nullopt when it is no listable backup (missing folder,
// missing, unreadable or empty Info.plist). `devconfText` empty: the model stays the
// product type.
std::optional<BackupListEntry> ReadBackupEntry(const fs::path& folder, std::string_view devconfText);

// The three roots (see above), as folders to scan; nothing is created.
std::vector<fs::path> BackupRoots(const fs::path& backupFolder, const fs::path& programFolder,
                                  const fs::path& appDataFolder);
// Direct subfolders of a root in name order; a missing root yields nothing.
std::vector<fs::path> ScanBackupRoot(const fs::path& root);
// Every listable backup under the roots, in root then name order.
std::vector<BackupListEntry> ListBackups(const std::vector<fs::path>& roots, std::string_view devconfText);

// devconf.xml beside the program (skin folder); empty text when it cannot be read.
std::string ReadDevconf();
fs::path DevconfPath();

// Sum of the sizes of every file below the folder (symbolic links are not followed;
// unreadable parts count 0). `stop` is polled between entries.
uint64_t MeasureFolderSize(const fs::path& folder, const std::function<bool()>& stop = {});
// "1023 B", "2 K", "1 G", "5120 G": divided by 1024, rounding up, at most three times.
std::string FormatByteSize(uint64_t n);

// Markers of an analysable folder, tested in this order.
inline constexpr const char* kBackupMarkers[] = {"Manifest.db", "Manifest.mbdb", "mmsetting.archive",
                                                 "DB/WCDB_Contact.sqlite"};
// The folder itself when it holds a marker, else its first subfolder (name order) that
// does; nullopt when neither.
std::optional<fs::path> ProbeBackupFolder(const fs::path& folder);

// Candidate roots for new backups with the space available to the user, in preference
// order (the home folder first, then writable mounted file systems).
struct VolumeSpace {
    fs::path root;
    uint64_t available = 0;
};
std::vector<VolumeSpace> ListVolumes();
// The candidate with the most free space in whole MiB (the earlier one on a tie) +
// "IphoneBackups"; empty when no candidate answers.
fs::path ChooseDefaultBackupFolder(const std::vector<VolumeSpace>& volumes);
// Chooses the default over ListVolumes() and stores it as BackupPath. Returns the folder
// (empty, and nothing stored, when no volume answers).
fs::path PickDefaultBackupFolder();

// Creates every missing folder along the path; true when the folder exists afterwards.
bool CreateDirectoryTree(const fs::path& path);

// The backup folder at start-up. `changed` is set when a configured folder could not be
// created and was replaced (the caller shows the notice with `previous` and `folder`).
struct BackupFolderState {
    fs::path folder;
    fs::path previous;
    bool changed = false;
};
BackupFolderState SettleBackupFolder(const fs::path& programFolder);

// "<application data>/Apple Computer/MobileSync/Backup".
fs::path ItunesBackupFolder(const fs::path& appDataFolder);

}  // namespace quillmar::backup
