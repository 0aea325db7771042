// CFileListDB on encrypted backups: Manifest.db decrypted before it is opened, and each
// file decrypted into the index's private folder on its first lookup.
#include <cstring>
#include <filesystem>
#include <fstream>

#include "backup/BackupCrypto.h"
#include "backup/BackupProperties.h"
#include "backup/BackupUnlock.h"
#include "backup/DecryptedStore.h"
#include "backup/FileKeyArchive.h"
#include "backup/FileListDB.h"
#include "backup/Keybag.h"
#include "backup/LegacyManifest.h"
#include "backup/ManifestPlaintext.h"
#include "records/TextConv.h"

namespace fs = std::filesystem;
using namespace quillmar::backup;

namespace {

// The first bytes of every SQLite database file.
constexpr char kSqliteHeader[] = "SQLite format 3";
// The database header: page size (2 bytes, big-endian; 1 means 65536) at offset 16, the
// database size in pages (4 bytes, big-endian) at offset 28.
constexpr size_t kSqliteHeaderBytes = 100;
constexpr size_t kSqlitePageSizeOffset = 16;
constexpr size_t kSqlitePageCountOffset = 28;
constexpr uint32_t kSqliteLargestPage = 65536;

// The length of a decrypted database: the size its header records when that fits in the
// plaintext, else the plaintext less a valid PKCS#7 padding block, else all of it.
// nullopt when the plaintext is no SQLite database at all.
std::optional<uint64_t> sqliteLengthOf(const fs::path& plain, uint64_t plainLength) {
    unsigned char head[kSqliteHeaderBytes] = {};
    std::ifstream in(plain, std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    if (in.gcount() != static_cast<std::streamsize>(sizeof head) ||
        std::memcmp(head, kSqliteHeader, sizeof kSqliteHeader) != 0)
        return std::nullopt;
    uint32_t pageSize = (uint32_t{head[kSqlitePageSizeOffset]} << 8) | head[kSqlitePageSizeOffset + 1];
    if (pageSize == 1) pageSize = kSqliteLargestPage;
    const uint32_t pages = (uint32_t{head[kSqlitePageCountOffset]} << 24) | (uint32_t{head[kSqlitePageCountOffset + 1]} << 16) |
                           (uint32_t{head[kSqlitePageCountOffset + 2]} << 8) | head[kSqlitePageCountOffset + 3];
    const uint64_t recorded = uint64_t{pageSize} * pages;
    if (pageSize >= 512 && recorded > 0 && recorded <= plainLength && plainLength - recorded <= 16) return recorded;
    unsigned char last[16] = {};
    if (plainLength >= sizeof last) {
        in.clear();
        in.seekg(static_cast<std::streamoff>(plainLength - sizeof last));
        in.read(reinterpret_cast<char*>(last), sizeof last);
        const unsigned pad = last[sizeof last - 1];
        bool valid = in.gcount() == static_cast<std::streamsize>(sizeof last) && pad >= 1 && pad <= sizeof last;
        for (unsigned i = 0; valid && i < pad; ++i) valid = last[sizeof last - 1 - i] == pad;
        if (valid) return plainLength - pad;
    }
    return plainLength;
}

// File type bits of a legacy record's mode, and the type of a regular file.
constexpr uint16_t kModeTypeMask = 0xF000;
constexpr uint16_t kModeRegularFile = 0x8000;

}  // namespace

int CFileListDB::openEncrypted(const std::string& folder, const ManifestValues& manifest) {
    encryption_ = Encryption::Locked;
    keys_ = rememberedBackupKeys(folder);
    // Keys of a keybag that has since been replaced (a new backup, a new password) are stale.
    const KeybagParse keybag = parseKeybag(manifest.keybag);
    if (!keys_ || !keybag.ok || keybag.keybag.uuid != keys_->keybagUuid) {
        keys_.reset();
        return 0;
    }
    encryption_ = Encryption::Undecryptable;
    store_ = DecryptedStore::create();
    if (!store_) {
        encryptionProblem_ = "a private folder for decrypted files cannot be made";
        return 0;
    }
    encryption_ = Encryption::Unlocked;
    std::error_code ec;
    const fs::path manifestDb = fs::path(folder) / "Manifest.db";
    if (fs::is_regular_file(manifestDb, ec)) {
        manifest_ = cachedManifestPlaintext(manifestDb, keys_->keybagUuid);
        if (!manifest_) {
            manifest_ = decryptManifestDb(manifestDb.string(), manifest.manifestKey);
            if (!manifest_) {
                encryption_ = Encryption::Undecryptable;
                store_.reset();
                return 0;
            }
            rememberManifestPlaintext(manifestDb, keys_->keybagUuid, manifest_);
        }
        return CDbSqlite::Open(manifest_->path.string(), 0);
    }
    dbDir = backupDir_;
    dbPath = (fs::path(folder) / "Manifest.mbdb").string();
    if (fs::is_regular_file(dbPath, ec)) {  // the legacy index itself is not encrypted
        openMode = 1;
        legacy_ = readLegacyManifest(dbPath.c_str());
        return legacy_ ? 1 : 0;
    }
    openMode = 2;  // a loose folder has nothing to decrypt
    encryption_ = Encryption::Plain;
    store_.reset();
    return 1;
}

std::shared_ptr<const ManifestPlaintext> CFileListDB::decryptManifestDb(const std::string& manifestDb,
                                                                      const std::string& manifestKey) {
    auto result = std::make_shared<ManifestPlaintext>();
    if (manifestKey.empty()) {
        // Systems before ManifestKey left Manifest.db itself in plain text.
        char head[sizeof kSqliteHeader] = {};
        std::ifstream in(manifestDb, std::ios::binary);
        in.read(head, sizeof head);
        if (in.gcount() == sizeof head && std::memcmp(head, kSqliteHeader, sizeof head) == 0) {
            result->path = manifestDb;
            return result;
        }
        encryptionProblem_ = "Manifest.db is encrypted but Manifest.plist holds no ManifestKey";
        return nullptr;
    }
    std::optional<SecretBytes> key = keys_->unwrapStoredKey(manifestKey);
    if (!key) {
        encryptionProblem_ = "the ManifestKey does not unwrap with the backup's class keys";
        return nullptr;
    }
    // A store of its own: the plaintext outlives this index (see ManifestPlaintext.h).
    result->store = DecryptedStore::create();
    if (!result->store) {
        encryptionProblem_ = "a private folder for decrypted files cannot be made";
        return nullptr;
    }
    const fs::path plain = result->store->folder() / "Manifest.db";
    std::error_code ec;
    const uint64_t cipherLength = fs::file_size(manifestDb, ec);
    // Decrypted whole first: whether the last block is padding is judged from the
    // database's own header below.
    const DecryptError e = decryptFile(manifestDb, plain, *key, ec ? std::optional<uint64_t>() : cipherLength);
    if (e != DecryptError::None) {
        encryptionProblem_ = std::string("Manifest.db: ") + decryptErrorText(e);
        return nullptr;
    }
    const std::optional<uint64_t> length = sqliteLengthOf(plain, cipherLength);
    if (!length) {
        encryptionProblem_ = "Manifest.db does not decrypt to a database";
        return nullptr;
    }
    fs::resize_file(plain, *length, ec);
    result->path = plain;
    return result;
}

std::string CFileListDB::plaintextOf(const std::string& fileID, const std::string& domain,
                                     const std::string& relativePath, const std::string& storedKey,
                                     std::optional<uint32_t> protectionClass, std::optional<uint64_t> size) {
    if (auto it = plaintextPaths_.find(fileID); it != plaintextPaths_.end()) return it->second;
    const fs::path plain = store_->pathFor(domain, relativePath, utf8ToAnsi(fileID));
    plaintextPaths_[fileID] = plain.string();
    const std::string encrypted = encryptedPathOf(fileID);
    std::error_code ec;
    if (!fs::is_regular_file(encrypted, ec)) return plain.string();  // missing from the backup too
    auto problem = [&](const std::string& why) {
        decryptionProblems_.push_back(domain + "/" + relativePath + ": " + why);
        return plain.string();
    };
    if (storedKey.empty()) {
        // Only an empty file may come without a key.
        if (fs::file_size(encrypted, ec) != 0 || ec) return problem("the file has no key in the index");
        std::ofstream(plain, std::ios::binary | std::ios::trunc);
        return plain.string();
    }
    std::optional<SecretBytes> key = keys_->unwrapStoredKey(storedKey, protectionClass);
    if (!key) return problem("the file's key does not unwrap (its protection class is locked or the key is damaged)");
    const DecryptError e = decryptFile(encrypted, plain, *key, size);
    if (e != DecryptError::None) return problem(decryptErrorText(e));
    return plain.string();
}

void CFileListDB::plaintextOfRecord(const DBITEM_FileList& r) {
    std::optional<StoredFileKey> stored = readStoredFileKey(r.metadata);
    std::string relative = wideToUtf8(r.relativePath);
    if (!stored) {
        plaintextOf(r.fileID, r.domain, relative, std::string(), std::nullopt, std::nullopt);
        return;
    }
    plaintextOf(r.fileID, r.domain, relative, stored->key, stored->protectionClass, stored->size);
}

void CFileListDB::plaintextOfLegacy(const LegacyManifestRecord& rec, const std::string& fileID) {
    const std::string domain = rec.domain.value_or(std::string());
    const std::string path = rec.relativePath.value_or(std::string());
    if ((rec.mode & kModeTypeMask) != kModeRegularFile) {  // folders and links hold nothing to decrypt
        plaintextPaths_[fileID] = store_->pathFor(domain, path, fileID).string();
        return;
    }
    plaintextOf(fileID, domain, path, rec.encryptionKey.value_or(std::string()), rec.protectionClass, rec.length());
}

