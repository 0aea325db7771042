#pragma once
// The benchmark's sms.db-shaped database (~1 GiB, a third of its messages deleted with
// secure_delete off) and the ground truth of its rows. Built once into a cache folder
// beside the benchmark program and reused.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "demo/SmsDbMaker.h"

namespace carvebench {

inline std::uint64_t fnv(std::string_view s, std::uint64_t h = 1469598103934665603ull) {
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// What a restored row must carry: the guid names it, the rest is hashed.
struct TruthRow {
    std::uint64_t guid;   // hash of the guid text
    std::uint64_t value;  // hash of text, handle_id, date, date_read and date_delivered
    std::uint8_t deleted;
    std::uint8_t intact;  // deleted, and its guid and text still lie side by side in the file
    bool operator<(const TruthRow& o) const { return guid < o.guid; }
};

inline std::uint64_t valueHash(std::string_view text, std::int64_t handle, std::int64_t date, std::int64_t dateRead,
                               std::int64_t dateDelivered) {
    std::uint64_t h = fnv(text);
    for (std::int64_t v : {handle, date, dateRead, dateDelivered}) h = fnv(std::to_string(v) + ";", h);
    return h;
}

struct Fixture {
    std::filesystem::path db;
    std::vector<TruthRow> truth;  // sorted by guid
    std::uint64_t deleted = 0, intact = 0;
};

inline std::filesystem::path cacheDir() {
    if (const char* env = std::getenv("QUILLMAR_BENCH_CACHE")) return env;
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::filesystem::current_path() / "bench-cache";
    return exe.parent_path().parent_path() / "bench-cache";  // <build>/bench-cache
}

namespace detail {
struct Generated {
    std::string guid, text;
    std::int64_t handle, date, dateRead, dateDelivered;
    bool deleted;
};

inline std::string words(std::mt19937_64& rng) {
    static const char* kWords[] = {"ok",     "see",    "you",  "tonight", "Thanks!", "meeting", "at",
                                   "the",    "office", "UPS",  "parcel",  "arrives", "tomorrow",
                                   "call",   "me",     "when", "you're",  "free",    "Love",    "U",
                                   "dinner", "7pm?",   "Sure", "running", "late",    "sorry",   "😀"};
    const int n = 1 + static_cast<int>(rng() % 30);
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i) s += ' ';
        s += kWords[rng() % (sizeof kWords / sizeof *kWords)];
    }
    return s;
}

inline void writeTruth(const std::filesystem::path& file, const std::vector<TruthRow>& rows) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(rows.data()), static_cast<std::streamsize>(rows.size() * sizeof(TruthRow)));
}
}  // namespace detail

