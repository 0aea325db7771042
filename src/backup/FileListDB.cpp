/*
 * Finds the files of an iPhone backup by domain and relative-path patterns, in one of three open
 * modes. Mode 0 queries the SQLite Manifest.db, mode 1 searches the parsed Manifest.mbdb records,
 * and mode 2 walks a plain folder. Open() clears all state from the previous backup, then picks
 * the mode; encrypted backups go to openEncrypted. lookup() dispatches on the mode.
 * findFilePaths() and findFileRecords() wrap it and turn file IDs into disk paths. When unlocked,
 * they map IDs to decrypted copies recorded in plaintextPaths_. Folder walks are cached by root
 * until the next Open().
 */
#include "backup/FileListDB.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <system_error>

#include "backup/BackupProperties.h"
#include "backup/BackupUnlock.h"
#include "backup/DecryptedStore.h"
#include "backup/LegacyManifest.h"
#include "backup/Plist.h"
#include "records/TextConv.h"

namespace fs = std::filesystem;
using namespace quillmar::backup;

namespace {

// '/' on POSIX, '\\' on Windows.
constexpr char kSep = static_cast<char>(fs::path::preferred_separator);

bool isSeparator(char c) { return c == '/' || c == '\\'; }

std::string withTrailingSeparator(std::string dir) {
    // "/b" becomes "/b/", and an empty string becomes a lone separator.
    if (dir.empty() || !isSeparator(dir.back())) dir += kSep;
    return dir;
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Casting to unsigned char keeps tolower defined for bytes above 127; only ASCII letters
        // fold in the default locale.
        if (std::tolower(x) != std::tolower(y)) return false;
    }
    return true;
}

// A file ID from the index names a file inside the backup folder only when it is a
// plain name: no separator and not a dot name.
bool isPlainName(const std::string& id) {
    if (id.empty() || id == "." || id == "..") return false;
    return std::none_of(id.begin(), id.end(), [](char c) { return isSeparator(c) || c == '\0'; });
}

// Depth-first walk below `root` (ending with a separator); names sorted byte-wise within a
// folder so that results do not depend on the file system's directory order. `visit`
// returns false to stop.
bool walk(const std::string& root, const std::function<bool(const std::string&, uint64_t)>& visit) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // A failure part way through keeps the entries read so far; ec is then reused by the tests
    // below.
    for (fs::directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) {
                  return a.path().filename().native() < b.path().filename().native();
              });
    for (const fs::directory_entry& e : entries) {
        std::string name = e.path().filename().string();
        // Links to files are still followed, since is_regular_file looks through the link.
        if (e.is_symlink(ec) && e.is_directory(ec)) continue;  // no loops through folder links
        if (e.is_directory(ec)) {
            if (!walk(root + name + kSep, visit)) return false;
        } else if (e.is_regular_file(ec)) {
            uint64_t size = e.file_size(ec);
            // A size that cannot be read is reported as 0 instead of skipping the file.
            if (ec) size = 0;
            if (!visit(root + name, size)) return false;
        }
    }
    return true;
}

bool pathMatches(const std::string& path, const std::string& pattern, bool exact) {
    // Exact means suffix: "/x/Library/sms.db" matches "sms.db"; otherwise any occurrence matches,
    // and an empty pattern matches every path.
    if (exact) return endsWith(path, pattern);
    return pattern.empty() || path.find(pattern) != std::string::npos;
}

std::wstring fileNameOf(const std::wstring& relativePath) {
    std::wstring::size_type slash = relativePath.find_last_of(L"/\\");
    return slash == std::wstring::npos ? relativePath : relativePath.substr(slash + 1);
}

// The caller owns the new record; callers hand it straight to a FileRecords list.
DBITEM_FileList* folderRecord(const std::string& path, uint64_t size) {
    auto* r = new DBITEM_FileList;
    r->fileID = path;
    r->relativePath = utf8ToWide(path);
    r->diskPath = r->relativePath;
    r->size = size;
    return r;
}

}  // namespace

CFileListDB::CFileListDB() = default;

CFileListDB::~CFileListDB() = default;

void CFileListDB::GetTableName(std::string&, int) {
    throw std::logic_error("The method or operation is not implemented.");
}

