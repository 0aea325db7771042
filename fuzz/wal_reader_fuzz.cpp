// Arbitrary bytes as the WAL of a small database: checked by the WAL reader, then opened
// with the database through the read-only VFS and every table read. Any outcome but a
// crash, a sanitizer report or a leak is fine; neither file may change and nothing may
// appear beside them.
//
// Input: one mode byte, then the WAL. Mode bit 0 first mends the salts and checksums of
// every frame, so that damaged page images reach SQLite; bit 1 reads the WAL without its
// database file.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "db/CppSQLite3.h"
#include "db/WalReader.h"
#include "db/wal_fixture.h"

namespace {
namespace fs = std::filesystem;

constexpr uint8_t kModeMendChecksums = 1;
constexpr uint8_t kModeWithoutDatabase = 2;
constexpr int kMaxTables = 8;
constexpr int kMaxRowsPerTable = 2000;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder with the database the seed WALs were written for (the WAL fixture's default),
// made once and removed at exit.
struct Scratch {
    Scratch() {
        dir = fs::temp_directory_path() / ("quillmar-wal-fuzz-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir);
        main = dir / "book.db";
        fs::remove(walfixture::makeWalDatabase(main));
        wal = dir / "0a1b2c3d4e5f60718293a4b5c6d7e8f901234567";
        mainBytes = readAll(main);
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
    fs::path main;
    fs::path wal;
    std::string mainBytes;
};

const Scratch& scratch() {
    static const Scratch s;
    return s;
}

void readEveryTable(CppSQLite3DB& db) {
    std::vector<std::string> tables;
    try {
        for (CppSQLite3Query q = db.runQuery("SELECT name FROM sqlite_master WHERE type='table';");
             !q.atEnd() && tables.size() < kMaxTables; q.step())
            tables.push_back(q.fieldString(0));
    } catch (const CppSQLite3Exception&) {
    }
    for (const std::string& table : tables) {
        try {
            std::string quoted;
            for (char c : table) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
            CppSQLite3Query q = db.runQuery("SELECT * FROM \"" + quoted + "\";");
            for (int rows = 0; !q.atEnd() && rows < kMaxRowsPerTable; ++rows, q.step())
                for (int i = 0; i < q.columnCount(); ++i) {
                    int length = 0;
                    q.columnBlob(i, length);
                }
        } catch (const CppSQLite3Exception&) {
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Scratch& s = scratch();
    const uint8_t mode = size > 0 ? data[0] : 0;
    std::vector<uint8_t> bytes(size > 0 ? data + 1 : data, data + size);
    if (mode & kModeMendChecksums) walfixture::writeChecksums(bytes.data(), bytes.size());

    WalSummary summary = readWalSummary(bytes);
    if (summary.committedBytes > bytes.size()) std::abort();
    if (summary.committedFrames > 0 &&
        (summary.committedBytes - wal::kHeaderSize) % (wal::kFrameHeaderSize + summary.pageSize) != 0)
        std::abort();

    {
        std::ofstream out(s.wal, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const bool withoutDatabase = (mode & kModeWithoutDatabase) != 0;
    if (withoutDatabase) fs::remove(s.main);
    {
        CppSQLite3DB db;
        std::vector<std::string> warnings;
        try {
            db.openReadOnly(s.main.string(), s.wal.string(), warnings);
            readEveryTable(db);
        } catch (const CppSQLite3Exception&) {
        }
    }
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm", "-journal"})
        if (fs::exists(s.main.string() + suffix, ec) || fs::exists(s.wal.string() + suffix, ec)) std::abort();
    if (fs::file_size(s.wal, ec) != bytes.size()) std::abort();
    if (withoutDatabase) {
        if (fs::exists(s.main, ec)) std::abort();
        std::ofstream(s.main, std::ios::binary) << s.mainBytes;
    } else if (readAll(s.main) != s.mainBytes) {
        std::abort();
    }
    return 0;
}
