#include "thumbnail/Thumbnail.h"

#include <openssl/evp.h>
#include <vips/vips.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace quillmar::thumbnail {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHashChunk = 1 << 20;
constexpr int kJpegQuality = 85;
// JPEG decoders shrink by these factors while loading.
constexpr int kJpegShrinkFactors[] = {8, 4, 2};

bool startVips() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        ok = VIPS_INIT("quillmar") == 0;
        if (!ok) return;
        // Library code never prints: a damaged picture is an error value, not a warning
        // on the terminal.
        g_log_set_handler("VIPS", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE),
                          [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        // Only the loaders meant for files from anywhere (no ImageMagick, no MATLAB ...).
        vips_block_untrusted_set(TRUE);
        // Thumbnails are one-shot: nothing is worth keeping in libvips' operation cache.
        vips_cache_set_max(0);
    });
    return ok;
}

std::string vipsError() {
    std::string text = vips_error_buffer();
    vips_error_clear();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text.empty() ? "the image could not be read" : text;
}

struct Unref {
    void operator()(VipsImage* image) const {
        if (image) g_object_unref(image);
    }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// The content key: SHA-256 of the bytes, in hex.
bool contentKey(const fs::path& file, std::string& key) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) return false;
    std::string buffer(kHashChunk, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        if (in.gcount() > 0) EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) return false;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_DigestFinal_ex(ctx.get(), md, &len) != 1) return false;
    static const char* hex = "0123456789abcdef";
    key.clear();
    for (unsigned i = 0; i < len; ++i) {
        key += hex[md[i] >> 4];
        key += hex[md[i] & 15];
    }
    return true;
}

bool loaderIs(const char* loader, std::string_view kind) {
    return loader && std::string_view(loader).find(kind) != std::string_view::npos;
}

// Loads the image, shrunk on load where the format allows, no smaller than the target.
Image loadShrunk(const std::string& path, const char* loader, int width, int height, int box) {
    VipsImage* out = nullptr;
    const int longer = std::max(width, height);
    if (loaderIs(loader, "Jpeg")) {
        for (int factor : kJpegShrinkFactors)
            if (longer / factor >= box) {
                if (vips_jpegload(path.c_str(), &out, "shrink", factor, "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                  VIPS_FAIL_ON_ERROR, nullptr) == 0)
                    return Image(out);
                return nullptr;
            }
    }
    if (loaderIs(loader, "Heif")) {
        // Phones store a small preview in every HEIC: enough when it is larger than the box.
        VipsImage* preview = nullptr;
        if (vips_heifload(path.c_str(), &preview, "thumbnail", TRUE, "fail_on", VIPS_FAIL_ON_ERROR, nullptr) == 0) {
            Image p(preview);
            // The same picture (its shape within a pixel of rounding) and large enough.
            const double shapeDiff = std::abs(static_cast<double>(p->Xsize) * height - static_cast<double>(p->Ysize) * width);
            if (std::max(p->Xsize, p->Ysize) >= box && shapeDiff <= std::max(width, height))
                return p;
        }
        vips_error_clear();
    }
    out = vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, "fail_on", VIPS_FAIL_ON_ERROR,
                                   nullptr);
    return Image(out);
}

}  // namespace

Thumbnail fitIntoBox(int width, int height, int box) {
    Thumbnail t;
    t.sourceWidth = width;
    t.sourceHeight = height;
    if (width <= box && height <= box) {
        t.width = width;
        t.height = height;
    } else if (height > width) {
        t.height = box;
        t.width = std::max(1, static_cast<int>(static_cast<int64_t>(box) * width / height));
    } else {
        t.width = box;
        t.height = std::max(1, static_cast<int>(static_cast<int64_t>(box) * height / width));
    }
    t.left = (box - t.width) / 2;
    t.top = (box - t.height) / 2;
    t.right = t.left + t.width;
    t.bottom = t.top + t.height;
    return t;
}

