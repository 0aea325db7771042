// Thumbnails: fitting into the box, the formats of current phones, the cache, and files
// that must give the fallback picture instead of a crash or a huge allocation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <zlib.h>

#include "demo/ImageMaker.h"
#include "thumbnail/Thumbnail.h"

namespace fs = std::filesystem;
using namespace quillmar::thumbnail;
using quillmar::demo::ImageFormat;
using quillmar::demo::makeImage;

namespace {

class ThumbnailTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        root = fs::temp_directory_path() / ("quillmar-thumbs-" + std::to_string(rd()));
        fs::create_directories(root);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path write(const std::string& name, const std::string& bytes) {
        std::ofstream(root / name, std::ios::binary) << bytes;
        return root / name;
    }
    fs::path cache() const { return root / "cache"; }
    fs::path root;
};

TEST(FitIntoBox, LongerSideOnTheBoxCentred) {
    const struct {
        int w, h;
        int tw, th, left, top, right, bottom;
    } cases[] = {
        {1600, 1200, 80, 60, 0, 10, 80, 70},
        {1200, 1600, 60, 80, 10, 0, 70, 80},
        {60, 40, 60, 40, 10, 20, 70, 60},  // small images keep their size
        {80, 80, 80, 80, 0, 0, 80, 80},
        {10000, 1, 80, 1, 0, 39, 80, 40},  // never a zero side
    };
    for (const auto& c : cases) {
        const Thumbnail t = fitIntoBox(c.w, c.h, 80);
        EXPECT_EQ((std::vector<int>{t.width, t.height, t.left, t.top, t.right, t.bottom}),
                  (std::vector<int>{c.tw, c.th, c.left, c.top, c.right, c.bottom}))
            << c.w << "x" << c.h;
    }
}

TEST_F(ThumbnailTest, JpegPngAndHeicFromThePhone) {
    const struct {
        ImageFormat format;
        const char* name;
        int w, h;
    } cases[] = {
        {ImageFormat::Jpeg, "a.jpg", 1600, 1200},
        {ImageFormat::Png, "b.png", 300, 500},
        {ImageFormat::Heic, "c.heic", 640, 480},
        {ImageFormat::Png, "d.png", 60, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path image = write(c.name, makeImage(c.format, c.w, c.h, 3));
        const ThumbnailResult t = MakeThumbnail(image, cache());
        ASSERT_TRUE(t) << t.error;
        EXPECT_EQ(t->sourceWidth, c.w);
        EXPECT_EQ(std::max(t->width, t->height), std::min(80, std::max(c.w, c.h)));
        EXPECT_TRUE(fs::is_regular_file(t->file));
        EXPECT_EQ(t->file.parent_path(), cache());
        // The thumbnail is a picture of that size.
        const ThumbnailResult again = MakeThumbnail(t->file, root / "cache2");
        ASSERT_TRUE(again) << again.error;
        EXPECT_EQ(again->sourceWidth, t->width);
        EXPECT_EQ(again->sourceHeight, t->height);
    }
}

// Keyed by content: the same picture at two paths shares one thumbnail, made once.
TEST_F(ThumbnailTest, CacheKeyedByContent) {
    const std::string bytes = makeImage(ImageFormat::Jpeg, 200, 100, 9);
    const ThumbnailResult a = MakeThumbnail(write("one.jpg", bytes), cache());
    ASSERT_TRUE(a) << a.error;
    const auto made = fs::last_write_time(a->file);
    const ThumbnailResult b = MakeThumbnail(write("two.jpg", bytes), cache());
    ASSERT_TRUE(b);
    EXPECT_EQ(a->file, b->file);
    EXPECT_EQ(fs::last_write_time(b->file), made);
    const ThumbnailResult other = MakeThumbnail(write("three.jpg", makeImage(ImageFormat::Jpeg, 200, 100, 10)), cache());
    ASSERT_TRUE(other);
    EXPECT_NE(other->file, a->file);
}

// A PNG header declaring width x height (8-bit RGB unless told), with a valid CRC and
// one tiny IDAT: decoding it would need width x height x bytes per pixel.
std::string pngDeclaring(uint32_t width, uint32_t height, char bitDepth = 8, char colourType = 2, char interlace = 0) {
    auto be32 = [](uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        const uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
        return be32(static_cast<uint32_t>(data.size())) + body + be32(crc);
    };
    std::string ihdr = be32(width) + be32(height);
    ihdr += std::string{bitDepth, colourType, 0, 0, interlace};
    const std::string zeros(1024, '\0');
    uLongf packedSize = compressBound(static_cast<uLong>(zeros.size()));
    std::string packed(packedSize, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(zeros.data()),
             static_cast<uLong>(zeros.size()));
    packed.resize(packedSize);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", packed) + chunk("IEND", "");
}

TEST_F(ThumbnailTest, BrokenAndHostileFilesGiveTheFallback) {
    const std::string jpeg = makeImage(ImageFormat::Jpeg, 400, 300, 4);
    const std::string heic = makeImage(ImageFormat::Heic, 400, 300, 4);
    constexpr const char* kRefused = "too many pixels";  // on the header, before decoding
    const struct {
        const char* name;
        std::string bytes;
        const char* why = nullptr;
    } cases[] = {
        {"truncated.jpg", jpeg.substr(0, jpeg.size() / 2)},
        {"truncated.heic", heic.substr(0, heic.size() / 2)},
        {"huge.png", pngDeclaring(60000, 60000), kRefused},
        // Fewer pixels than the limit, but 16-bit RGBA and interlaced: the decoder would
        // hold all 1.2 GB at once.
        {"deep.png", pngDeclaring(12000, 12000, 16, 6, 1), kRefused},
        {"text.jpg", "this is not a picture"},
        {"empty.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const ThumbnailResult t = MakeThumbnail(write(c.name, c.bytes), cache());
        EXPECT_FALSE(t);
        EXPECT_FALSE(t.error.empty());
        if (c.why) {
            EXPECT_NE(t.error.find(c.why), std::string::npos) << t.error;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
    EXPECT_FALSE(MakeThumbnail(root / "missing.jpg", cache()));
    EXPECT_FALSE(MakeThumbnail(root, cache()));  // a folder
    // No half-written thumbnails were left behind.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(cache(), ec)) ADD_FAILURE() << e.path();
}

}  // namespace
