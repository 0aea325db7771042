#pragma once
// The one way into a phone database of a backup: where it is (the main file and, on
// current phones, its write-ahead log, which a backup keeps as an entry of its own) and
// the one place that opens it, for SQLite reading and for carving alike.
//
//   const BackupDatabase sms = locateDatabase(index, {"sms.db", "HomeDomain"}, backupFolder);
//   if (!sms.lookupOk) ...        // the index cannot be queried
//   if (!sms.found()) ...         // not in this backup
//   extractor.load(sms, ctx);     // Extractor::load opens it (extract/Extractor.h)
#include <string>

class CFileListDB;

namespace quillmar::extract {

// A database as the category table names it.
struct DatabaseRef {
    const char* file;    // "sms.db": the relative path's last part
    const char* domain;  // "HomeDomain"
    // In a folder without index: the sub-folder to search ("MediaDomain"); null: the
    // whole folder.
    const char* looseRoot = nullptr;
    // Looked up without a leading "/" in an index too (the file sits at the domain's root).
    bool bareNameInIndex = false;
};

struct BackupDatabase {
    bool lookupOk = false;  // the look-up could be made (index) / found something (folder)
    std::string path;       // the main file on disk; empty when not found
    std::string walPath;    // its write-ahead log on disk; empty when there is none
    bool found() const { return !path.empty(); }
};

// Finds the first file matching `ref` and the "-wal" entry of that same file (same
// domain, relative path + "-wal"; in a folder: the file beside it). `searchRoot` is the
// backup folder, walked when it has no index.
BackupDatabase locateDatabase(CFileListDB& index, const DatabaseRef& ref, const std::string& searchRoot);

// A database outside any backup (a file given by the user): its "-wal" beside it.
BackupDatabase databaseAt(const std::string& path);

}  // namespace quillmar::extract
