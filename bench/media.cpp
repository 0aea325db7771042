// The file categories on a large phone and their thumbnails and copy-out.
//   BM_ListPhotos       the Photo category of a backup with 50,000 photos and 5,000 videos
//                       (library rows, files and thumbnails in the index)
//   BM_ListVideos       the Video category of the same backup
//   BM_Thumbnail/jpeg   an 80-pixel thumbnail of a 12-megapixel JPEG (4000 x 3000, with
//                       grain: a few megabytes, as a camera's)
//   BM_Thumbnail/heic   the same of a 12-megapixel HEIC holding a preview, as phones write
//   BM_Thumbnail/heic-no-preview  a 12-megapixel HEIC without one: the whole picture decoded
//                       (CPU time of the whole process: libvips and libheif decode on threads)
//   BM_ThumbnailBomb    a valid 100-megapixel PNG of zeros (300 KB on disk, 300 MB of
//                       pixels): the counter peak_MB is the most resident memory it added
//   BM_CopyOut          copying 2 GiB (400 photos of 3 MiB, 8 videos of 106 MiB) into day
//                       folders; the counter cp_ratio is the speed relative to `cp -r` of
//                       the same files (1.0: as fast), both started after a sync
// Fixtures are built once and cached under the build folder (bench-cache/media).
#include "bench_support.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <vips/vips.h>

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

// Photos and videos share one index: below kPhotos a photo, from there on a video.
constexpr int kPhotos = 50000;
constexpr int kVideos = 5000;
// 55000 assets at 1000 per folder fill 55 folders, 100APPLE to 154APPLE.
constexpr int kPhotosPerFolder = 1000;
constexpr int kCopyPhotos = 400;
// 400 × 3 MiB + 8 × 106 MiB = 1200 + 848 = 2048 MiB, the 2 GiB copied.
constexpr std::size_t kCopyPhotoBytes = 3u << 20;
constexpr int kCopyVideos = 8;
constexpr std::size_t kCopyVideoBytes = 106u << 20;
constexpr double kImageGrain = 6;
// 10000 × 10000 pixels with 3 bands is 300 million bytes once decoded.
constexpr int kBombSide = 10000;

// Set in main before any benchmark runs; every fixture path below hangs from it.
fs::path gCacheRoot;
fs::path cacheRoot() { return gCacheRoot / "media"; }

std::string nameOf(int i, bool video) {
    char buf[32];
    // The number wraps at 10000, so names repeat across folders (i = 0 and i = 10000 both give
    // IMG_0000, in 100APPLE and 110APPLE); only folder plus name is unique.
    std::snprintf(buf, sizeof buf, "IMG_%04d.%s", i % 10000, video ? "MOV" : "HEIC");
    return buf;
}
std::string folderOf(int i) { return "DCIM/" + std::to_string(100 + i / kPhotosPerFolder) + "APPLE"; }

fs::path largeBackup() {
    const fs::path backup = cacheRoot() / "backup";
    const fs::path done = cacheRoot() / "backup-complete";
    // The marker sits outside the backup folder and is written last, so a cut-short build is
    // cleared and rebuilt.
    if (fs::exists(done)) return backup;
    fs::remove_all(backup);
    fs::create_directories(cacheRoot());
    const fs::path library = cacheRoot() / "Photos.sqlite";
    PhotosDbMaker lib(library, PhotosShape::Ios14);
    BackupBuilder b(backup);
    // Two entries per asset, the file and its thumbnail, plus one for the library.
    b.reserve(2 * (kPhotos + kVideos) + 1);
    for (int i = 0; i < kPhotos + kVideos; ++i) {
        const bool video = i >= kPhotos;
        PhotoAsset a;
        a.directory = folderOf(i);
        a.fileName = nameOf(i, video);
        a.kind = video ? 1 : 0;
        // Months 1 to 9 and days 10 to 19: i = 23 gives 2023:06:13 10:00:00.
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
    // The library is closed first, so the file added holds all its rows.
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
        // The index and the library are opened and loaded every iteration, so the time covers the
        // whole listing.
        db.load(quillmar::extract::locateDatabase(index, {"Photos.sqlite", "CameraRollDomain", "CameraRollDomain"},
                                                  backup.string()),
                {});
        files = 0;
        // Records are per-day groups; the counter sums their members to report how many files were
        // listed.
        for (const BaseItem* day : db.records()) files += static_cast<const FriendItem*>(day)->members.size();
    }
    state.counters["files"] = static_cast<double>(files);
}
void BM_ListPhotos(benchmark::State& state) { listCategory(state, false); }
void BM_ListVideos(benchmark::State& state) { listCategory(state, true); }

