#pragma once
// The backup's file index: where on disk is the file whose domain matches D and whose
// relative path matches P. Three kinds of folder (kept in openMode):
//   0  Manifest.db (SQLite table Files)   disk path <folder>/<ID[0..2]>/<ID>
//   1  Manifest.mbdb (legacy records)     disk path <folder>/<ID>
//   2  no index: the folder tree itself   disk path = the file's own path
// A file ID is the SHA-1 of "<domain>-<relativePath>" in 40 lowercase hex digits.
//
// Encrypted backups (Manifest.plist "IsEncrypted") open only when their keys were
// unlocked before (backup/BackupUnlock.h: the run's keys by folder); Open then decrypts
// Manifest.db into a private folder and opens the copy, and every lookup hands out the
// paths of plaintext files, each decrypted on its first lookup into that folder. The
// folder is removed when the index is destroyed. A file that cannot be decrypted is
// handed out as a path where no file lies (as for a file missing from a plain backup),
// never as a part of a file, and is listed in decryptionProblems().
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "db/DbSqlite.h"
#include "records/FileRecords.h"

struct LegacyManifest;
struct LegacyManifestRecord;
namespace quillmar::backup {
class BackupKeys;
class DecryptedStore;
struct ManifestPlaintext;
struct ManifestValues;
}

class CFileListDB : public CDbSqlite {
public:
    CFileListDB();
    ~CFileListDB() override;

    // Not used for the file index: throws std::logic_error.
    void GetTableName(std::string& text, int index) override;
    // Table 0: one Files row (fileID, domain, relativePath, flags and, with wantMetadata,
    // the "file" blob and its metadata). Rows whose fileID could name a path outside the
    // backup folder (a separator, "." or "..") yield no record.
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query) override;
    // Selects the mode for a backup folder; 1 when usable. Mode 0 returns the result of
    // connecting to Manifest.db (an unreadable one still opens: its lookups fail); mode 1
    // returns 0 when Manifest.mbdb cannot be read; mode 2 always returns 1.
    int Open(const std::string& folder, int ignored = 0) override;

    // Disk paths of the matching files, appended to `paths`. Modes 0 and 1: 1 when the
    // lookup could be made (also with no match), 0 when the index cannot be queried.
    // Mode 2: the number of paths found.
    //
    // Modes 0 and 1 take SQL LIKE patterns (case-insensitive ASCII, "%" any text); the
    // relative pattern matches as a suffix ("/sms.db" matches "Library/SMS/sms.db", not
    // "Library/SMS/old-sms.db"). Mode 2 with `searchFlag` walks the folder tree from the
    // root named by `domainPattern` (see searchRoot) for paths ending with the relative
    // pattern ("%" anywhere in it makes it a contains-test); without `searchFlag` the
    // relative pattern is a full path returned when that file exists.
    int findFilePaths(const std::string& relativePattern, const std::string& domainPattern,
                      std::vector<std::string>& paths, int searchFlag = 1);
    // The same lookup returning records (owned by the caller) with diskPath filled;
    // with `wantMetadata` the dates and size are read too.
    int findFileRecords(int wantMetadata, const std::string& domainPattern,
                        const std::string& relativePattern, FileRecords& records,
                        int searchFlag = 1);

    // Disk path of a file ID for the open mode (mode 2: the text itself). Encrypted: the
    // plaintext's path (the file is looked up and decrypted when it was not yet).
    std::string diskPathForId(const std::string& fileID);
    static std::string fileIdFor(const std::string& domain, const std::string& relativePath);
    // Dates and size from the metadata blob (mode 2: the size from the file system);
    // fileName from relativePath; time = birth. Unreadable metadata leaves them as they are.
    void readFileMetadata(DBITEM_FileList& record) const;

    // Appends the files below `root` (a folder ending with a separator) whose path ends
    // with `pattern` (exact) or contains it (not exact; an empty pattern takes every
    // file), with their sizes, depth first, names in byte order within each folder.
    // Stops when `limit` paths were taken (-1: no limit). Folder links are not followed.
    static void walkFolder(const std::string& root, const std::string& pattern, bool exact,
                           std::vector<std::string>& paths, std::vector<uint64_t>& sizes,
                           int64_t limit = -1);

    // Mode 2: the folder a lookup walks for a domain pattern. An existing folder given
    // absolutely is taken as it is; a relative name is resolved against the backup
    // folder when such a sub-folder exists; anything else (empty, a domain name, a LIKE
    // pattern) walks the whole backup folder. Always ends with a separator.
    std::string searchRoot(const std::string& domainPattern) const;

    const LegacyManifest* legacyRecords() const { return legacy_.get(); }
    int32_t wantMetadata = 0;

    enum class Encryption {
        Plain,         // not an encrypted backup
        Unlocked,      // encrypted, keys at hand: lookups hand out plaintext
        Locked,        // encrypted and no keys for it this run: Open returned 0
        Undecryptable  // keys at hand but Manifest.db or the private folder failed: Open returned 0
    };
    Encryption encryption() const { return encryption_; }
    bool isEncrypted() const { return encryption_ != Encryption::Plain; }
    // Why Open failed with Undecryptable, or empty.
    const std::string& encryptionProblem() const { return encryptionProblem_; }
    // "<domain>/<relative path>: reason" for each file that could not be decrypted.
    const std::vector<std::string>& decryptionProblems() const { return decryptionProblems_; }
    // False when the index cannot be queried (a Manifest.db that SQLite cannot read).
    bool indexReadable();

