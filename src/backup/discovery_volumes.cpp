// The volumes that may receive new device backups. Mounted file systems stand in for
// drive letters; only those the user may write to are offered, the home folder first.
#include "backup/Discovery.h"

#include "platform/Paths.h"

#include <fstream>
#include <set>
#include <sstream>

#if defined(__unix__)
#include <unistd.h>
#endif

namespace quillmar::backup {

namespace {

bool UserMayWrite(const fs::path& dir) {
#if defined(__unix__)
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
#else
    std::error_code ec;
    return fs::is_directory(dir, ec);
#endif
}

// File systems that hold no user data (kernel views, memory-backed folders).
bool IsVirtualFs(const std::string& type) {
    static const std::set<std::string> kVirtual = {
        "proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "ramfs", "cgroup", "cgroup2", "securityfs",
        "pstore", "bpf", "debugfs", "tracefs", "configfs", "fusectl", "mqueue", "hugetlbfs",
        "autofs", "binfmt_misc", "nsfs", "efivarfs", "rpc_pipefs", "squashfs"};
    return kVirtual.count(type) != 0;
}

// /proc/mounts escapes blanks and a few other bytes as \ooo.
std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 3 < s.size()) {
            const std::string oct = s.substr(i + 1, 3);
            if (oct.size() == 3 && oct.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::stoi(oct, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

}  // namespace

std::vector<VolumeSpace> ListVolumes() {
    std::vector<fs::path> candidates;
    const fs::path home = quillmar::platform::homeDir();
    if (!home.empty()) candidates.push_back(home);
    std::ifstream mounts("/proc/mounts");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string device, mountPoint, type;
        if (!(fields >> device >> mountPoint >> type) || IsVirtualFs(type)) continue;
        candidates.push_back(fs::path(Unescape(mountPoint)));
    }
    std::vector<VolumeSpace> out;
    std::set<fs::path> seen;
    for (const fs::path& c : candidates) {
        if (!seen.insert(c).second || !UserMayWrite(c)) continue;
        std::error_code ec;
        const fs::space_info info = fs::space(c, ec);
        if (ec) continue;
        out.push_back({c, info.available});
    }
    return out;
}

}  // namespace quillmar::backup
