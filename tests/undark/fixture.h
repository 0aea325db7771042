#pragma once
// Builds small real SQLite files for the carver tests: a table of any shape, rows with
// exact serial types, deletions with secure_delete off so the bytes stay in the file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "undark/carver.h"

namespace carvetest {

struct Blob {
    std::string bytes;
};
// NULL, integer, real, text or blob.
using Value = std::variant<std::monostate, std::int64_t, double, std::string, Blob>;

inline std::filesystem::path tempFile(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    auto dir = std::filesystem::temp_directory_path() / "quillmar-undark-tests";
    std::filesystem::create_directories(dir);
    return dir / (std::string(info->test_suite_name()) + "." + info->name() + "." + name);
}

inline std::vector<std::uint8_t> readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 36-character upper-case UUID text drawn from `rng`.
inline std::string uuid(std::mt19937_64& rng) {
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < 36; ++i) s += (i == 8 || i == 13 || i == 18 || i == 23) ? '-' : hex[rng() % 16];
    return s;
}

class Db {
public:
    explicit Db(const std::filesystem::path& file, int pageSize = 4096) : path_(file) {
        std::filesystem::remove(file);
        if (sqlite3_open(file.string().c_str(), &db_) != SQLITE_OK) ADD_FAILURE() << "cannot create " << file;
        exec("PRAGMA page_size=" + std::to_string(pageSize) +
             "; PRAGMA secure_delete=OFF; PRAGMA journal_mode=DELETE; PRAGMA auto_vacuum=NONE; PRAGMA synchronous=OFF;");
    }
    ~Db() { close(); }
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    void exec(const std::string& sql) {
        char* err = nullptr;
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
            ADD_FAILURE() << (err ? err : "error") << " in " << sql.substr(0, 120);
            sqlite3_free(err);
        }
    }

    // CREATE TABLE name (ROWID INTEGER PRIMARY KEY, c1, c2, ...) with `columns` columns.
    void createTable(const std::string& name, int columns) {
        std::string sql = "CREATE TABLE " + name + " (id INTEGER PRIMARY KEY";
        for (int c = 1; c < columns; ++c) sql += ", c" + std::to_string(c);
        exec(sql + ")");
    }

    // Inserts values for columns 1.. of `table`; returns the rowid.
    std::int64_t insert(const std::string& table, const std::vector<Value>& values) {
        std::string sql = "INSERT INTO " + table + " VALUES (NULL";
        for (size_t i = 0; i < values.size(); ++i) sql += ", ?";
        sql += ")";
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr);
        for (size_t i = 0; i < values.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            const Value& v = values[i];
            if (auto* n = std::get_if<std::int64_t>(&v)) sqlite3_bind_int64(st, at, *n);
            else if (auto* d = std::get_if<double>(&v)) sqlite3_bind_double(st, at, *d);
            else if (auto* s = std::get_if<std::string>(&v))
                sqlite3_bind_text(st, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
            else if (auto* b = std::get_if<Blob>(&v))
                sqlite3_bind_blob(st, at, b->bytes.data(), static_cast<int>(b->bytes.size()), SQLITE_TRANSIENT);
            else sqlite3_bind_null(st, at);
        }
        if (sqlite3_step(st) != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(db_);
        sqlite3_finalize(st);
        return sqlite3_last_insert_rowid(db_);
    }

    void remove(const std::string& table, std::int64_t rowid) {
        exec("DELETE FROM " + table + " WHERE rowid=" + std::to_string(rowid));
    }

    // Closes the connection and returns the file's bytes.
    std::vector<std::uint8_t> bytes() {
        close();
        return readAll(path_);
    }
    void close() {
        if (db_) sqlite3_close(db_);
        db_ = nullptr;
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    sqlite3* db_ = nullptr;
};

// Values for columns 1..columns-1: `fill` everywhere except the listed columns.
inline std::vector<Value> rowOf(int columns, const Value& fill, std::initializer_list<std::pair<int, Value>> set) {
    std::vector<Value> v(static_cast<size_t>(columns - 1), fill);
    for (const auto& [c, val] : set) v[static_cast<size_t>(c - 1)] = val;
    return v;
}

inline std::vector<CarvedRow> carve(int code, const std::vector<std::uint8_t>& bytes, int cells = -1) {
    undark::Carver c(code, cells);
    EXPECT_TRUE(c.ok()) << c.error();
    return c.scan(bytes);
}

// The text of each row's cell `column`, for rows that have it.
inline std::vector<std::string> columnTexts(const std::vector<CarvedRow>& rows, size_t column) {
    std::vector<std::string> out;
    for (const auto& r : rows)
        if (r.size() > column) out.push_back(r[column].text);
    return out;
}

}  // namespace carvetest
