#include "demo/ImageMaker.h"

#include <vips/vips.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace quillmar::demo {

namespace {

struct Unref {
    void operator()(VipsImage* image) const {
        if (image) g_object_unref(image);
    }
};
using Image = std::unique_ptr<VipsImage, Unref>;

void check(int status) {
    if (status != 0) {
        std::string text = vips_error_buffer();
        vips_error_clear();
        throw std::runtime_error("image maker: " + text);
    }
}

void startVips() {
    static std::once_flag once;
    std::call_once(once, [] { check(VIPS_INIT("quillmar")); });
}

// Big-endian 32-bit length + 4-character box type + payload.
std::string box(const char* type, const std::string& payload) {
    const uint32_t size = static_cast<uint32_t>(8 + payload.size());
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
    out.append(type, 4);
    return out + payload;
}

}  // namespace

std::string makeImage(ImageFormat format, int width, int height, std::uint32_t seed) {
    startVips();
    // Three bands: x, y and a seed-dependent constant, scaled into 0..255.
    VipsImage* xy = nullptr;
    check(vips_xyz(&xy, width, height, nullptr));
    Image coords(xy);
    VipsImage* tint = nullptr;
    check(vips_black(&tint, width, height, nullptr));
    Image flat(tint);
    VipsImage* shifted = nullptr;
    check(vips_linear1(flat.get(), &shifted, 1.0, static_cast<double>(seed * 37 % 256), nullptr));
    Image third(shifted);
    VipsImage* joined = nullptr;
    check(vips_bandjoin2(coords.get(), third.get(), &joined, nullptr));
    Image rgb(joined);
    VipsImage* scaled = nullptr;
    const double scale[] = {255.0 / std::max(1, width), 255.0 / std::max(1, height), 1.0};
    const double offset[] = {0, 0, 0};
    check(vips_linear(rgb.get(), &scaled, const_cast<double*>(scale), const_cast<double*>(offset), 3, nullptr));
    Image linear(scaled);
    VipsImage* bytes = nullptr;
    check(vips_cast_uchar(linear.get(), &bytes, nullptr));
    Image out(bytes);
    vips_image_set_int(out.get(), "interpretation", VIPS_INTERPRETATION_sRGB);
    out->Type = VIPS_INTERPRETATION_sRGB;

    void* buffer = nullptr;
    size_t length = 0;
    switch (format) {
        case ImageFormat::Jpeg: check(vips_jpegsave_buffer(out.get(), &buffer, &length, nullptr)); break;
        case ImageFormat::Png: check(vips_pngsave_buffer(out.get(), &buffer, &length, nullptr)); break;
        case ImageFormat::Heic:
            check(vips_heifsave_buffer(out.get(), &buffer, &length, "compression",
                                       VIPS_FOREIGN_HEIF_COMPRESSION_HEVC, nullptr));
            break;
    }
    std::string result(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return result;
}

std::string makeMovie(std::uint32_t seed) {
    std::string ftypPayload = "qt  ";
    ftypPayload += std::string("\0\0\0\0", 4);
    ftypPayload += "qt  isom";
    std::string mdat(64, '\0');
    for (size_t i = 0; i < mdat.size(); ++i) mdat[i] = static_cast<char>((seed + i * 13) & 0xFF);
    return box("ftyp", ftypPayload) + box("mdat", mdat) + box("moov", box("mvhd", std::string(100, '\0')));
}

}  // namespace quillmar::demo
