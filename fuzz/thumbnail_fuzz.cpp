// Arbitrary bytes as a picture from the phone: the thumbnail is made or refused. Any
// outcome but a crash, a sanitizer report or a leak is fine; a thumbnail that is made
// fits the box, and the source file is left as it was.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "thumbnail/Thumbnail.h"

namespace {
namespace fs = std::filesystem;

const fs::path& scratchDir() {
    static const fs::path dir = [] {
        const fs::path d = fs::temp_directory_path() /
                           ("quillmar-thumbnail-fuzz-" + std::to_string(std::random_device{}()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path file = scratchDir() / "picture";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    quillmar::thumbnail::ThumbnailLimits limits;
    limits.maxPixels = 4'000'000;  // keeps each run short; the refusal path is the same
    const auto result = quillmar::thumbnail::MakeThumbnail(file, scratchDir() / "cache", limits);
    if (result && (std::max(result->width, result->height) > limits.box || result->width < 1 || result->height < 1))
        std::abort();
    std::error_code ec;
    if (fs::file_size(file, ec) != size) std::abort();
    fs::remove_all(scratchDir() / "cache", ec);
    return 0;
}
