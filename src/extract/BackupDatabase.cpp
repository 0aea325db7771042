/*
 * Finds a backup's database file and its "-wal" companion by trying a chain of references in turn.
 * locateDatabase follows the chain through orElse and asks locateOne at each place. In folder mode
 * locateOne searches a folder by file name; otherwise it looks the file up in the index by domain
 * and path and turns its ID into a disk path. The first place that yields a database wins.
 * Otherwise the empty result still tells whether any lookup succeeded.
 */
#include "extract/BackupDatabase.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "backup/FileListDB.h"
#include "records/TextConv.h"

namespace quillmar::extract {

namespace fs = std::filesystem;

namespace {
constexpr const char* kWalSuffix = "-wal";
constexpr int kIndexMode = 0, kLegacyMode = 1, kFolderMode = 2;

bool isFile(const std::string& path) {
    std::error_code ec;
    // An empty path, or one that cannot be examined, counts as no file.
    return !path.empty() && fs::is_regular_file(path, ec);
}
}  // namespace

BackupDatabase databaseAt(const std::string& path) {
    BackupDatabase db;
    db.lookupOk = isFile(path);
    if (!db.lookupOk) return db;
    db.path = path;
    if (isFile(path + kWalSuffix)) db.walPath = path + kWalSuffix;
    return db;
}

namespace {
BackupDatabase locateOne(CFileListDB& index, const DatabaseRef& ref, const std::string& searchRoot) {
    BackupDatabase out;
    if (index.openMode == kFolderMode) {
        std::vector<std::string> paths;
        // In folder mode, the reference's own root replaces searchRoot when it is set, and only
        // the first match is asked for.
        out.lookupOk = index.findFilePaths(ref.file, ref.looseRoot ? ref.looseRoot : searchRoot, paths, 1) > 0;
        if (!paths.empty()) out = databaseAt(paths.front());
        return out;
    }
    // Index paths are looked up with a leading '/' unless the reference says the bare name is what
    // the index holds.
    const std::string relative = ref.bareNameInIndex ? ref.file : std::string("/") + ref.file;
    FileRecords owned;
    out.lookupOk = index.findFileRecords(0, ref.domain, relative, owned, 1) != 0;
    if (owned.empty()) return out;
    const DBITEM_FileList& main = *owned.front();
    out.path = index.diskPathForId(main.fileID);
    if (index.openMode == kIndexMode || index.openMode == kLegacyMode) {
        // The companion's ID comes from fileIdFor with the domain and the main file's path plus
        // "-wal". The companion is kept only if that disk file exists.
        const std::string wal = index.diskPathForId(
            CFileListDB::fileIdFor(main.domain, wideToUtf8(main.relativePath) + kWalSuffix));
        if (isFile(wal)) out.walPath = wal;
    }
    return out;
}
}  // namespace

BackupDatabase locateDatabase(CFileListDB& index, const DatabaseRef& ref, const std::string& searchRoot) {
    bool lookupOk = false;
    constexpr int kMostPlaces = 8;  // a bound on the chain, whatever the table holds
    int places = 0;
    // Places are counted as the chain is followed, so a chain that loops back on itself still ends
    // after 8.
    for (const DatabaseRef* at = &ref; at && places < kMostPlaces; at = at->orElse, ++places) {
        BackupDatabase db = locateOne(index, *at, searchRoot);
        // lookupOk gathers over the whole chain: it is true when any place's lookup succeeded,
        // even if no place found a file.
        lookupOk = lookupOk || db.lookupOk;
        if (db.found()) return db;
    }
    BackupDatabase none;
    none.lookupOk = lookupOk;
    return none;
}

}  // namespace quillmar::extract