// Builds (or reuses) the database of about `bytes` bytes. With `nanoseconds` its dates are
// written as phones write them since iOS 11 (8-byte counts of nanoseconds since 2001, and
// date_read too for read messages); otherwise as 32-bit seconds.
inline Fixture smsFixture(std::uint64_t bytes = 1ull << 30, bool nanoseconds = false) {
    namespace fs = std::filesystem;
    Fixture f;
    const fs::path dir = cacheDir();
    fs::create_directories(dir);
    f.db = dir / ("carve_sms_" + std::to_string(bytes >> 20) + "MiB_v2" + (nanoseconds ? "_ns" : "") + ".db");
    const fs::path truthFile = fs::path(f.db).concat(".truth");
    std::error_code ec;
    if (!fs::exists(truthFile, ec) || !fs::exists(f.db, ec)) {
        std::fprintf(stderr, "building %s (once; reused by later runs)\n", f.db.string().c_str());
        std::vector<detail::Generated> rows;
        {
            quillmar::demo::SmsDbMaker maker(f.db, quillmar::demo::SmsShape::Ios11);
            std::mt19937_64 rng(42);
            std::uint64_t seed = 1;
            while (fs::file_size(f.db) < bytes) {
                maker.begin();
                for (int i = 0; i < 100000; ++i) {
                    quillmar::demo::SmsMessage m;
                    m.guid = quillmar::demo::uuidFromSeed(seed++ * 104729);
                    m.text = detail::words(rng);
                    m.handleId = 1 + static_cast<std::int64_t>(rng() % 100);
                    // nanoseconds: from late 2016 on, 17 s apart
                    m.date = nanoseconds ? 500000000000000000 + static_cast<std::int64_t>(rows.size()) * 17000000000
                                         : 400000000 + static_cast<std::int64_t>(rows.size()) * 17;
                    m.dateRead = rng() % 2 ? m.date + (nanoseconds ? 60000000000 : 60) : 0;
                    m.isSent = rng() % 2;
                    maker.addMessage(m);
                    rows.push_back({m.guid, *m.text, m.handleId, m.date, m.dateRead, m.isSent ? m.date : 0, false});
                }
                maker.commit();
            }
            // Delete a third: mostly scattered (free blocks), some in runs (freed pages).
            // (No handles or chats: the join-table cleanup of each delete would scan the
            // whole join table, and the message pages are what this file is for.)
            maker.begin();
            for (size_t i = 0; i < rows.size(); ++i) {
                const bool run = (i / 5000) % 10 == 3;
                if (run || (!((i / 5000) % 10 == 4) && rng() % 100 < 29)) {
                    maker.deleteMessage(static_cast<std::int64_t>(i + 1));
                    rows[i].deleted = true;
                }
            }
            maker.commit();
            maker.close();
        }
        // Which deleted rows still have their bytes: find every guid-shaped text in the file.
        std::vector<TruthRow> truth;
        truth.reserve(rows.size());
        for (const auto& r : rows)
            truth.push_back({fnv(r.guid), valueHash(r.text, r.handle, r.date, r.dateRead, r.dateDelivered), r.deleted, 0});
        std::sort(truth.begin(), truth.end());
        {
            // guid hash -> (hash of guid + text, text length) of the deleted rows
            std::vector<std::pair<std::uint64_t, std::pair<std::uint64_t, std::size_t>>> byGuid;
            for (const auto& r : rows)
                if (r.deleted) byGuid.push_back({fnv(r.guid), {fnv(r.text, fnv(r.guid)), r.text.size()}});
            std::sort(byGuid.begin(), byGuid.end());
            std::ifstream in(f.db, std::ios::binary);
            const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
            for (size_t dash = file.find('-', 8); dash != std::string::npos; dash = file.find('-', dash + 1)) {
                const size_t at = dash - 8;  // the guid's first character if this is its first dash
                if (at + 36 > file.size() || file[at + 13] != '-' || file[at + 18] != '-' || file[at + 23] != '-')
                    continue;
                bool hex = true;
                for (size_t i = 0; i < 36 && hex; ++i)
                    if (i != 8 && i != 13 && i != 18 && i != 23) hex = isHex(file[at + i]);
                if (!hex) continue;
                const std::string_view guid(file.data() + at, 36);
                const auto it = std::lower_bound(byGuid.begin(), byGuid.end(), std::make_pair(fnv(guid), std::make_pair(std::uint64_t{0}, std::size_t{0})));
                if (it == byGuid.end() || it->first != fnv(guid)) continue;
                const auto [want, len] = it->second;
                if (at + 36 + len > file.size() || fnv(std::string_view(file.data() + at + 36, len), fnv(guid)) != want)
                    continue;
                auto t = std::lower_bound(truth.begin(), truth.end(), TruthRow{fnv(guid), 0, 0, 0});
                if (t != truth.end() && t->guid == fnv(guid)) t->intact = 1;
            }
        }
        detail::writeTruth(truthFile, truth);
    }
    std::ifstream in(truthFile, std::ios::binary);
    in.seekg(0, std::ios::end);
    f.truth.resize(static_cast<size_t>(in.tellg()) / sizeof(TruthRow));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(f.truth.data()), static_cast<std::streamsize>(f.truth.size() * sizeof(TruthRow)));
    for (const auto& t : f.truth) {
        f.deleted += t.deleted;
        f.intact += t.intact;
    }
    return f;
}

}  // namespace carvebench