BaseItem* CFileListDB::ReadRow(int tableIndex, CppSQLite3Query& query) {
    // Only table 0, Files, is read here; other tables go to the base class.
    if (tableIndex != 0) return CDbSqlite::ReadRow(tableIndex, query);
    std::string id = utf8ToAnsi(query.fieldText(0));
    // A row whose ID could name a path outside the backup folder is dropped, and callers skip the
    // null.
    if (!isPlainName(id)) return nullptr;
    auto* r = new DBITEM_FileList;
    r->fileID = std::move(id);
    r->domain = utf8ToAnsi(query.fieldText(1));
    r->relativePath = utf8ToWide(query.fieldText(2));
    r->flags = query.fieldInt(3);
    const bool decrypting = encryption_ == Encryption::Unlocked;
    if (wantMetadata || decrypting) {  // an encrypted file's key is in its metadata
        // The blob is found by column name; without a "file" column the record gets no metadata.
        int column = query.columnIndex("file");
        int length = 0;
        const unsigned char* blob = column >= 0 ? query.columnBlob(column, length) : nullptr;
        if (blob && length > 0) r->metadata.assign(reinterpret_cast<const char*>(blob), length);
        if (wantMetadata) readFileMetadata(*r);
        // The blob must be assigned before this call, since it carries the file's wrapped key.
        if (decrypting) plaintextOfRecord(*r);
    }
    return r;
}

int CFileListDB::Open(const std::string& folder, int) {
    // Every piece of the previous backup's state is dropped before the new folder is examined, so
    // nothing from it leaks into the next lookup.
    legacy_.reset();
    walkCache_.clear();
    Close();
    store_.reset();
    manifest_.reset();
    keys_.reset();
    plaintextPaths_.clear();
    decryptionProblems_.clear();
    encryptionProblem_.clear();
    encryption_ = Encryption::Plain;
    backupDir_ = withTrailingSeparator(folder);
    const ManifestValues manifest = ReadManifestPlist(folder);
    // The rest of opening an encrypted backup, including the choice of mode, is left to
    // openEncrypted.
    if (manifest.isEncrypted) return openEncrypted(folder, manifest);
    std::error_code ec;
    fs::path manifestDb = fs::path(folder) / "Manifest.db";
    // The SQLite index is opened by the base class.
    if (fs::is_regular_file(manifestDb, ec)) return CDbSqlite::Open(manifestDb.string(), 0);

    dbDir = backupDir_;
    dbPath = (fs::path(folder) / "Manifest.mbdb").string();
    if (fs::is_regular_file(dbPath, ec)) {
        // Mode 1 succeeds only when Manifest.mbdb parses; otherwise legacy_ stays empty and
        // lookups return 0.
        openMode = 1;
        legacy_ = readLegacyManifest(dbPath.c_str());
        return legacy_ ? 1 : 0;
    }
    // Mode 2: no index, so lookups walk the folder below dbDir and file IDs are paths themselves.
    openMode = 2;
    return 1;
}

std::string CFileListDB::fileIdFor(const std::string& domain, const std::string& relativePath) {
    // For domain "HomeDomain" and path "Library/SMS/sms.db", the text hashed is
    // "HomeDomain-Library/SMS/sms.db"; the result is 40 lowercase hex digits.
    std::string text = domain + "-" + relativePath;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(text.data(), text.size(), md, &len, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 unavailable");
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(2 * len);
    for (unsigned i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 15];
    }
    return out;
}

std::string CFileListDB::encryptedPathOf(const std::string& fileID) const {
    std::string id = utf8ToAnsi(fileID);
    switch (openMode) {
        // Mode 0 files sit below a folder named after the ID's first two characters: "ab12…" lives
        // at "<backup>/ab/ab12…".
        case 0: return backupDir_ + id.substr(0, 2) + kSep + id;
        case 1: return backupDir_ + id;
        default: return id;
    }
}