enum ThumbSource { kJpeg, kHeic, kHeicNoPreview };

// Fails the benchmark's start (the fixture cannot be made) with libvips' message.
void vipsCheck(int status) {
    if (status != 0) throw std::runtime_error(vips_error_buffer());
}

fs::path bigImage(ThumbSource kind) {
    // Indexed by ThumbSource, so the order must match the enum.
    const char* names[] = {"12mp-grain.jpg", "12mp-grain.heic", "12mp-grain-no-preview.heic"};
    const fs::path file = cacheRoot() / names[kind];
    if (fs::exists(file)) return file;
    fs::create_directories(cacheRoot());
    if (kind != kHeicNoPreview) {
        std::ofstream(file, std::ios::binary)
            << makeImage(kind == kJpeg ? ImageFormat::Jpeg : ImageFormat::Heic, 4000, 3000, 12, kImageGrain);
        return file;
    }
    // libvips writes the picture alone, without the preview phones add.
    VipsImage* picture = vips_image_new_from_file(bigImage(kJpeg).c_str(), nullptr);
    vipsCheck(picture ? 0 : -1);
    const int saved = vips_heifsave(picture, file.c_str(), "compression", VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr);
    // The input is released before the status check, so a failed save does not leak it.
    g_object_unref(picture);
    vipsCheck(saved);
    return file;
}

void BM_Thumbnail(benchmark::State& state) {
    const auto kind = static_cast<ThumbSource>(state.range(0));
    const fs::path image = bigImage(kind);
    const fs::path cache = cacheRoot() / "thumbs";
    for (auto _ : state) {
        // Removing the old thumbnails stays outside the measured time.
        state.PauseTiming();
        fs::remove_all(cache);  // made every time, never served from the cache
        state.ResumeTiming();
        const auto t = quillmar::thumbnail::MakeThumbnail(image, cache);
        if (!t) state.SkipWithError(t.error.c_str());
    }
    const char* labels[] = {"jpeg", "heic", "heic-no-preview"};
    // Same order as the enum and the file names above.
    state.SetLabel(labels[kind]);
    // Decimal megabytes of the source image, to set the time against its size.
    state.counters["file_MB"] = static_cast<double>(fs::file_size(image)) / 1e6;
}

fs::path bombImage() {
    const fs::path file = cacheRoot() / "bomb.png";
    if (fs::exists(file)) return file;
    fs::create_directories(cacheRoot());
    VipsImage* black = nullptr;
    // An all-zero 3-band image of 10000 × 10000 pixels.
    vipsCheck(vips_black(&black, kBombSide, kBombSide, "bands", 3, nullptr));
    VipsImage* bytes = nullptr;
    // Cast to 8-bit samples before saving as PNG.
    const int cast = vips_cast_uchar(black, &bytes, nullptr);
    g_object_unref(black);
    vipsCheck(cast);
    // Maximum compression of all-zero pixels keeps the file small on disk while it still decodes
    // to the full pixel count.
    const int saved = vips_pngsave(bytes, file.c_str(), "compression", 9, nullptr);
    g_object_unref(bytes);
    vipsCheck(saved);
    return file;
}

void BM_ThumbnailBomb(benchmark::State& state) {
    const fs::path image = bombImage();
    const fs::path cache = cacheRoot() / "thumbs";
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(cache);
        // Anonymous resident memory before the call is the baseline; the sampled peak minus it is
        // what the thumbnail added.
        const double before = quillmar::bench::statusValue("RssAnon:");
        // Sampler setup and teardown happen while timing is paused, so only the thumbnail call is
        // measured.
        quillmar::bench::AnonPeak sampler;
        state.ResumeTiming();
        const auto t = quillmar::thumbnail::MakeThumbnail(image, cache);
        state.PauseTiming();
        // The largest rise over all iterations is kept.
        peak = std::max(peak, sampler.stop() - before);
        state.ResumeTiming();
        if (!t) state.SkipWithError(t.error.c_str());
    }
    state.counters["peak_MB"] = peak / 1e6;
}

