/*
 * Works out where the program reads its shipped data and where it writes its own state, reading
 * the environment again on every call. Folders for written state go through userFolder:
 * QUILLMAR_HOME/<sub> when that is set, otherwise an XDG variable holding an absolute path,
 * otherwise home plus a fallback, with "quillmar" added at the end. The resource folder is looked
 * for beside the executable and up to two levels above it, then in the installed share folder.
 * Named files are joined onto these bases, and only ensureDir creates anything.
 */
#include "platform/Paths.h"

#include <cstdlib>
#include <fstream>
#include <string_view>
#include <system_error>

#if defined(__linux__)
#include <pwd.h>
#include <unistd.h>
#endif

namespace quillmar::platform {
namespace {

constexpr const char* kAppFolder = "quillmar";

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// An XDG base folder: the variable when it holds an absolute path, else home + fallback.
fs::path xdgBase(const char* var, const char* fallback) {
    fs::path p = env(var);
    // A relative value is ignored, so XDG_CONFIG_HOME=cfg falls back to ~/.config.
    if (!p.empty() && p.is_absolute()) return p;
    return homeDir() / fallback;
}

// A written-state folder: <QUILLMAR_HOME>/<sub> when set, else <xdg base>/quillmar.
fs::path userFolder(const char* sub, const char* xdgVar, const char* xdgFallback) {
    const std::string home = env("QUILLMAR_HOME");
    // With QUILLMAR_HOME=/tmp/q, configDir() is /tmp/q/config, with no "quillmar" folder added.
    if (!home.empty()) return fs::path(home) / sub;
    return xdgBase(xdgVar, xdgFallback) / kAppFolder;
}

bool isResourceDir(const fs::path& dir) {
    std::error_code ec;
    // A folder counts only when it holds Lang; the error_code overload turns an unreadable path
    // into false instead of an exception.
    return fs::is_directory(dir / "Lang", ec);
}

}  // namespace

fs::path executablePath() {
#if defined(__linux__)
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) return p;
#endif
    // Empty when /proc/self/exe cannot be read or on other systems, so resourceDir falls back to
    // the current folder.
    return {};
}

fs::path resourceDir() {
    const std::string over = env("QUILLMAR_RESOURCE_DIR");
    if (!over.empty()) return fs::path(over);
    const fs::path exe = executablePath();
    if (!exe.empty()) {
        // Beside the program, or up to two levels above it (build tree: tests/ and
        // bench/ hold their programs one level below the data).
        fs::path dir = exe.parent_path();
        // For /b/tests/prog this checks /b/tests, /b and /; the break stops at the root, whose
        // parent is itself.
        for (int up = 0; up < 3 && !dir.empty(); ++up) {
            if (isResourceDir(dir)) return dir;
            if (dir == dir.parent_path()) break;
            dir = dir.parent_path();
        }
        // Installed: <prefix>/bin/program -> <prefix>/share/quillmar.
        const fs::path shared = exe.parent_path().parent_path() / "share" / kAppFolder;
        if (isResourceDir(shared)) return shared;
        // When nothing matches, the executable's folder is returned even without Lang.
        return exe.parent_path();
    }
    std::error_code ec;
    return fs::current_path(ec);
}

fs::path configDir() { return userFolder("config", "XDG_CONFIG_HOME", ".config"); }
fs::path userDataDir() { return userFolder("data", "XDG_DATA_HOME", ".local/share"); }
fs::path stateDir() { return userFolder("state", "XDG_STATE_HOME", ".local/state"); }
fs::path cacheDir() { return userFolder("cache", "XDG_CACHE_HOME", ".cache"); }

fs::path homeDir() {
    const std::string home = env("HOME");
    if (!home.empty()) return fs::path(home);
#if defined(__linux__)
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return fs::path(pw->pw_dir);
#endif
    const std::string profile = env("USERPROFILE");
    if (!profile.empty()) return fs::path(profile);
    std::error_code ec;
    return fs::current_path(ec);
}

// XDG_DOCUMENTS_DIR from the user's folder list (~/.config/user-dirs.dirs), whose
// lines read XDG_DOCUMENTS_DIR="$HOME/Documents".
static fs::path documentsFromUserDirs() {
    std::ifstream in(xdgBase("XDG_CONFIG_HOME", ".config") / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        static constexpr std::string_view kKey = "XDG_DOCUMENTS_DIR=\"";
        // Only a line beginning exactly with the key and its opening quote counts; indented or
        // commented lines are skipped.
        if (line.compare(0, kKey.size(), kKey) != 0) continue;
        const auto end = line.rfind('"');
        // Without a closing quote, rfind finds the opening quote; an empty value ends exactly at
        // the key. Both give empty.
        if (end <= kKey.size()) return {};
        std::string value = line.substr(kKey.size(), end - kKey.size());
        // With HOME=/home/u, "$HOME/Documents" becomes /home/u/Documents; other variables are not
        // expanded, so such a value stays relative and is rejected below.
        if (value.compare(0, 5, "$HOME") == 0) value = homeDir().string() + value.substr(5);
        fs::path p(value);
        return p.is_absolute() ? p : fs::path();
    }
    return {};
}

fs::path documentsDir() {
    // Unlike the later sources, this value is not checked for existence.
    fs::path p = env("XDG_DOCUMENTS_DIR");
    if (!p.empty() && p.is_absolute()) return p;
    std::error_code ec;
    p = documentsFromUserDirs();
    if (!p.empty() && fs::is_directory(p, ec)) return p;
    const fs::path docs = homeDir() / "Documents";
    if (fs::is_directory(docs, ec)) return docs;
    return homeDir();
}

// Has no "quillmar" subfolder and ignores QUILLMAR_HOME.
fs::path appDataDir() { return xdgBase("XDG_DATA_HOME", ".local/share"); }

fs::path langDir() { return resourceDir() / "Lang"; }
fs::path skinDir() { return resourceDir() / "skin"; }
fs::path htmlTemplateDir() { return skinDir() / "html" / "templates"; }
fs::path deleteFlagImage() { return skinDir() / "html" / "DeleteFlag.png"; }
fs::path baseSettingsDefaults() { return langDir() / "Base.dat"; }
fs::path baseSettingsFile() { return configDir() / "Base.dat"; }
fs::path userSettingsFile() { return configDir() / "QuillmarIphone.ini"; }
fs::path versionConfigFile(const std::string& brand) { return langDir() / brand / "VerCfg.txt"; }
fs::path imageCacheDir() { return userDataDir() / "Dat" / "ImageCache"; }
fs::path runInfoFile() { return stateDir() / "RunInfo.txt"; }
fs::path crashLogFile() { return stateDir() / "log.txt"; }

bool ensureDir(const fs::path& dir) {
    if (dir.empty()) return false;
    std::error_code ec;
    // The creation error is ignored and the result is judged by is_directory, so a folder that
    // already exists gives true.
    fs::create_directories(dir, ec);
    return fs::is_directory(dir, ec);
}

}  // namespace quillmar::platform
