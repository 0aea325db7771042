/*
 * Keeps one decrypted Manifest.db per backup in a process-wide map keyed by the file's canonical
 * path and guarded by a single mutex. Each entry records the file's size, its modification time
 * and the keybag UUID at the time of decryption. A lookup compares these with the file as it is
 * now and drops the entry on any difference.
 */
#include "backup/ManifestPlaintext.h"

#include <map>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace quillmar::backup {

namespace {

// What identifies one decryption: the file as it was, and the keybag that unlocked it.
struct Identity {
    uintmax_t size = 0;
    fs::file_time_type modified{};
    std::string keybagUuid;
    bool operator==(const Identity&) const = default;
};

struct Entry {
    Identity identity;
    std::shared_ptr<const ManifestPlaintext> plaintext;
};

std::mutex entriesMutex;
std::map<std::string, Entry>& entries() {
    static std::map<std::string, Entry> byPath;
    return byPath;
}

// The canonical form lets two spellings of the same path share one entry; if resolving fails, the
// path is used as given.
std::string keyOf(const fs::path& manifestDb) {
    std::error_code ec;
    const fs::path canonical = fs::weakly_canonical(fs::absolute(manifestDb, ec), ec);
    return (ec ? manifestDb : canonical).string();
}

std::optional<Identity> identityOf(const fs::path& manifestDb, const std::string& keybagUuid) {
    std::error_code ec;
    Identity id;
    id.size = fs::file_size(manifestDb, ec);
    if (ec) return std::nullopt;
    id.modified = fs::last_write_time(manifestDb, ec);
    if (ec) return std::nullopt;
    id.keybagUuid = keybagUuid;
    return id;
}

}  // namespace

std::shared_ptr<const ManifestPlaintext> cachedManifestPlaintext(const fs::path& manifestDb,
                                                                 const std::string& keybagUuid) {
    // The file is examined before the lock is taken, so the lock is not held during filesystem
    // calls. A file that can no longer be examined counts as changed and evicts its entry.
    const std::optional<Identity> now = identityOf(manifestDb, keybagUuid);
    std::lock_guard lock(entriesMutex);
    const auto it = entries().find(keyOf(manifestDb));
    if (it == entries().end()) return nullptr;
    if (!now || !(it->second.identity == *now)) {
        entries().erase(it);  // its holders keep their copy until they close
        return nullptr;
    }
    return it->second.plaintext;
}

void rememberManifestPlaintext(const fs::path& manifestDb, const std::string& keybagUuid,
                               std::shared_ptr<const ManifestPlaintext> plaintext) {
    const std::optional<Identity> now = identityOf(manifestDb, keybagUuid);
    if (!now || !plaintext) return;
    std::lock_guard lock(entriesMutex);
    // Replaces any earlier entry for the same path.
    entries()[keyOf(manifestDb)] = Entry{*now, std::move(plaintext)};
}

void forgetManifestPlaintexts() {
    std::map<std::string, Entry> dropped;
    {
        std::lock_guard lock(entriesMutex);
        // Swapping under the lock leaves the map empty for other threads. The old entries are
        // destroyed when `dropped` goes out of scope, which happens after the lock is released.
        dropped.swap(entries());
    }
    // The stores are removed here, outside the lock, by the last holder.
}

}  // namespace quillmar::backup
