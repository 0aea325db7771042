#include "db/BackupVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace backupvfs {
namespace {

constexpr std::string_view kWalSuffix = "-wal";
constexpr const char* kSessionPrefix = "quillmar-backup-";
constexpr int kMaxPathname = 512;
constexpr int kSectorSize = 4096;
// File types SQLite opens without a name in the temporary folder (sorts, statement
// journals); they go to the default VFS.
constexpr int kTemporaryTypes =
    SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_SUBJOURNAL;

std::mutex gMutex;
std::map<std::string, std::weak_ptr<Session>, std::less<>> gSessions;  // by database name
std::atomic<uint64_t> gNextSession{1};
sqlite3_vfs* gDefault = nullptr;
sqlite3_vfs gVfs{};
std::once_flag gRegistered;

std::shared_ptr<Session> findSession(std::string_view name) {
    std::lock_guard lock(gMutex);
    auto it = gSessions.find(name);
    return it == gSessions.end() ? nullptr : it->second.lock();
}

// The session whose WAL is `name` (its database name + "-wal"), or null.
std::shared_ptr<Session> findWalSession(std::string_view name) {
    if (name.size() <= kWalSuffix.size() || name.substr(name.size() - kWalSuffix.size()) != kWalSuffix)
        return nullptr;
    return findSession(name.substr(0, name.size() - kWalSuffix.size()));
}

// One open file of a session: the database or its WAL.
struct BackupFile {
    std::shared_ptr<Session> session;
    const uint8_t* mapped = nullptr;       // the WAL's bytes, or null
    sqlite3_file* real = nullptr;          // the file opened by the default VFS, or null
    sqlite3_filename realName = nullptr;   // its name as the default VFS was given it
    sqlite3_int64 size = 0;                // the size SQLite is shown
    std::vector<void*> shm;                // WAL-index regions (database file only)
};

// What SQLite allocates (szOsFile bytes) and hands to every file method.
struct FileSlot {
    sqlite3_file base;
    BackupFile* file;
};

BackupFile& fileOf(sqlite3_file* f) { return *reinterpret_cast<FileSlot*>(f)->file; }

void releaseShm(BackupFile& file) {
    for (void* region : file.shm) sqlite3_free(region);
    file.shm.clear();
}

void destroy(BackupFile* file) {
    if (file->real) {
        if (file->real->pMethods) file->real->pMethods->xClose(file->real);
        sqlite3_free(file->real);
    }
    sqlite3_free_filename(file->realName);
    releaseShm(*file);
    delete file;
}

// ---- file methods ------------------------------------------------------------------------

int fileClose(sqlite3_file* f) {
    auto* slot = reinterpret_cast<FileSlot*>(f);
    destroy(slot->file);
    slot->file = nullptr;
    return SQLITE_OK;
}

// Reads within the size SQLite is shown; past it, or where the real file is shorter or
// missing, the buffer is zero-filled as SQLite expects of a short read.
int fileRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    BackupFile& file = fileOf(f);
    if (offset < 0 || amount < 0) return SQLITE_IOERR_READ;
    auto* out = static_cast<unsigned char*>(buffer);
    sqlite3_int64 inside = offset >= file.size ? 0 : std::min<sqlite3_int64>(amount, file.size - offset);
    int rc = SQLITE_OK;
    if (inside > 0 && file.mapped) {
        std::memcpy(out, file.mapped + offset, static_cast<std::size_t>(inside));
    } else if (inside > 0 && file.real) {
        rc = file.real->pMethods->xRead(file.real, out, static_cast<int>(inside), offset);
        if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
    } else if (inside > 0) {
        std::memset(out, 0, static_cast<std::size_t>(inside));  // a missing database reads as zeros
    }
    if (inside < amount) {
        std::memset(out + inside, 0, static_cast<std::size_t>(amount - inside));
        return SQLITE_IOERR_SHORT_READ;
    }
    return rc;
}

int fileWrite(sqlite3_file*, const void*, int, sqlite3_int64) { return SQLITE_READONLY; }
int fileTruncate(sqlite3_file*, sqlite3_int64) { return SQLITE_READONLY; }
int fileSync(sqlite3_file*, int) { return SQLITE_OK; }  // nothing was written

int fileSize(sqlite3_file* f, sqlite3_int64* size) {
    *size = fileOf(f).size;
    return SQLITE_OK;
}