std::string CFileListDB::diskPathForId(const std::string& fileID) {
    // Plain backups and folder mode need no decryption, so the stored path is the answer.
    if (encryption_ != Encryption::Unlocked || openMode == 2) return encryptedPathOf(fileID);
    if (auto it = plaintextPaths_.find(fileID); it != plaintextPaths_.end()) return it->second;
    // Not looked up yet: find its record (and with it the key) and decrypt it now.
    if (openMode == 0 && (openFlag || Reopen())) {
        try {
            CppSQLite3Statement stmt(*db, "Select * From Files WHERE fileID = ?1;");
            stmt.bind(1, fileID);
            CppSQLite3Query query = stmt.execQuery();
            // The record itself is not needed: ReadRow decrypts the file and enters its plaintext
            // path, which the lookup below then finds.
            if (!query.atEnd()) delete ReadRow(0, query);  // ReadRow decrypts
        } catch (const CppSQLite3Exception&) {
            // No record: the path below names no file.
        }
    } else if (openMode == 1 && legacy_) {
        for (const LegacyManifestRecord& rec : legacy_->records) {
            // Legacy records store no ID, so each is hashed in turn until one matches.
            if (fileIdFor(rec.domain.value_or(std::string()), rec.relativePath.value_or(std::string())) != fileID)
                continue;
            plaintextOfLegacy(rec, fileID);
            break;
        }
    }
    if (auto it = plaintextPaths_.find(fileID); it != plaintextPaths_.end()) return it->second;
    return (store_->folder() / "unknown" / utf8ToAnsi(fileID)).string();  // names no file
}

bool CFileListDB::indexReadable() {
    // Modes 1 and 2 have no SQLite index to probe.
    if (openMode != 0) return true;
    if (!openFlag && !Reopen()) return false;
    try {
        // Reading one row fails when the database cannot be read as SQLite.
        db->runQuery("SELECT 1 FROM Files LIMIT 1;");
        return true;
    } catch (const CppSQLite3Exception&) {
        return false;
    }
}

void CFileListDB::readFileMetadata(DBITEM_FileList& record) const {
    record.fileName = fileNameOf(record.relativePath);
    if (openMode == 2) {
        std::error_code ec;
        // In folder mode diskPath is the real file, so the size comes from disk.
        uint64_t size = fs::file_size(fs::path(record.diskPath), ec);
        if (!ec) record.size = size;
        return;
    }
    Plist::Dictionary top;
    try {
        Plist::readBuffer(record.metadata.data(), static_cast<int64_t>(record.metadata.size()), top);
    } catch (...) {
        return;  // unreadable metadata: the record keeps what it has
    }
    auto objects = top.find("$objects");
    if (objects == top.end()) return;
    const auto* list = std::any_cast<Plist::Array>(&objects->second);
    if (!list) return;
    // Only the first dictionary in $objects supplies values; the loop returns after it.
    for (const Plist::Value& v : *list) {
        const auto* file = std::any_cast<Plist::Dictionary>(&v);
        if (!file) continue;
        auto take = [&](const char* key, auto& field) {
            auto it = file->find(key);
            if (it == file->end()) return;
            if (const auto* n = std::any_cast<int64_t>(&it->second))  // other types are skipped
                field = static_cast<std::remove_reference_t<decltype(field)>>(*n);
        };
        take("LastModified", record.lastModified);
        take("LastStatusChange", record.lastStatusChange);
        take("Birth", record.birth);
        take("Size", record.size);
        // The record's time is its birth time.
        record.time = static_cast<double>(record.birth);
        return;
    }
}

std::string CFileListDB::searchRoot(const std::string& domainPattern) const {
    std::error_code ec;
    // A pattern without '%' that names an existing folder narrows the walk. "Documents" with
    // "<backup>/Documents" present gives "<backup>/Documents/"; anything else falls back to dbDir.
    if (!domainPattern.empty() && domainPattern.find('%') == std::string::npos) {
        fs::path p(domainPattern);
        if (p.is_absolute() && fs::is_directory(p, ec)) return withTrailingSeparator(domainPattern);
        if (p.is_relative() && fs::is_directory(fs::path(dbDir) / p, ec))
            return withTrailingSeparator(dbDir + domainPattern);
    }
    return dbDir;
}

const std::vector<CFileListDB::WalkedFile>& CFileListDB::walkedFiles(const std::string& root) {
    auto it = walkCache_.find(root);
    // The cache is kept until the next Open(), so files added to the folder meanwhile are not
    // seen.
    if (it != walkCache_.end()) return it->second;
    std::vector<WalkedFile> files;
    walk(root, [&](const std::string& path, uint64_t size) {
        files.push_back({path, size});
        return true;
    });
    return walkCache_.emplace(root, std::move(files)).first->second;
}

