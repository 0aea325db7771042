#pragma once
// The decrypted Manifest.db of each unlocked backup, kept for as long as the backup's keys
// are remembered (the rest of the program's run), so that a second analysis of the same
// backup opens its file index without decrypting and writing it again. Each plaintext
// lives in a private store of its own (see DecryptedStore), removed when the last holder
// lets go after the cache has forgotten it.
//
//   auto plain = cachedManifestPlaintext(manifestDb, keybagUuid);
//   if (!plain) {
//       plain = decryptInto(...);                               // the caller decrypts
//       rememberManifestPlaintext(manifestDb, keybagUuid, plain);
//   }
//   index.open(plain->path);                                    // hold `plain` while open
//
// An entry is stale (and not returned) when Manifest.db has another size or modification
// time than when it was decrypted, or the keybag is another one: a new backup was written
// into the folder. Safe from any thread.
#include <filesystem>
#include <memory>
#include <string>

#include "backup/DecryptedStore.h"

namespace quillmar::backup {

struct ManifestPlaintext {
    std::unique_ptr<DecryptedStore> store;
    std::filesystem::path path;  // the decrypted database inside `store`
};

std::shared_ptr<const ManifestPlaintext> cachedManifestPlaintext(const std::filesystem::path& manifestDb,
                                                                 const std::string& keybagUuid);
void rememberManifestPlaintext(const std::filesystem::path& manifestDb, const std::string& keybagUuid,
                               std::shared_ptr<const ManifestPlaintext> plaintext);
// Drops every entry (called when the keys are forgotten).
void forgetManifestPlaintexts();

}  // namespace quillmar::backup
