// The file categories on a large phone and their thumbnails and copy-out.
//   BM_ListPhotos       the Photo category of a backup with 50,000 photos and 5,000 videos
//                       (library rows, files and thumbnails in the index)
//   BM_ListVideos       the Video category of the same backup
//   BM_Thumbnail/jpeg   an 80-pixel thumbnail of a 12-megapixel JPEG (4000 x 3000)
//   BM_Thumbnail/heic   the same of a 12-megapixel HEIC
//   BM_CopyOut          copying 64 files of 16 MiB (1 GiB) into day folders; the counter
//                       cp_ratio is the speed relative to `cp -r` of the same files
// Fixtures are built once and cached under the build folder (bench-cache/media).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "apple/PhotoDB.h"
#include "backup/FileListDB.h"
#include "demo/BackupBuilder.h"
#include "demo/ImageMaker.h"
#include "demo/PhotosDbMaker.h"
#include "export/FileCopy.h"
#include "extract/BackupDatabase.h"
#include "records/TextConv.h"
#include "thumbnail/Thumbnail.h"

namespace {

namespace fs = std::filesystem;
using namespace quillmar::demo;

constexpr int kPhotos = 50000;
constexpr int kVideos = 5000;
constexpr int kPhotosPerFolder = 1000;
constexpr int kCopyFiles = 64;
constexpr std::size_t kCopyFileBytes = 16u << 20;

fs::path gCacheRoot;
fs::path cacheRoot() { return gCacheRoot / "media"; }

std::string nameOf(int i, bool video) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "IMG_%04d.%s", i % 10000, video ? "MOV" : "HEIC");
    return buf;
}
std::string folderOf(int i) { return "DCIM/" + std::to_string(100 + i / kPhotosPerFolder) + "APPLE"; }

fs::path largeBackup() {
    const fs::path backup = cacheRoot() / "backup";
    const fs::path done = cacheRoot() / "backup-complete";
    if (fs::exists(done)) return backup;
    fs::remove_all(backup);
    fs::create_directories(cacheRoot());
    const fs::path library = cacheRoot() / "Photos.sqlite";
    PhotosDbMaker lib(library, PhotosShape::Ios14);
    BackupBuilder b(backup);
    b.reserve(2 * (kPhotos + kVideos) + 1);
    for (int i = 0; i < kPhotos + kVideos; ++i) {
        const bool video = i >= kPhotos;
        PhotoAsset a;
        a.directory = folderOf(i);
        a.fileName = nameOf(i, video);
        a.kind = video ? 1 : 0;
        a.exifTime = "2023:0" + std::to_string(1 + i % 9) + ":1" + std::to_string(i % 10) + " 10:00:00";
        a.width = 4032;
        a.height = 3024;
        lib.add(a);
        for (const std::string& path : {"Media/" + a.directory + "/" + a.fileName,
                                        "Media/PhotoData/Thumbnails/V2/" + a.directory + "/" + a.fileName + "/5005.JPG"}) {
            BackupEntry e;
            e.domain = "CameraRollDomain";
            e.relativePath = path;
            e.writeContent = false;  // listed only: the listing never reads the files
            e.sizeOverride = 2000000;
            b.addEntry(std::move(e));
        }
    }
    lib.close();
    b.addFile("CameraRollDomain", "Media/PhotoData/Photos.sqlite", library);
    b.write();
    std::ofstream(done) << "ok";
    return backup;
}

void listCategory(benchmark::State& state, bool video) {
    const fs::path backup = largeBackup();
    std::size_t files = 0;
    for (auto _ : state) {
        CFileListDB index;
        index.Open(backup.string());
        CPhotoDB db(&index, video);
        db.load(quillmar::extract::locateDatabase(index, {"Photos.sqlite", "CameraRollDomain", "CameraRollDomain"},
                                                  backup.string()),
                {});
        files = 0;
        for (const BaseItem* day : db.records()) files += static_cast<const FriendItem*>(day)->members.size();
    }
    state.counters["files"] = static_cast<double>(files);
}
void BM_ListPhotos(benchmark::State& state) { listCategory(state, false); }
void BM_ListVideos(benchmark::State& state) { listCategory(state, true); }

fs::path bigImage(ImageFormat format) {
    const fs::path file = cacheRoot() / (format == ImageFormat::Heic ? "12mp.heic" : "12mp.jpg");
    if (!fs::exists(file)) {
        fs::create_directories(cacheRoot());
        std::ofstream(file, std::ios::binary) << makeImage(format, 4000, 3000, 12);
    }
    return file;
}

void BM_Thumbnail(benchmark::State& state) {
    const ImageFormat format = state.range(0) == 0 ? ImageFormat::Jpeg : ImageFormat::Heic;
    const fs::path image = bigImage(format);
    const fs::path cache = cacheRoot() / "thumbs";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(cache);  // made every time, never served from the cache
        state.ResumeTiming();
        const auto t = quillmar::thumbnail::MakeThumbnail(image, cache);
        if (!t) state.SkipWithError(t.error.c_str());
    }
    state.SetLabel(format == ImageFormat::Heic ? "heic" : "jpeg");
}

void BM_CopyOut(benchmark::State& state) {
    const fs::path source = cacheRoot() / "copy-source";
    if (!fs::exists(source / "complete")) {
        fs::create_directories(source);
        std::mt19937 rng(7);
        std::string bytes(kCopyFileBytes, '\0');
        for (int i = 0; i < kCopyFiles; ++i) {
            for (auto& c : bytes) c = static_cast<char>(rng());
            std::ofstream(source / std::to_string(i), std::ios::binary) << bytes;
        }
        std::ofstream(source / "complete") << "ok";
    }
    DBITEM_PhotoFriend day;
    day.GroupName = L"2023-01-01";
    std::vector<std::unique_ptr<DBITEM_PhotoItem>> items;
    for (int i = 0; i < kCopyFiles; ++i) {
        auto item = std::make_unique<DBITEM_PhotoItem>();
        item->diskPath = utf8ToWide((source / std::to_string(i)).string());
        item->fileName = L"IMG_" + std::to_wstring(i) + L".HEIC";
        day.members.push_back(item.get());
        items.push_back(std::move(item));
    }
    const fs::path out = cacheRoot() / "copy-out";
    double ours = 0, cp = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(out);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        ExportJob job(CategoryId::Photo);
        job.Prepare(out, L"bench", "2023-01-01");
        CopyDayGroupFiles(job, {&day}, nullptr);
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        fs::remove_all(out);
        fs::create_directories(out);
        const auto cpStart = std::chrono::steady_clock::now();
        const std::string cmd = "cp -r '" + source.string() + "' '" + (out / "cp").string() + "'";
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
        cp += std::chrono::duration<double>(std::chrono::steady_clock::now() - cpStart).count();
        fs::remove_all(out);
        state.ResumeTiming();
    }
    state.counters["cp_ratio"] = ours > 0 ? cp / ours : 0;  // 1.0: as fast as cp
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kCopyFiles * kCopyFileBytes);
}

BENCHMARK(BM_ListPhotos)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ListVideos)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_Thumbnail)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_CopyOut)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The cache lives in the build folder, beside the bench/ folder of this program.
    std::error_code ec;
    const fs::path exe = fs::canonical(fs::path(argv[0]), ec);
    gCacheRoot = (ec ? fs::current_path() : exe.parent_path().parent_path()) / "bench-cache";
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
