/*
 * Keeps plaintext of decrypted backup files in a per-process folder under "<user data>/Decrypted",
 * named after the process ID and a random tag and restricted to its owner. create() first removes
 * the folders of processes that no longer run, then makes a new one. The destructor removes the
 * folder with everything in it. pathFor() places each file below a subfolder hashed from its
 * domain and phone folder, so that files of the same phone folder share one subfolder.
 */
#include "backup/DecryptedStore.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "backup/BackupCrypto.h"
#include "platform/Paths.h"

#if defined(__unix__) || defined(__APPLE__)
#include <cerrno>
#include <csignal>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace quillmar::backup {

namespace {

// Mode 0700: read, write and search for the owner, nothing for anyone else.
constexpr fs::perms kPrivateFolder = fs::perms::owner_all;
// Longest file name kept as it is (most file systems allow 255 bytes).
constexpr size_t kMaxNameBytes = 200;
constexpr size_t kFolderHexDigits = 16;

// Off Unix the ID is 0, and processMayRun() there always answers true, so such folders are never
// taken for stale.
long currentProcessId() {
#if defined(__unix__) || defined(__APPLE__)
    return static_cast<long>(::getpid());
#else
    return 0;
#endif
}

// True unless the process is known to be gone (so that a store is never removed from
// under a running program).
bool processMayRun(long pid) {
#if defined(__unix__) || defined(__APPLE__)
    if (pid <= 0) return false;
    // Signal 0 sends nothing and only tests for the process; EPERM means it exists but belongs to
    // another user, so it still counts as running.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#else
    (void)pid;
    return true;
#endif
}

// A real folder (not a link), restricted to its owner.
bool makePrivateFolder(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The test runs after creation, so a link already at that place fails here and never gets its
    // permissions changed.
    if (fs::is_symlink(fs::symlink_status(dir, ec)) || !fs::is_directory(dir, ec)) return false;
    fs::permissions(dir, kPrivateFolder, fs::perm_options::replace, ec);
    return !ec;
}

bool plainName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxNameBytes) return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == '\0') return false;
    return true;
}

}  // namespace

fs::path decryptedStoresRoot() { return quillmar::platform::userDataDir() / "Decrypted"; }

int clearStaleDecryptedStores() {
    int removed = 0;
    std::error_code ec;
    const fs::path root = decryptedStoresRoot();
    // A missing root sets ec at once, so nothing is removed and 0 is returned.
    for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const size_t dash = name.find('-');
        if (dash == std::string::npos || dash == 0) continue;
        char* stop = nullptr;
        const long pid = std::strtol(name.c_str(), &stop, 10);
        // The number must end exactly at the first dash: "4242-ab" gives pid 4242, while "x-ab" or
        // "42x-ab" are skipped.
        if (stop != name.c_str() + dash) continue;  // not one of ours
        if (processMayRun(pid)) continue;
        std::error_code e2;
        // remove_all returns (uintmax_t)-1 on failure, so only a folder removed without error is
        // counted.
        if (fs::remove_all(it->path(), e2) != static_cast<std::uintmax_t>(-1) && !e2) ++removed;
    }
    return removed;
}

std::unique_ptr<DecryptedStore> DecryptedStore::create() {
    // Clearing first means a crashed run's plaintext is gone before this run adds its own.
    clearStaleDecryptedStores();
    const fs::path root = decryptedStoresRoot();
    if (!makePrivateFolder(root)) return nullptr;
    const SecretBytes tag = randomBytes(8);
    // For pid 4242 and 8 random bytes the folder is "4242-" followed by 16 hex digits.
    const fs::path folder = root / (std::to_string(currentProcessId()) + "-" + toHex(tag.view()));
    std::error_code ec;
    // create_directory returns false when the name already exists, so a colliding name fails
    // instead of reusing another store.
    if (!fs::create_directory(folder, ec) || !makePrivateFolder(folder)) return nullptr;
    return std::unique_ptr<DecryptedStore>(new DecryptedStore(folder));
}

DecryptedStore::~DecryptedStore() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    fs::remove_all(folder_, ec);
}

fs::path DecryptedStore::pathFor(std::string_view domain, std::string_view relativePath, std::string_view fileID) {
    const size_t slash = relativePath.find_last_of('/');
    // "Library/SMS/sms.db" in "HomeDomain" gives the key "HomeDomain-Library/SMS" and the name
    // "sms.db"; a path without a slash gives the key "HomeDomain-".
    const std::string_view dir = slash == std::string_view::npos ? std::string_view() : relativePath.substr(0, slash);
    const std::string_view name = slash == std::string_view::npos ? relativePath : relativePath.substr(slash + 1);
    const std::string key = std::string(domain) + "-" + std::string(dir);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(key.data(), key.size(), md, &len, EVP_sha1(), nullptr);
    const std::string sub = toHex(std::string_view(reinterpret_cast<const char*>(md), len)).substr(0, kFolderHexDigits);
    const fs::path parent = folder_ / sub;
    makePrivateFolder(parent);
    return parent / std::string(plainName(name) ? name : fileID);
}

}  // namespace quillmar::backup