void CFileListDB::walkFolder(const std::string& root, const std::string& pattern, bool exact,
                             std::vector<std::string>& paths, std::vector<uint64_t>& sizes, int64_t limit) {
    // A limit of 0 yields nothing, a negative limit has no bound, and a limit of 2 stops the walk
    // after the second match.
    if (limit == 0) return;
    int64_t taken = 0;
    walk(withTrailingSeparator(root), [&](const std::string& path, uint64_t size) {
        if (!pathMatches(path, pattern, exact)) return true;
        paths.push_back(path);
        sizes.push_back(size);
        return limit < 0 || ++taken < limit;
    });
}

namespace {

// The lookup's queries. Manifest.db holds every file's metadata blob in the Files table,
// so a scan of the table reads all of it; the indexes on relativePath and domain are a
// fraction of its size. The first test runs over one of them alone (a covering index)
// and only its matches are read from the table: the path index when the relative pattern
// has text of its own (the usual "/sms.db"), else the domain index. Rows come in rowid
// order as from a plain scan. The plain form serves indexes without rowids.
const char* const kByPathSql =
    "Select * From Files WHERE rowid IN (Select rowid From Files WHERE relativePath LIKE ?2)"
    " and domain like ?1 and flags=1;";
const char* const kByDomainSql =
    "Select * From Files WHERE rowid IN (Select rowid From Files WHERE domain like ?1)"
    " and flags=1 and relativePath LIKE ?2;";
const char* const kPlainSql = "Select * From Files WHERE domain like ?1 and flags=1 and relativePath LIKE ?2;";

}  // namespace

int CFileListDB::lookupIndex(const std::string& domainPattern, const std::string& relativePattern,
                             FileRecords& found) {
    if (!openFlag && !Reopen()) return 0;
    size_t before = found.size();
    try {
        // Enough page cache to keep the path index in memory between lookups (300,000
        // files take about 15 MB); pages are allocated only as they are read.
        db->runQuery("PRAGMA cache_size=-65536;");
        // The patterns are bound as parameters, never pasted into the text: they may carry
        // names from inside the backup (quotes included).
        bool pathHasText = relativePattern.find_first_not_of('%') != std::string::npos;
        std::optional<CppSQLite3Statement> stmt;
        try {
            stmt.emplace(*db, pathHasText ? kByPathSql : kByDomainSql);
        } catch (const CppSQLite3Exception&) {
            // If the subquery form cannot be prepared, the plain form is used instead.
            stmt.emplace(*db, kPlainSql);
        }
        stmt->bind(1, domainPattern);
        // The leading '%' turns the pattern into a suffix match, so "/sms.db" is bound as
        // "%/sms.db"; LIKE ignores ASCII case.
        stmt->bind(2, "%" + relativePattern);
        CppSQLite3Query query = stmt->execQuery();
        // A stop request ends the loop early and still returns 1 with the rows read so far.
        while (!query.atEnd() && !stopRequested()) {
            if (BaseItem* r = ReadRow(0, query)) found.emplace_back(static_cast<DBITEM_FileList*>(r));
            query.step();
        }
    } catch (const CppSQLite3Exception&) {
        return found.size() > before ? 1 : 0;  // rows read before an error stay
    }
    return 1;
}

