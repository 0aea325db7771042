// CppSQLite3DB::openReadOnly: a backup database with its WAL (see CppSQLite3.h).
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "db/BackupVfs.h"
#include "db/CppSQLite3.h"
#include "db/FileMapping.h"
#include "db/WalIndex.h"
#include "db/WalReader.h"

namespace {

namespace fs = std::filesystem;

// sizeof includes the terminator, so memcmp compares all 16 bytes, the NUL included.
constexpr char kDatabaseMagic[] = "SQLite format 3";  // with its terminator: 16 bytes
// Two header bytes cannot hold 65536, so the file stores 1 in its place.
constexpr uint32_t kPageSizeStoredAsOne = 65536;

// The page size in a database file's header, or 0 when the file has no SQLite header.
uint32_t databasePageSize(const std::string& path) {
    unsigned char header[wal::kDatabaseHeaderSize];
    std::ifstream in(path, std::ios::binary);
    // A file shorter than the header fails the read and counts as having no header.
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return 0;
    if (std::memcmp(header, kDatabaseMagic, sizeof kDatabaseMagic) != 0) return 0;
    // The page size is stored big-endian, so the bytes 0x10 0x00 give 4096.
    uint32_t size = (uint32_t{header[wal::kDatabaseHeaderPageSize]} << 8) | header[wal::kDatabaseHeaderPageSize + 1];
    return size == 1 ? kPageSizeStoredAsOne : size;
}

}  // namespace

// Falls back to a plain immutable open of the database, adding a warning, whenever the WAL is
// absent, cannot be mapped, or has a different page size. Only a WAL with committed frames leads
// to a backup VFS session.
void CppSQLite3DB::openReadOnly(const std::string& mainPath, const std::string& walPath,
                                std::vector<std::string>& warnings) {
    if (db_) closeConnection();
    std::error_code ec;
    // The error_code overload keeps a failed check from throwing; such a file then counts as
    // missing.
    const bool mainPresent = fs::is_regular_file(mainPath, ec);
    if (walPath.empty()) return openFile(mainPath);
    if (!fs::is_regular_file(walPath, ec)) {
        warnings.push_back("The WAL of this database is missing or not a file; the database is read without it.");
        return openFile(mainPath);
    }
    auto mapping = std::make_shared<FileMapping>();
    if (!mapping->open(walPath)) {
        warnings.push_back("The WAL of this database cannot be opened; the database is read without it.");
        return openFile(mainPath);
    }
    WalSummary wal = readWalSummary(mapping->bytes(), /*keepFramePages=*/true);
    warnings.insert(warnings.end(), wal.warnings.begin(), wal.warnings.end());
    // Page sizes are compared only when the WAL has commits and the main file exists. A main file
    // without a SQLite header gives 0 and is not compared.
    if (wal.committedFrames > 0 && mainPresent) {
        uint32_t mainPageSize = databasePageSize(mainPath);
        if (mainPageSize != 0 && mainPageSize != wal.pageSize) {
            warnings.push_back("The WAL has pages of " + std::to_string(wal.pageSize) + " bytes but its database of " +
                               std::to_string(mainPageSize) + "; the WAL is not read.");
            return openFile(mainPath);
        }
    }
    // With nothing committed, the WAL adds no page, so only the main file can supply data.
    if (wal.committedFrames == 0) {
        if (!mainPresent)
            throw CppSQLite3Exception(SQLITE_CANTOPEN,
                                      "the database file is missing and its WAL holds no committed page");
        return openFile(mainPath);
    }
    if (!mainPresent)
        warnings.push_back("The database file is missing; it is read from its WAL alone, and pages the WAL "
                           "does not hold read as empty.");

    // The session takes the mapping and the index built from the WAL summary, so both stay alive
    // after this function returns.
    auto session = backupvfs::openSession({mainPath, std::move(mapping), wal.committedBytes, wal.pageSize, wal.databasePages,
                                           mainPresent, buildWalIndex(wal)});
    sqlite3* handle = nullptr;
    int rc = sqlite3_open_v2(session->name.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX,
                             backupvfs::kVfsName);
    if (rc != SQLITE_OK) {
        CppSQLite3Exception error(rc, handle ? sqlite3_errmsg(handle) : nullptr);
        sqlite3_close(handle);
        throw error;
    }
    // Keeps the session alive as long as the connection; closeConnection closes the handle first
    // and only then drops the session.
    walSession_ = std::move(session);
    adopt(handle);
}