private:
    struct WalkedFile {
        std::string path;
        uint64_t size;
    };
    int lookup(const std::string& domainPattern, const std::string& relativePattern, int searchFlag,
               FileRecords& found);
    int lookupIndex(const std::string& domainPattern, const std::string& relativePattern,
                    FileRecords& found);
    int lookupLegacy(const std::string& domainPattern, const std::string& relativePattern,
                     FileRecords& found);
    int lookupFolder(const std::string& root, const std::string& relativePattern, int searchFlag,
                     FileRecords& found);
    const std::vector<WalkedFile>& walkedFiles(const std::string& root);
    // Encrypted backups.
    int openEncrypted(const std::string& folder, const quillmar::backup::ManifestValues& manifest);
    std::shared_ptr<const quillmar::backup::ManifestPlaintext> decryptManifestDb(const std::string& manifestDb,
                                                                               const std::string& manifestKey);
    // Decrypts a file once; the plaintext path (no file there when decryption failed).
    std::string plaintextOf(const std::string& fileID, const std::string& domain, const std::string& relativePath,
                            const std::string& storedKey, std::optional<uint32_t> protectionClass,
                            std::optional<uint64_t> size);
    void plaintextOfRecord(const DBITEM_FileList& record);
    void plaintextOfLegacy(const LegacyManifestRecord& rec, const std::string& fileID);
    std::string encryptedPathOf(const std::string& fileID) const;

    std::unique_ptr<LegacyManifest> legacy_;
    std::string backupDir_;  // the backup folder with a trailing separator (root of stored files)
    Encryption encryption_ = Encryption::Plain;
    std::string encryptionProblem_;
    std::shared_ptr<const quillmar::backup::BackupKeys> keys_;
    std::unique_ptr<quillmar::backup::DecryptedStore> store_;
    // The decrypted Manifest.db this index reads (shared with later opens of the backup).
    std::shared_ptr<const quillmar::backup::ManifestPlaintext> manifest_;
    std::map<std::string, std::string> plaintextPaths_;  // file ID -> plaintext path
    std::vector<std::string> decryptionProblems_;
    // Loose-folder walks by root, made once per file index: lookups filter the list.
    std::map<std::string, std::vector<WalkedFile>> walkCache_;
};
