#pragma once
// The private folder that receives the plaintext of an encrypted backup's files, one
// per file index: "<user data>/Decrypted/<process id>-<random>", mode 0700 (its parent
// too), removed with everything in it when the store is destroyed. A store left behind
// by a process that crashed is removed by the next store that is created.
//
// Files are named as on the phone, below a folder per domain and phone folder, so that
// a database and its -wal or -journal lie side by side:
//   <store>/<16 hex digits of SHA-1("<domain>-<folder of the path>")>/<file name>
// A name that could leave its folder ("", ".", "..", a separator) or is over-long
// becomes the file's ID instead.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace quillmar::backup {

class DecryptedStore {
public:
    // nullptr when the folder cannot be made private (the caller reports it).
    static std::unique_ptr<DecryptedStore> create();
    ~DecryptedStore();
    DecryptedStore(const DecryptedStore&) = delete;
    DecryptedStore& operator=(const DecryptedStore&) = delete;

    const std::filesystem::path& folder() const { return folder_; }
    // Where the plaintext of a file goes; its parent folder is created (mode 0700).
    std::filesystem::path pathFor(std::string_view domain, std::string_view relativePath, std::string_view fileID);

private:
    explicit DecryptedStore(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder_;
};

// "<user data>/Decrypted": the parent of every store.
std::filesystem::path decryptedStoresRoot();
// Removes the stores of processes that no longer run; returns how many were removed.
int clearStaleDecryptedStores();

}  // namespace quillmar::backup
