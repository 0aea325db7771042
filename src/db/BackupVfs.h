#pragma once
// A read-only SQLite VFS that lets SQLite read a backup's database together with its WAL
// where they lie, without writing anything anywhere.
//
// Why a VFS: SQLite looks for the WAL under the database's name + "-wal", keeps the WAL
// index in a "-shm" file beside it, and may checkpoint, delete or roll back files when
// it opens or closes them. In a backup the WAL is its own entry under a hashed name, the
// folder must stay untouched, and a copy of a large database is too costly. The other
// ways all copy or write: a private copy of database and WAL, a link to the WAL under the
// expected name, the database rebuilt in memory (sqlite3_deserialize) from the file and
// the frames, or a plain open with "-shm" and checkpoints left to SQLite. This VFS
// (registered once, wrapping the default one) shows SQLite one session's files under
// names of its own: the database ("quillmar-backup-N.db") and its WAL
// ("quillmar-backup-N.db-wal"): the database opened read-only on its real path, the WAL
// read from the mapping its check was made on (so its pages cost a copy from memory, not
// a system call, and SQLite sees exactly the bytes that were checked). It keeps the
// WAL index on the heap, grants the locks within the process (a reader never needs more
// than a shared lock, so anything above it is refused and no checkpoint can start), says
// no other file exists (no hot journal is ever seen, so none is rolled back) and refuses
// every write, truncation and deletion. Temporary files of sorts go to the default VFS
// in the temporary folder, as for any connection.
//
// The WAL is shown only up to its last good commit (checked beforehand, see
// db/WalReader.h), and each connection's WAL index starts as a copy of the one built in
// that check (db/WalIndex.h), so SQLite does not scan the log again. A database file that is missing or empty reads as zeros, sized from the
// WAL's last commit, so that pages the WAL holds can still be read.
//
// Usage (CppSQLite3DB::openReadOnly does this):
//     auto session = backupvfs::openSession({mainPath, walMapping, walBytes, pageSize, pages, mainPresent, index});
//     sqlite3_open_v2(session->name.c_str(), &db, SQLITE_OPEN_READONLY, backupvfs::kVfsName);
//     ...  // keep `session` alive until the connection is closed
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "db/FileMapping.h"
#include "db/WalIndex.h"

namespace backupvfs {

inline constexpr const char* kVfsName = "quillmar-backup";

struct Files {
    std::string mainPath;         // the database file (may be missing)
    std::shared_ptr<const FileMapping> wal;  // its WAL, mapped
    uint64_t walBytes = 0;        // bytes of the WAL SQLite is shown (header + committed frames)
    uint32_t pageSize = 0;        // the WAL's page size
    uint32_t databasePages = 0;   // database size in pages after the WAL's last commit
    bool mainPresent = false;     // false: the database reads as zeros
    std::vector<WalIndexRegion> walIndex;  // the WAL index built beforehand, or empty
};

struct Session {
    Files files;
    std::string name;  // the database name SQLite is given for this session
    ~Session();
};

// Registers the VFS (once) and a session for these files; the session is known to the
// VFS while the returned pointer (or a copy) lives.
std::shared_ptr<Session> openSession(Files files);

}  // namespace backupvfs
