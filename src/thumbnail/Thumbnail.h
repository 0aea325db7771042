#pragma once
// Thumbnails of the photos and picture attachments shown in the results, made with
// libvips: it reads only an image's header before deciding, shrinks JPEG and HEIC while
// loading (the decoder skips what the thumbnail does not need) and resamples the rest
// with a bicubic kernel. The thumbnail is written once into a cache folder (never beside
// the backup), named after the image's content and the box size, and served from there
// afterwards.
//
//   const auto thumb = MakeThumbnail(photo.ThumbnailPath, imageCacheDir() / "Thumbnails");
//   if (!thumb) show(fallbackPicture);                 // not an image, broken, too large
//   else draw(thumb->file, thumb->left, thumb->top, thumb->right, thumb->bottom);
//
// A hostile file (truncated, 60,000 x 60,000 pixels declared, a decompression bomb)
// gives the error value: images above `maxPixels` or `maxDecodedBytes` are refused on
// their header, before any pixel is decoded, and a decoding error ends the load. Thread-safe: call it from worker
// threads (the window thread should never wait for a thumbnail).
#include <cstdint>
#include <filesystem>
#include <string>

namespace quillmar::thumbnail {

struct ThumbnailLimits {
    int box = 80;                             // the longer side of the thumbnail
    std::uint64_t maxPixels = 200'000'000;    // larger images are refused (a 48 MP photo is 48,000,000)
    // Images whose decoded pixels (width x height x bands x bytes per band) take more are
    // refused: some decoders (interlaced PNG, HEIC) hold the whole picture at once. A
    // 48 MP photo decodes to 144 MB.
    std::uint64_t maxDecodedBytes = 512ull << 20;
    std::uint64_t maxFileBytes = 512ull << 20;  // larger files are refused
};

struct Thumbnail {
    std::filesystem::path file;  // the thumbnail (JPEG, or PNG for images with transparency)
    int width = 0, height = 0;   // its size; the longer side is the box
    int sourceWidth = 0, sourceHeight = 0;
    // Where it sits centred in the box.
    int left = 0, top = 0, right = 0, bottom = 0;
};

struct ThumbnailResult {
    bool ok = false;
    Thumbnail thumbnail;
    std::string error;  // why not, when !ok
    explicit operator bool() const { return ok; }
    const Thumbnail* operator->() const { return &thumbnail; }
};

// The thumbnail of `image` from `cacheDir` (created when missing), made when it is not
// there yet. An image no larger than the box keeps its size.
ThumbnailResult MakeThumbnail(const std::filesystem::path& image, const std::filesystem::path& cacheDir,
                              const ThumbnailLimits& limits = {});

// The size of an image fitted into a square box with its longer side on the box
// (smaller images keep their size), and its place centred in the box.
Thumbnail fitIntoBox(int width, int height, int box);

}  // namespace quillmar::thumbnail
