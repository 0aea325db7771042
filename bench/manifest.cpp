// File-index lookups on a large backup: a Manifest.db of 300,000 files (built once into
// <build>/bench/cache/), the metadata of 10,000 file records, and a loose folder of
// 100,000 files looked up the way an analysis does (one walk per file index).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backup/FileListDB.h"
#include "demo/BackupBuilder.h"

namespace fs = std::filesystem;
using namespace quillmar::demo;

namespace {

// Set in main from the program's path before any benchmark runs; both fixture builders put their
// folders under it.
fs::path cacheDir;

// The total entry count: one sms.db, the media files, and every other entry filling the rest.
constexpr int kFiles = 300000;
// Also the exact record count BM_Metadata10k expects back.
constexpr int kMediaFiles = 10000;
constexpr int kLooseFiles = 100000;

// Builds the 300,000-file backup once; later runs reuse it (a marker file says it is whole).
fs::path bigBackup() {
    fs::path dir = cacheDir / "manifest-300k";
    // The marker is written only after write() returns, so an interrupted build is removed and
    // redone on the next run.
    if (fs::exists(dir / "complete")) return dir;
    fs::remove_all(dir);
    BackupBuilder b(dir, Layout::ManifestDb);
    b.reserve(kFiles);
    auto add = [&](std::string domain, std::string path, int i) {
        BackupEntry e;
        e.domain = std::move(domain);
        e.relativePath = std::move(path);
        // Entries get a size and a time but no content.
        e.writeContent = false;
        e.sizeOverride = 1000 + i;
        e.mtime = 1600000000 + i;
        b.addEntry(std::move(e));
    };
    add("HomeDomain", "Library/SMS/sms.db", 0);
    for (int i = 0; i < kMediaFiles; ++i) add("MediaDomain", "Media/Recordings/" + std::to_string(i) + ".m4a", i);
    // 300000 - 1 - 10000 = 289999 cache files.
    int rest = kFiles - 1 - kMediaFiles;
    for (int i = 0; i < rest; ++i) {
        char path[96];
        std::snprintf(path, sizeof path, "Library/Caches/c%03d/file%06d.dat", i % 500, i);
        const char* domains[] = {"HomeDomain", "CameraRollDomain", "AppDomain-com.example.app"};
        // Every seventh path goes to one of 300 numbered app domains; the others cycle through the
        // three fixed domains.
        add(i % 7 == 0 ? std::string("AppDomain-com.example.app") + std::to_string(i % 300) : domains[i % 3], path, i);
    }
    b.write();
    std::ofstream(dir / "complete") << "300000\n";
    return dir;
}

fs::path looseFolder() {
    fs::path dir = cacheDir / "loose-100k";
    if (fs::exists(dir / "complete")) return dir;
    fs::remove_all(dir);
    for (int i = 0; i < kLooseFiles; ++i) {
        fs::path p = dir / ("d" + std::to_string(i % 100)) / ("e" + std::to_string(i % 1000 / 100)) /
                     ("f" + std::to_string(i) + ".dat");
        // Folders repeat with period 1000 (d is i % 100, e is i % 1000 / 100), so the first 1000
        // files already create all 1000 folders.
        if (i < 1000) fs::create_directories(p.parent_path());
        std::ofstream(p) << i;
    }
    // Only two of the ten names searched by an analysis exist, so most of its lookups find
    // nothing.
    std::ofstream(dir / "d7" / "e3" / "AddressBook.sqlitedb") << "ab";
    std::ofstream(dir / "d9" / "e1" / "sms.db") << "sms";
    std::ofstream(dir / "complete") << "100000\n";
    return dir;
}

void BM_LookupSmsDb(benchmark::State& state) {
    CFileListDB index;
    index.Open(bigBackup().string());
    for (auto _ : state) {
        std::vector<std::string> paths;
        index.findFilePaths("/sms.db", "HomeDomain", paths);
        // Exactly one match is expected; any other count marks the run as failed.
        if (paths.size() != 1) state.SkipWithError("sms.db not found");
        benchmark::DoNotOptimize(paths);
    }
}
BENCHMARK(BM_LookupSmsDb)->Unit(benchmark::kMillisecond);

void BM_Metadata10k(benchmark::State& state) {
    CFileListDB index;
    index.Open(bigBackup().string());
    for (auto _ : state) {
        std::vector<DBITEM_FileList*> records;
        index.findFileRecords(1, "MediaDomain", "Media/Recordings/%", records);
        if (records.size() != kMediaFiles) state.SkipWithError("wrong record count");
        // The returned records belong to the caller; freeing them here puts the deletes inside the
        // measured time.
        for (auto* r : records) delete r;
    }
}
BENCHMARK(BM_Metadata10k)->Unit(benchmark::kMillisecond);

// What an analysis of a loose folder does: several lookups on one file index.
void lookupsLikeAnAnalysis(CFileListDB& index, const std::string& root) {
    const char* names[] = {"AddressBook.sqlitedb", "sms.db", "CallHistory.storedata", "notes.sqlite",
                           "NoteStore.sqlite", "Calendar.sqlitedb", "History.db", "Bookmarks.db",
                           "Photos.sqlite", "Recordings.db"};
    for (const char* n : names) {
        std::vector<std::string> paths;
        index.findFilePaths(n, root, paths);
        benchmark::DoNotOptimize(paths);
    }
}

void BM_LooseFolderTenLookups(benchmark::State& state) {
    std::string root = looseFolder().string() + "/";
    for (auto _ : state) {
        CFileListDB index;  // one file index per analysis: its walk is made once
        // Open and its walk sit inside the loop, so each iteration pays one walk plus ten lookups.
        index.Open(looseFolder().string());
        lookupsLikeAnAnalysis(index, root);
    }
}
BENCHMARK(BM_LooseFolderTenLookups)->Unit(benchmark::kMillisecond);

// For comparison: a fresh walk per lookup (what the cache saves).
void BM_LooseFolderOneWalk(benchmark::State& state) {
    std::string root = looseFolder().string() + "/";
    for (auto _ : state) {
        std::vector<std::string> paths;
        std::vector<uint64_t> sizes;
        // A single walk for one name, to set against the ten-lookup figure above.
        CFileListDB::walkFolder(root, "sms.db", true, paths, sizes);
        benchmark::DoNotOptimize(paths);
    }
}
BENCHMARK(BM_LooseFolderOneWalk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The cache lives beside the executable, so it is found and reused whatever the working
    // directory.
    cacheDir = fs::absolute(argv[0]).parent_path() / "cache";
    fs::create_directories(cacheDir);
    benchmark::Initialize(&argc, argv);
    // Unknown arguments end the program with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