// Locks are granted within the process up to a shared lock; a reserved or exclusive lock
// (a write, a checkpoint on close) is refused.
int fileLock(sqlite3_file*, int level) { return level <= SQLITE_LOCK_SHARED ? SQLITE_OK : SQLITE_BUSY; }
int fileUnlock(sqlite3_file*, int) { return SQLITE_OK; }
int fileCheckReservedLock(sqlite3_file*, int* reserved) {
    *reserved = 0;
    return SQLITE_OK;
}
int fileControl(sqlite3_file*, int, void*) { return SQLITE_NOTFOUND; }
int fileSectorSize(sqlite3_file*) { return kSectorSize; }
int fileDeviceCharacteristics(sqlite3_file*) { return 0; }

// The WAL index lives in heap regions of this connection's database file.
int fileShmMap(sqlite3_file* f, int region, int regionSize, int extend, void volatile** out) {
    BackupFile& file = fileOf(f);
    *out = nullptr;
    if (region < 0 || regionSize <= 0) return SQLITE_IOERR_SHMMAP;
    auto index = static_cast<std::size_t>(region);
    // The index built beforehand exists from the start (when SQLite asks for regions of
    // the size it was built for).
    const std::vector<WalIndexRegion>& built = file.session->files.walIndex;
    const bool prebuilt = index < built.size() && static_cast<std::size_t>(regionSize) == walindex::kRegionSize;
    if (index >= file.shm.size()) {
        if (!extend && !prebuilt) return SQLITE_OK;  // not there yet
        file.shm.resize(index + 1, nullptr);
    }
    if (!file.shm[index]) {
        void* memory = sqlite3_malloc(regionSize);
        if (!memory) return SQLITE_NOMEM;
        if (prebuilt)
            std::memcpy(memory, built[index].data(), walindex::kRegionSize);
        else
            std::memset(memory, 0, static_cast<std::size_t>(regionSize));
        file.shm[index] = memory;
    }
    *out = file.shm[index];
    return SQLITE_OK;
}

int fileShmLock(sqlite3_file*, int, int, int) { return SQLITE_OK; }  // one connection per index
void fileShmBarrier(sqlite3_file*) { std::atomic_thread_fence(std::memory_order_seq_cst); }
int fileShmUnmap(sqlite3_file* f, int) {
    releaseShm(fileOf(f));
    return SQLITE_OK;
}

constexpr sqlite3_io_methods kMethods = {
    2,  // version 2: with the WAL-index methods
    fileClose,
    fileRead,
    fileWrite,
    fileTruncate,
    fileSync,
    fileSize,
    fileLock,
    fileUnlock,
    fileCheckReservedLock,
    fileControl,
    fileSectorSize,
    fileDeviceCharacteristics,
    fileShmMap,
    fileShmLock,
    fileShmBarrier,
    fileShmUnmap,
    nullptr,
    nullptr,
};

// ---- VFS methods -------------------------------------------------------------------------

// Opens `path` read-only through the default VFS into `file`.
int openReal(BackupFile& file, const std::string& path) {
    file.realName = sqlite3_create_filename(path.c_str(), "", "", 0, nullptr);
    file.real = static_cast<sqlite3_file*>(sqlite3_malloc(gDefault->szOsFile));
    if (!file.realName || !file.real) return SQLITE_NOMEM;
    std::memset(file.real, 0, static_cast<std::size_t>(gDefault->szOsFile));
    int outFlags = 0;
    int rc = gDefault->xOpen(gDefault, file.realName, file.real, SQLITE_OPEN_READONLY | SQLITE_OPEN_MAIN_DB,
                             &outFlags);
    if (rc != SQLITE_OK) return rc;
    return file.real->pMethods->xFileSize(file.real, &file.size);
}

int vfsOpen(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    if (!name && (flags & kTemporaryTypes)) return gDefault->xOpen(gDefault, name, f, flags, outFlags);
    auto* slot = reinterpret_cast<FileSlot*>(f);
    slot->base.pMethods = nullptr;
    if (!name) return SQLITE_CANTOPEN;
    const bool isWal = (flags & SQLITE_OPEN_WAL) != 0;
    if (!isWal && !(flags & SQLITE_OPEN_MAIN_DB)) return SQLITE_CANTOPEN;  // journals: none exist
    std::shared_ptr<Session> session = isWal ? findWalSession(name) : findSession(name);
    if (!session) return SQLITE_CANTOPEN;

    auto* file = new (std::nothrow) BackupFile;
    if (!file) return SQLITE_NOMEM;
    file->session = session;
    const Files& files = session->files;
    int rc = SQLITE_OK;
    if (isWal) {
        if (!files.wal || files.wal->bytes().size() < files.walBytes) {
            rc = SQLITE_CANTOPEN;
        } else {
            file->mapped = files.wal->bytes().data();
            file->size = static_cast<sqlite3_int64>(files.walBytes);
        }
    } else {
        if (files.mainPresent) rc = openReal(*file, files.mainPath);
        // A missing or empty database is shown as large as the WAL's last commit says,
        // so that SQLite reads the WAL at all; pages the WAL lacks read as zeros.
        if (file->size < static_cast<sqlite3_int64>(files.pageSize))
            file->size = std::max<sqlite3_int64>(
                file->size, static_cast<sqlite3_int64>(files.pageSize) * files.databasePages);
    }
    if (rc != SQLITE_OK) {
        destroy(file);
        return rc;
    }
    slot->file = file;
    slot->base.pMethods = &kMethods;
    if (outFlags) *outFlags = SQLITE_OPEN_READONLY;
    return SQLITE_OK;
}