void BM_CopyOut(benchmark::State& state) {
    const fs::path source = cacheRoot() / "copy-source-2g";
    const int files = kCopyPhotos + kCopyVideos;
    // Indexes below kCopyPhotos are photos of 3 MiB; the rest are videos of 106 MiB.
    auto bytesOf = [](int i) { return i < kCopyPhotos ? kCopyPhotoBytes : kCopyVideoBytes; };
    if (!fs::exists(source / "complete")) {
        fs::remove_all(source);
        fs::create_directories(source);
        std::mt19937_64 rng(7);
        std::string bytes;
        for (int i = 0; i < files; ++i) {
            bytes.resize(bytesOf(i));
            // Filled with random data eight bytes at a time; both sizes are multiples of 8, so no
            // tail is left unwritten.
            for (std::size_t k = 0; k + 8 <= bytes.size(); k += 8) {
                const std::uint64_t r = rng();
                std::memcpy(bytes.data() + k, &r, 8);
            }
            std::ofstream(source / std::to_string(i), std::ios::binary) << bytes;
        }
        std::ofstream(source / "complete") << "ok";
    }
    // One day group points at all 408 items while the vector owns them, so items must outlive
    // every use of day.
    DBITEM_PhotoFriend day;
    day.GroupName = L"2023-01-01";
    std::vector<std::unique_ptr<DBITEM_PhotoItem>> items;
    std::int64_t total = 0;
    for (int i = 0; i < files; ++i) {
        auto item = std::make_unique<DBITEM_PhotoItem>();
        item->diskPath = utf8ToWide((source / std::to_string(i)).string());
        item->fileName = L"IMG_" + std::to_wstring(i) + (i < kCopyPhotos ? L".HEIC" : L".MOV");
        item->lastModified = 1672567200;
        total += static_cast<std::int64_t>(bytesOf(i));
        day.members.push_back(item.get());
        items.push_back(std::move(item));
    }
    const fs::path out = cacheRoot() / "copy-out";
    // Clears the output and syncs, so each copy starts with no earlier writes pending.
    auto settle = [&] {
        fs::remove_all(out);
        if (std::system("sync") != 0) state.SkipWithError("sync failed");
    };
    double ours = 0, cp = 0;
    for (auto _ : state) {
        state.PauseTiming();
        settle();
        state.ResumeTiming();
        // This clock covers only the copy, matching the benchmark's own timer; cp runs while that
        // timer is paused.
        const auto start = std::chrono::steady_clock::now();
        ExportJob job(CategoryId::Photo);
        job.Prepare(out, L"bench", "2023-01-01");
        const FileCopyOutcome copied = CopyDayGroupFiles(job, {&day}, nullptr);
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        // Every file must be copied, or the run is marked failed.
        if (copied.copied != static_cast<std::size_t>(files)) state.SkipWithError("copy failed");
        settle();
        // Recreated because cp -r is given out/cp as its target, which needs out to exist.
        fs::create_directories(out);
        const auto cpStart = std::chrono::steady_clock::now();
        const std::string cmd = "cp -r '" + source.string() + "' '" + (out / "cp").string() + "'";
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("cp failed");
        cp += std::chrono::duration<double>(std::chrono::steady_clock::now() - cpStart).count();
        settle();
        state.ResumeTiming();
    }
    // cp time over ours: cp at 10 s and ours at 12.5 s gives 0.8, slower than cp.
    state.counters["cp_ratio"] = ours > 0 ? cp / ours : 0;  // 1.0: as fast as cp
    // Mean seconds per cp run.
    state.counters["cp_s"] = cp / static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * total);
}

// Process CPU time and wall time are both reported, since the listing and decoding may use other
// threads.
BENCHMARK(BM_ListPhotos)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)
    ->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ListVideos)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)
    ->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Thumbnail)->Arg(kJpeg)->Arg(kHeic)->Arg(kHeicNoPreview)->Unit(benchmark::kMillisecond)->Repetitions(5)
    ->ReportAggregatesOnly(true)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ThumbnailBomb)->Unit(benchmark::kMillisecond)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_CopyOut)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Derived from the program's path, so every benchmark shares one cache root.
    gCacheRoot = quillmar::bench::cacheRootOf(argv[0]);
    return quillmar::bench::runBenchmarks(argc, argv);
}