int CFileListDB::lookupLegacy(const std::string& domainPattern, const std::string& relativePattern,
                              FileRecords& found) {
    if (!legacy_) return 0;
    std::string domain = domainPattern;
    // The LIKE patterns are translated by hand. A leading '%' on the domain means "contains"
    // ("%Media%" looks for "Media"); any other domain must equal the record's domain, ignoring
    // case.
    bool domainContains = !domain.empty() && domain.front() == '%';
    if (domainContains) {
        domain.erase(0, 1);
        if (!domain.empty() && domain.back() == '%') domain.pop_back();
    }
    std::string path = relativePattern;
    if (!path.empty() && path.front() == '%') path.erase(0, 1);
    // The path's leading '%' is dropped. A trailing '%' or an empty path means "contains", else a
    // suffix match: "%/sms.db" needs the suffix "/sms.db".
    bool pathContains = path.empty();
    if (!path.empty() && path.back() == '%') {
        path.pop_back();
        pathContains = true;
    }
    for (const LegacyManifestRecord& rec : legacy_->records) {
        const std::string recDomain = rec.domain.value_or(std::string());
        const std::string recPath = rec.relativePath.value_or(std::string());
        bool domainOk = domainContains ? recDomain.find(domain) != std::string::npos
                                       : equalsIgnoringCase(recDomain, domain);
        if (!domainOk || !pathMatches(recPath, path, !pathContains)) continue;
        auto* r = new DBITEM_FileList;
        r->domain = utf8ToAnsi(recDomain);
        r->relativePath = utf8ToWide(recPath);
        r->fileID = fileIdFor(recDomain, recPath);
        // The legacy index carries the size and dates itself (there is no metadata blob).
        r->size = rec.length();
        r->lastModified = rec.lastModified;
        r->birth = rec.created;
        r->time = static_cast<double>(r->birth);
        // Each match is decrypted as it is found, so its plaintext path is ready for
        // diskPathForId.
        if (encryption_ == Encryption::Unlocked) plaintextOfLegacy(rec, r->fileID);
        found.emplace_back(r);
    }
    return 1;
}

int CFileListDB::lookupFolder(const std::string& root, const std::string& relativePattern, int searchFlag,
                              FileRecords& found) {
    if (!searchFlag) {
        std::error_code ec;
        // With searchFlag 0 the pattern is itself a file path, and only that file is returned.
        if (!fs::is_regular_file(relativePattern, ec)) return 0;
        uint64_t size = fs::file_size(relativePattern, ec);
        found.emplace_back(folderRecord(relativePattern, ec ? 0 : size));
        return 1;
    }
    std::string pattern;
    bool contains = false;
    // Every '%' is dropped and turns on "contains". Separators become kSep and repeats collapse:
    // on POSIX "%\\Library\\\\x.db" becomes "/Library/x.db".
    for (char c : relativePattern) {
        if (c == '%') {
            contains = true;
            continue;
        }
        char n = isSeparator(c) ? kSep : c;
        if (n == kSep && !pattern.empty() && pattern.back() == kSep) continue;  // "\\" to "\"
        pattern += n;
    }
    int count = 0;
    for (const WalkedFile& f : walkedFiles(root)) {
        if (!pathMatches(f.path, pattern, !contains)) continue;
        found.emplace_back(folderRecord(f.path, f.size));
        ++count;
    }
    // Unlike the other modes, this returns the number of matches, 0 when none.
    return count;
}

int CFileListDB::lookup(const std::string& domainPattern, const std::string& relativePattern, int searchFlag,
                        FileRecords& found) {
    switch (openMode) {
        case 0: return lookupIndex(domainPattern, relativePattern, found);
        case 1: return lookupLegacy(domainPattern, relativePattern, found);
        case 2: return lookupFolder(searchRoot(domainPattern), relativePattern, searchFlag, found);
        default: return 0;
    }
}

int CFileListDB::findFilePaths(const std::string& relativePattern, const std::string& domainPattern,
                               std::vector<std::string>& paths, int searchFlag) {
    // With no metadata wanted, ReadRow reads the blob only when it must decrypt.
    wantMetadata = 0;
    FileRecords found;
    int result = lookup(domainPattern, relativePattern, searchFlag, found);
    for (const auto& r : found)
        paths.push_back(openMode == 2 ? r->fileID : diskPathForId(r->fileID));  // decrypted by the lookup
    return result;
}

int CFileListDB::findFileRecords(int want, const std::string& domainPattern, const std::string& relativePattern,
                                 FileRecords& records, int searchFlag) {
    wantMetadata = want;
    size_t before = records.size();
    int result = lookup(domainPattern, relativePattern, searchFlag, records);
    // Only records added by this lookup are adjusted; earlier entries in `records` are left as
    // they were.
    for (size_t i = before; i < records.size(); ++i) {
        DBITEM_FileList* r = records[i].get();
        if (openMode != 2) r->diskPath = utf8ToWide(diskPathForId(r->fileID));
        r->fileName = fileNameOf(r->relativePath);
        // Folder records have no metadata blob, so their metadata is read from the file on disk.
        if (want && openMode == 2) readFileMetadata(*r);
    }
    return result;
}