int vfsDelete(sqlite3_vfs*, const char*, int) { return SQLITE_IOERR_DELETE; }

// A session's database and WAL exist; nothing else does, and nothing is writable.
int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* result) {
    *result = 0;
    if (!name || flags == SQLITE_ACCESS_READWRITE) return SQLITE_OK;
    if (findSession(name)) *result = 1;
    else if (auto session = findWalSession(name)) *result = session->files.walBytes > 0 ? 1 : 0;
    return SQLITE_OK;
}

int vfsFullPathname(sqlite3_vfs*, const char* name, int outSize, char* out) {
    if (std::strlen(name) >= static_cast<std::size_t>(outSize)) return SQLITE_CANTOPEN;
    sqlite3_snprintf(outSize, out, "%s", name);
    return SQLITE_OK;
}

void* vfsDlOpen(sqlite3_vfs*, const char* name) { return gDefault->xDlOpen(gDefault, name); }
void vfsDlError(sqlite3_vfs*, int n, char* out) { gDefault->xDlError(gDefault, n, out); }
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return gDefault->xDlSym(gDefault, handle, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* handle) { gDefault->xDlClose(gDefault, handle); }
int vfsRandomness(sqlite3_vfs*, int n, char* out) { return gDefault->xRandomness(gDefault, n, out); }
int vfsSleep(sqlite3_vfs*, int micros) { return gDefault->xSleep(gDefault, micros); }
int vfsCurrentTime(sqlite3_vfs*, double* now) { return gDefault->xCurrentTime(gDefault, now); }
int vfsGetLastError(sqlite3_vfs*, int n, char* out) {
    return gDefault->xGetLastError ? gDefault->xGetLastError(gDefault, n, out) : 0;
}
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) {
    if (gDefault->iVersion >= 2 && gDefault->xCurrentTimeInt64) return gDefault->xCurrentTimeInt64(gDefault, now);
    double day = 0;
    int rc = gDefault->xCurrentTime(gDefault, &day);
    *now = static_cast<sqlite3_int64>(day * 86400000.0);
    return rc;
}

void registerVfs() {
    gDefault = sqlite3_vfs_find(nullptr);
    gVfs.iVersion = 2;
    gVfs.szOsFile = std::max<int>(sizeof(FileSlot), gDefault->szOsFile);
    gVfs.mxPathname = kMaxPathname;
    gVfs.zName = kVfsName;
    gVfs.xOpen = vfsOpen;
    gVfs.xDelete = vfsDelete;
    gVfs.xAccess = vfsAccess;
    gVfs.xFullPathname = vfsFullPathname;
    gVfs.xDlOpen = vfsDlOpen;
    gVfs.xDlError = vfsDlError;
    gVfs.xDlSym = vfsDlSym;
    gVfs.xDlClose = vfsDlClose;
    gVfs.xRandomness = vfsRandomness;
    gVfs.xSleep = vfsSleep;
    gVfs.xCurrentTime = vfsCurrentTime;
    gVfs.xGetLastError = vfsGetLastError;
    gVfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    sqlite3_vfs_register(&gVfs, 0);
}

}  // namespace

Session::~Session() {
    std::lock_guard lock(gMutex);
    auto it = gSessions.find(name);
    if (it != gSessions.end() && it->second.expired()) gSessions.erase(it);
}

std::shared_ptr<Session> openSession(Files files) {
    std::call_once(gRegistered, registerVfs);
    auto session = std::make_shared<Session>();
    session->files = std::move(files);
    session->name = kSessionPrefix + std::to_string(gNextSession++) + ".db";
    std::lock_guard lock(gMutex);
    gSessions[session->name] = session;
    return session;
}

}  // namespace backupvfs
