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

// Info.plist and devconf.xml are kilobytes; anything far larger is not one of them.
constexpr uintmax_t kMaxSmallFile = 32u << 20;

// Whole file as bytes; nullopt when it cannot be opened or read, or is too large.
std::optional<std::string> ReadWhole(const fs::path& file) {
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec || size > kMaxSmallFile) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

// The text between `open` and `close` after the first occurrence of `key`.
std::string ValueAfter(std::string_view text, std::string_view key, std::string_view open, std::string_view close) {
    const size_t k = text.find(key);
    if (k == std::string_view::npos) return {};
    const size_t o = text.find(open, k + key.size());
    if (o == std::string_view::npos) return {};
    const size_t start = o + open.size();
    const size_t c = text.find(close, start);
    if (c == std::string_view::npos) return {};
    return std::string(text.substr(start, c - start));
}

// Replaces the five XML entities that may appear in a <string> value.
std::string DecodeEntities(std::string s) {
    static const std::pair<const char*, const char*> kEntities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : kEntities) {
        for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
            s.replace(at, std::char_traits<char>::length(from), to);
    }
    return s;
}

int64_t ParseUtcDate(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%dZ", &y, &mo, &d, &h, &mi, &s) != 6) return 0;
    try {
        Plist::Date date;
        date.set(y, mo, d, h, mi, s);
        return date.timeAsEpoch();
    } catch (const Plist::Error&) {
        return 0;
    }
}

std::string LocalDateText(int64_t t) {
    const std::time_t tt = static_cast<std::time_t>(t);
    std::tm tm{};
#if defined(_WIN32)
    if (localtime_s(&tm, &tt) != 0) return {};
#else
    if (!localtime_r(&tt, &tm)) return {};
#endif
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string StringOf(const Plist::Dictionary& d, const char* key) {
    const auto it = d.find(key);
    if (it == d.end()) return {};
    if (const auto* s = std::any_cast<std::string>(&it->second)) return *s;
    return {};
}

InfoValues FromBinary(std::string_view bytes) {
    InfoValues v;
    Plist::Dictionary d;
    try {
        Plist::readBuffer(bytes.data(), static_cast<int64_t>(bytes.size()), d);
    } catch (const Plist::Error&) {
        return v;
    } catch (const std::bad_any_cast&) {
        return v;
    }
    v.deviceName = StringOf(d, "Device Name");
    v.systemVersion = StringOf(d, "Product Version");
    v.productType = StringOf(d, "Product Type");
    if (const auto it = d.find("Last Backup Date"); it != d.end()) {
        if (const auto* date = std::any_cast<Plist::Date>(&it->second)) v.lastBackup = date->timeAsEpoch();
    }
    return v;
}

}  // namespace

InfoValues ParseInfoPlist(std::string_view bytes) {
    if (bytes.substr(0, 8) == "bplist00") return FromBinary(bytes);
    // The text ends at the first zero byte.
    const std::string_view text = bytes.substr(0, bytes.find('\0'));
    InfoValues v;
    v.deviceName = DecodeEntities(ValueAfter(text, "<key>Device Name</key>", "<string>", "</string>"));
    v.lastBackupText = ValueAfter(text, "<key>Last Backup Date</key>", "<date>", "</date>");
    v.systemVersion = DecodeEntities(ValueAfter(text, "<key>Product Version</key>", "<string>", "</string>"));
    v.productType = DecodeEntities(ValueAfter(text, "<key>Product Type</key>", "<string>", "</string>"));
    v.lastBackup = ParseUtcDate(v.lastBackupText);
    return v;
}

std::string LookUpDeviceModel(std::string_view devconfText, std::string_view productType) {
    if (productType.empty()) return {};
    // Quoted, so that "iPhone1,1" never matches inside another type's text.
    const std::string quoted = "\"" + std::string(productType) + "\"";
    const size_t at = devconfText.find(quoted);
    if (at == std::string_view::npos) return {};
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
    const auto bytes = ReadWhole(folder / "Info.plist");
    if (!bytes) return std::nullopt;
    if (std::string_view(*bytes).substr(0, bytes->find('\0')).empty()) return std::nullopt;
    const InfoValues v = ParseInfoPlist(*bytes);
    BackupListEntry e;
    e.path = folder;
    e.deviceName = v.deviceName;
    e.lastBackup = v.lastBackup;
    e.dateText = v.lastBackup != 0 ? LocalDateText(v.lastBackup) : std::string();
    e.systemVersion = v.systemVersion;
    e.productType = v.productType;
    if (!v.productType.empty()) {
        e.deviceModel = LookUpDeviceModel(devconfText, v.productType);
        if (e.deviceModel.empty()) e.deviceModel = v.productType;
    }
    return e;
}

std::vector<fs::path> BackupRoots(const fs::path& backupFolder, const fs::path& programFolder,
                                  const fs::path& appDataFolder) {
    std::vector<fs::path> roots;
    if (!backupFolder.empty()) roots.push_back(backupFolder);
    const fs::path beside = programFolder / "backup";
    if (beside.native() != backupFolder.native()) roots.push_back(beside);
    const fs::path itunes = ItunesBackupFolder(appDataFolder);
    std::error_code ec;
    fs::create_directories(itunes, ec);
    roots.push_back(itunes);
    return roots;
}

std::vector<fs::path> ScanBackupRoot(const fs::path& root) {
    std::vector<fs::path> out;
    std::error_code ec;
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

std::string ReadDevconf() { return ReadWhole(DevconfPath()).value_or(std::string()); }

uint64_t MeasureFolderSize(const fs::path& folder, const std::function<bool()>& stop) {
    uint64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        if (stop && stop()) break;
        std::error_code e2;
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
    for (const fs::path& sub : ScanBackupRoot(folder))
        if (holdsMarker(sub)) return sub;
    return std::nullopt;
}

fs::path ChooseDefaultBackupFolder(const std::vector<VolumeSpace>& volumes) {
    const VolumeSpace* best = nullptr;
    for (const VolumeSpace& v : volumes) {
        if (!best || (v.available >> 20) > (best->available >> 20)) best = &v;
    }
    return best ? best->root / "IphoneBackups" : fs::path();
}

fs::path PickDefaultBackupFolder() {
    const fs::path chosen = ChooseDefaultBackupFolder(ListVolumes());
    if (!chosen.empty()) SetBackupPath(chosen);
    return chosen;
}

bool CreateDirectoryTree(const fs::path& path) {
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(path, ec);
    return fs::is_directory(path, ec);
}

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
        st.changed = true;
    }
    if (st.folder.empty()) {
        st.folder = programFolder / "backup";
        SetBackupPath(st.folder);
    }
    return st;
}

fs::path ItunesBackupFolder(const fs::path& appDataFolder) {
    return appDataFolder / "Apple Computer" / "MobileSync" / "Backup";
}

}  // namespace quillmar::backup
