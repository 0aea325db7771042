/*
 * Builds the backup list from folders below a set of roots. Each candidate's Info.plist supplies
 * its row, and the model name comes from the text of devconf.xml. It also tests a folder picked by
 * the user for backup markers, sums folder sizes and formats them. It also settles the folder for
 * new backups at start-up, choosing a default by free space when the configured one cannot be
 * used. Setting changes go through SetBackupPath.
 */
#include "backup/Discovery.h"

#include "backup/Plist.h"
#include "platform/Paths.h"
#include "platform/UserSettings.h"

#include <algorithm>
#include <any>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>

namespace quillmar::backup {

namespace {

// Empty text when the time cannot be converted to local time.
std::string LocalDateText(int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
#if defined(_WIN32)
    if (localtime_s(&tm, &tt) != 0) return {};
#else
    if (!localtime_r(&tt, &tm)) return {};
#endif
    char buf[64];
    // tm_year counts from 1900 and tm_mon from 0, hence the +1900 and +1.
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

}  // namespace

std::string LookUpDeviceModel(std::string_view devconfText, std::string_view productType) {
    if (productType.empty()) return {};
    // Quoted, so that "iPhone1,1" never matches inside another type's text.
    const std::string quoted = "\"" + std::string(productType) + "\"";
    const size_t at = devconfText.find(quoted);
    if (at == std::string_view::npos) return {};
    // The search starts after the quoted type, so `<m id="X1,2" value="Model Name"/>` gives "Model
    // Name". A matching element without value= takes the next element's value.
    const size_t value = devconfText.find("value=", at + quoted.size());
    if (value == std::string_view::npos) return {};
    const size_t open = devconfText.find('"', value);
    if (open == std::string_view::npos) return {};
    const size_t close = devconfText.find('"', open + 1);
    if (close == std::string_view::npos) return {};
    return std::string(devconfText.substr(open + 1, close - open - 1));
}

std::optional<BackupListEntry> ReadBackupEntry(const fs::path& folder, std::string_view devconfText) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    const auto bytes = ReadSmallFile(folder / "Info.plist");
    if (!bytes) return std::nullopt;
    // Only the text before the first NUL byte is tested, so a file of zero bytes is treated as
    // empty.
    if (std::string_view(*bytes).substr(0, bytes->find('\0')).empty()) return std::nullopt;
    const InfoValues v = ParseInfoPlist(*bytes);
    BackupListEntry e;
    e.path = folder;
    e.encrypted = IsEncryptedBackup(folder);
    e.deviceName = v.deviceName;
    e.lastBackup = v.lastBackup;
    e.dateText = v.lastBackup != 0 ? LocalDateText(v.lastBackup) : std::string();
    e.systemVersion = v.systemVersion;
    e.productType = v.productType;
    if (!v.productType.empty()) {
        e.deviceModel = LookUpDeviceModel(devconfText, v.productType);
        // An unknown type shows as the product type itself.
        if (e.deviceModel.empty()) e.deviceModel = v.productType;
    }
    return e;
}

std::vector<fs::path> BackupRoots(const fs::path& backupFolder, const fs::path& programFolder,
                                  const fs::path& appDataFolder) {
    std::vector<fs::path> roots;
    if (!backupFolder.empty()) roots.push_back(backupFolder);
    const fs::path beside = programFolder / "backup";
    // Only the path text is compared, so the same folder written another way is scanned twice;
    // with an empty backup folder the beside folder is always added.
    if (beside.native() != backupFolder.native()) roots.push_back(beside);
    // Someone else's folder: scanned when it is there, never created.
    roots.push_back(ItunesBackupFolder(appDataFolder));
    return roots;
}

std::vector<fs::path> ScanBackupRoot(const fs::path& root) {
    std::vector<fs::path> out;
    std::error_code ec;
    // Folders that cannot be read are skipped; a root that cannot be opened yields an empty list.
    for (fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code e2;
        if (it->is_directory(e2)) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<BackupListEntry> ListBackups(const std::vector<fs::path>& roots, std::string_view devconfText) {
    std::vector<BackupListEntry> out;
    for (const fs::path& root : roots) {
        for (const fs::path& folder : ScanBackupRoot(root)) {
            if (auto e = ReadBackupEntry(folder, devconfText)) out.push_back(std::move(*e));
        }
    }
    return out;
}

fs::path DevconfPath() { return quillmar::platform::skinDir() / "devconf.xml"; }

std::string ReadDevconf() { return ReadSmallFile(DevconfPath()).value_or(std::string()); }

uint64_t MeasureFolderSize(const fs::path& folder, const std::function<bool()>& stop) {
    uint64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // An iteration error ends the walk and the sum so far is returned; stop() is polled before
    // each entry.
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (stop && stop()) break;
        std::error_code e2;
        // is_regular_file follows links, so the is_symlink test is what keeps linked files out;
        // folder links are not entered because the follow option is not set.
        if (it->is_regular_file(e2) && !it->is_symlink(e2)) {
            const auto size = it->file_size(e2);
            if (!e2) total += size;
        }
    }
    return total;
}

std::string FormatByteSize(uint64_t n) {
    static const char* const kUnits[] = {"B", "K", "M", "G"};
    int unit = 0;
    while (n >= 1024 && unit < 3) {
        // Each step rounds up: 1025 gives "2 K", 1023 stays "1023 B", and 5 TiB stops at the third
        // division as "5120 G".
        n = n / 1024 + (n % 1024 != 0 ? 1 : 0);
        ++unit;
    }
    return std::to_string(n) + " " + kUnits[unit];
}

std::optional<fs::path> ProbeBackupFolder(const fs::path& folder) {
    const auto holdsMarker = [](const fs::path& dir) {
        std::error_code ec;
        for (const char* marker : kBackupMarkers)
            if (fs::exists(dir / fs::path(marker), ec)) return true;
        return false;
    };
    std::error_code ec;
    if (folder.empty() || !fs::is_directory(folder, ec)) return std::nullopt;
    if (holdsMarker(folder)) return folder;
    // Only one level down is searched, in name order from ScanBackupRoot.
    for (const fs::path& sub : ScanBackupRoot(folder))
        if (holdsMarker(sub)) return sub;
    return std::nullopt;
}

fs::path ChooseDefaultBackupFolder(const std::vector<VolumeSpace>& volumes) {
    const VolumeSpace* best = nullptr;
    for (const VolumeSpace& v : volumes) {
        // Shifting by 20 compares whole MiB, and strict > keeps the earlier volume on a tie: 1.2
        // MiB and 1.9 MiB both count as 1.
        if (!best || (v.available >> 20) > (best->available >> 20)) best = &v;
    }
    return best ? best->root / "IphoneBackups" : fs::path();
}

fs::path PickDefaultBackupFolder() {
    const fs::path chosen = ChooseDefaultBackupFolder(ListVolumes());
    if (!chosen.empty()) SetBackupPath(chosen);
    return chosen;
}

bool CreateDirectoryTree(const fs::path& path) { return quillmar::platform::ensureDir(path); }

BackupFolderState SettleBackupFolder(const fs::path& programFolder) {
    BackupFolderState st;
    const fs::path configured = GetBackupPath();
    std::error_code ec;
    if (configured.empty()) {
        st.folder = PickDefaultBackupFolder();
    } else if (fs::is_directory(configured, ec) || CreateDirectoryTree(configured)) {
        st.folder = configured;
    } else {
        st.previous = configured;
        st.folder = PickDefaultBackupFolder();
        // changed is set even when no default could be found; the fallback below then supplies the
        // folder.
        st.changed = true;
    }
    if (st.folder.empty()) {
        // The fallback is stored but not created here.
        st.folder = programFolder / "backup";
        SetBackupPath(st.folder);
    }
    return st;
}

fs::path ItunesBackupFolder(const fs::path& appDataFolder) {
    return appDataFolder / "Apple Computer" / "MobileSync" / "Backup";
}

}  // namespace quillmar::backup