ThumbnailResult MakeThumbnail(const fs::path& image, const fs::path& cacheDir, const ThumbnailLimits& limits) {
    ThumbnailResult result;
    auto fail = [&result](std::string why) {
        result.error = std::move(why);
        return result;
    };
    std::error_code ec;
    const auto bytes = fs::file_size(image, ec);
    if (ec || !fs::is_regular_file(image, ec)) return fail("not a file");
    if (bytes > limits.maxFileBytes) return fail("the file is too large for a thumbnail");
    if (limits.box <= 0) return fail("no box");
    if (!startVips()) return fail("the image library could not start");

    const std::string path = image.string();
    // The header only: which loader, and how large the image says it is.
    const char* loader = vips_foreign_find_load(path.c_str());
    if (!loader) return fail(vipsError());
    Image header(vips_image_new_from_file(path.c_str(), "access", VIPS_ACCESS_SEQUENTIAL, nullptr));
    if (!header) return fail(vipsError());
    const int width = header->Xsize, height = header->Ysize;
    if (width <= 0 || height <= 0) return fail("the image has no size");
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (pixels > limits.maxPixels) return fail("the image declares too many pixels");
    const std::uint64_t pixelBytes = static_cast<std::uint64_t>(std::max(header->Bands, 1)) *
                                     static_cast<std::uint64_t>(std::max<guint64>(vips_format_sizeof(header->BandFmt), 1));
    if (pixels > limits.maxDecodedBytes / pixelBytes) return fail("the image declares too many pixels");
    const bool alpha = vips_image_hasalpha(header.get()) != 0;
    header.reset();

    std::string key;
    if (!contentKey(image, key)) return fail("the file could not be read");
    result.thumbnail = fitIntoBox(width, height, limits.box);
    const fs::path target = cacheDir / (key + "-" + std::to_string(limits.box) + (alpha ? ".png" : ".jpg"));
    result.thumbnail.file = target;
    if (fs::is_regular_file(target, ec)) {
        result.ok = true;
        return result;
    }
    if (!fs::create_directories(cacheDir, ec) && ec) return fail("the cache folder cannot be made");

    Image loaded = loadShrunk(path, loader, width, height, limits.box);
    if (!loaded) return fail(vipsError());
    // Orientation as the camera recorded it, then the bicubic resample to the box.
    VipsImage* rotated = nullptr;
    if (vips_autorot(loaded.get(), &rotated, nullptr) != 0) return fail(vipsError());
    Image upright(rotated);
    const Thumbnail fit = fitIntoBox(upright->Xsize, upright->Ysize, limits.box);
    result.thumbnail = fit;
    result.thumbnail.sourceWidth = width;
    result.thumbnail.sourceHeight = height;
    result.thumbnail.file = target;
    VipsImage* resized = nullptr;
    const double hscale = static_cast<double>(fit.width) / upright->Xsize;
    const double vscale = static_cast<double>(fit.height) / upright->Ysize;
    if (vips_resize(upright.get(), &resized, hscale, "vscale", vscale, "kernel", VIPS_KERNEL_CUBIC, nullptr) != 0)
        return fail(vipsError());
    Image small(resized);
    // sRGB 8-bit for the viewers (16-bit PNG, CMYK JPEG, grey ... all become that).
    VipsImage* srgb = nullptr;
    if (vips_colourspace(small.get(), &srgb, VIPS_INTERPRETATION_sRGB, nullptr) != 0) return fail(vipsError());
    Image out(srgb);
    VipsImage* cast = nullptr;
    if (vips_cast_uchar(out.get(), &cast, nullptr) != 0) return fail(vipsError());
    out.reset(cast);

    // Written under a temporary name and renamed: a reader never sees half a file, and
    // two threads making the same thumbnail both end with a whole one.
    std::hash<std::thread::id> hasher;
    const fs::path partial = cacheDir / (target.filename().string() + ".part" +
                                         std::to_string(hasher(std::this_thread::get_id())));
    const int saved = alpha ? vips_pngsave(out.get(), partial.string().c_str(), "strip", TRUE, nullptr)
                            : vips_jpegsave(out.get(), partial.string().c_str(), "Q", kJpegQuality, "strip", TRUE,
                                            nullptr);
    if (saved != 0) {
        fs::remove(partial, ec);
        return fail(vipsError());
    }
    fs::rename(partial, target, ec);
    if (ec) {
        fs::remove(partial, ec);
        return fail("the thumbnail could not be stored");
    }
    result.ok = true;
    return result;
}

}  // namespace quillmar::thumbnail
