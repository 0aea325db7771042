#pragma once
// Databases left in WAL mode, for the WAL tests and the WAL benchmark: a table `person`
// whose first rows are checkpointed into the database file and whose later rows live only
// in the WAL, one transaction per batch. Made with SQLite itself; no test framework needed.
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace walfixture {

namespace fs = std::filesystem;

inline void run(sqlite3* db, const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
        std::string text = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error(text + " in " + sql);
    }
}

inline std::string mainRowName(int i) { return "main-" + std::to_string(i); }
inline std::string walRowName(std::size_t batch, int i) {
    return "wal-" + std::to_string(batch) + "-" + std::to_string(i);
}

struct Options {
    int mainRows = 3;                   // rows checkpointed into the database file
    std::vector<int> walBatches{2, 2};  // rows per transaction left in the WAL
    int pageSize = 4096;
    int textBytes = 0;                  // padding added to each name (bigger rows)
    bool walFromCreation = false;       // no checkpoint at all: even the schema is in the WAL
    bool restartBeforeLastBatch = false;  // checkpoint all, so the last batch starts the log
                                          // anew over the frames of the earlier ones
};

// Writes `main` and `main`-wal (no -shm is left). Returns the WAL's path.
inline fs::path makeWalDatabase(const fs::path& main, const Options& o = {}) {
    fs::remove(main);
    sqlite3* db = nullptr;
    if (sqlite3_open(main.string().c_str(), &db) != SQLITE_OK) throw std::runtime_error("cannot create " + main.string());
    // The last connection must not checkpoint nor delete the WAL when it closes.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    const std::string pad = "'" + std::string(static_cast<std::size_t>(o.textBytes), 'x') + "'";
    try {
        run(db, "PRAGMA page_size=" + std::to_string(o.pageSize) + "; PRAGMA journal_mode=WAL;"
                "PRAGMA wal_autocheckpoint=0; PRAGMA synchronous=OFF;");
        run(db, "CREATE TABLE person(id INTEGER PRIMARY KEY, name TEXT, pad TEXT);");
        std::string rows = "BEGIN;";
        for (int i = 0; i < o.mainRows; ++i)
            rows += "INSERT INTO person(name, pad) VALUES('" + mainRowName(i) + "', " + pad + ");";
        run(db, rows + "COMMIT;");
        if (!o.walFromCreation) run(db, "PRAGMA wal_checkpoint(TRUNCATE);");
        for (std::size_t b = 0; b < o.walBatches.size(); ++b) {
            if (o.restartBeforeLastBatch && b + 1 == o.walBatches.size()) run(db, "PRAGMA wal_checkpoint(RESTART);");
            std::string batch = "BEGIN;";
            for (int i = 0; i < o.walBatches[b]; ++i)
                batch += "INSERT INTO person(name, pad) VALUES('" + walRowName(b, i) + "', " + pad + ");";
            run(db, batch + "COMMIT;");
        }
    } catch (...) {
        sqlite3_close(db);
        throw;
    }
    sqlite3_close(db);
    fs::remove(main.string() + "-shm");
    return main.string() + "-wal";
}

inline uint32_t get32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
inline void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// The WAL checksum, the plain way (words of 32 bits, two at a time).
inline void checksum(uint32_t& s0, uint32_t& s1, const uint8_t* p, std::size_t n, bool bigEndianWords) {
    for (std::size_t i = 0; i + 8 <= n; i += 8) {
        uint32_t x0 = bigEndianWords ? get32(p + i) : (p[i] | p[i + 1] << 8 | p[i + 2] << 16 | uint32_t(p[i + 3]) << 24);
        uint32_t x1 = bigEndianWords ? get32(p + i + 4)
                                     : (p[i + 4] | p[i + 5] << 8 | p[i + 6] << 16 | uint32_t(p[i + 7]) << 24);
        s0 += x0 + s1;
        s1 += x1 + s0;
    }
}

// Gives the WAL header and every whole frame the header's salts and the checksums the log
// expects, in the word order its magic names (bytes 0..3 of the header).
inline void writeChecksums(uint8_t* w, std::size_t size) {
    constexpr std::size_t kHeader = 32, kFrameHeader = 24;
    if (size < kHeader) return;
    const uint32_t pageSize = get32(w + 8);
    if (pageSize < 512 || pageSize > 65536) return;
    const bool bigEndianWords = (get32(w) & 1) != 0;
    uint32_t s0 = 0, s1 = 0;
    checksum(s0, s1, w, 24, bigEndianWords);
    put32(w + 24, s0);
    put32(w + 28, s1);
    const std::size_t frameSize = kFrameHeader + pageSize;
    for (std::size_t at = kHeader; at + frameSize <= size; at += frameSize) {
        std::copy(w + 16, w + 24, w + at + 8);  // salts
        checksum(s0, s1, w + at, 8, bigEndianWords);
        checksum(s0, s1, w + at + kFrameHeader, pageSize, bigEndianWords);
        put32(w + at + 16, s0);
        put32(w + at + 20, s1);
    }
}

// Frame numbers (from 1) of the commit frames of a WAL file.
inline std::vector<uint64_t> commitFrames(const std::string& walBytes) {
    auto be32 = [&](std::size_t at) { return get32(reinterpret_cast<const uint8_t*>(walBytes.data()) + at); };
    std::vector<uint64_t> commits;
    if (walBytes.size() < 32) return commits;
    const std::size_t frameSize = 24 + be32(8);
    for (std::size_t off = 32, n = 1; off + frameSize <= walBytes.size(); off += frameSize, ++n)
        if (be32(off + 4) != 0) commits.push_back(n);
    return commits;
}

}  // namespace walfixture
