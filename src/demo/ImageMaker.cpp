/*
 * Produces small synthetic images and a minimal movie file for the demo. makeImage builds a colour
 * gradient with libvips, may add Gaussian noise, and converts it to 8-bit sRGB. It saves JPEG or
 * PNG through libvips, or hands the pixels to encodeHeic for HEVC encoding with libheif. libvips
 * is started once per process, and every library failure becomes a std::runtime_error carrying the
 * library's message. makeMovie only concatenates ISO base media boxes.
 */
#include "demo/ImageMaker.h"

#include <libheif/heif.h>
#include <vips/vips.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace quillmar::demo {

namespace {

// Deleter for Image that drops the GObject reference and skips null.
struct Unref {
    void operator()(VipsImage* image) const {
        if (image) g_object_unref(image);
    }
};
using Image = std::unique_ptr<VipsImage, Unref>;

// libvips returns nonzero on failure; the buffer is cleared after reading so a later error does
// not carry this message too.
void check(int status) {
    if (status != 0) {
        std::string text = vips_error_buffer();
        vips_error_clear();
        throw std::runtime_error("image maker: " + text);
    }
}

// call_once keeps concurrent first calls from starting libvips twice; if VIPS_INIT fails, check
// throws and the flag stays unset, so a later call tries again.
void startVips() {
    static std::once_flag once;
    std::call_once(once, [] { check(VIPS_INIT("quillmar")); });
}

// Big-endian 32-bit length + 4-character box type + payload.
std::string box(const char* type, const std::string& payload) {
    // The size includes the 8-byte header: mvhd with 100 zero bytes is 108, written as 00 00 00
    // 6C.
    const uint32_t size = static_cast<uint32_t>(8 + payload.size());
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((size >> shift) & 0xFF);
    out.append(type, 4);
    return out + payload;
}

// The longer side of the preview phones store in every HEIC.
constexpr int kHeicPreviewSide = 320;

void checkHeif(const heif_error& e) {
    if (e.code != heif_error_Ok) throw std::runtime_error(std::string("image maker: ") + e.message);
}

// HEIC (HEVC) of 8-bit RGB pixels, with the small preview a phone embeds when the
// picture is larger than it.
std::string encodeHeic(VipsImage* rgb) {
    // The image has to be 3-band 8-bit; the length check rejects any other layout.
    const int width = rgb->Xsize, height = rgb->Ysize;
    size_t length = 0;
    std::unique_ptr<void, decltype(&g_free)> pixels(vips_image_write_to_memory(rgb, &length), g_free);
    if (!pixels || length != static_cast<size_t>(width) * height * 3) throw std::runtime_error("image maker: pixels");
    std::unique_ptr<heif_context, decltype(&heif_context_free)> ctx(heif_context_alloc(), heif_context_free);
    heif_image* raw = nullptr;
    checkHeif(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &raw));
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(raw, heif_image_release);
    checkHeif(heif_image_add_plane(image.get(), heif_channel_interleaved, width, height, 8));
    int stride = 0;
    uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
    // Copies row by row because the plane's stride can be wider than width * 3.
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + static_cast<size_t>(y) * stride, static_cast<const uint8_t*>(pixels.get()) + y * width * 3,
                    static_cast<size_t>(width) * 3);
    heif_encoder* rawEncoder = nullptr;
    checkHeif(heif_context_get_encoder_for_format(ctx.get(), heif_compression_HEVC, &rawEncoder));
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(rawEncoder, heif_encoder_release);
    heif_image_handle* handle = nullptr;
    checkHeif(heif_context_encode_image(ctx.get(), image.get(), encoder.get(), nullptr, &handle));
    // Only pictures whose longer side exceeds 320 get the preview; the 96×72 and 320×240 images
    // made here get none.
    if (std::max(width, height) > kHeicPreviewSide) {
        heif_image_handle* preview = nullptr;
        checkHeif(heif_context_encode_thumbnail(ctx.get(), image.get(), handle, encoder.get(), nullptr,
                                                kHeicPreviewSide, &preview));
        if (preview) heif_image_handle_release(preview);
    }
    // Releasing the handles leaves the encoded images in the context, which heif_context_write
    // serialises.
    heif_image_handle_release(handle);
    std::string out;
    // Writer version 1; the callback appends each chunk to the string passed as userdata.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* userdata) {
                           static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                       }};
    checkHeif(heif_context_write(ctx.get(), &writer, &out));
    return out;
}

}  // namespace

std::string makeImage(ImageFormat format, int width, int height, std::uint32_t seed, double grain) {
    startVips();
    // Three bands: x, y and a seed-dependent constant, scaled into 0..255.
    VipsImage* xy = nullptr;
    check(vips_xyz(&xy, width, height, nullptr));
    Image coords(xy);
    VipsImage* tint = nullptr;
    check(vips_black(&tint, width, height, nullptr));
    Image flat(tint);
    VipsImage* shifted = nullptr;
    // The third band's constant is seed * 37 % 256 in unsigned arithmetic; seed 10 gives 370 % 256
    // = 114.
    check(vips_linear1(flat.get(), &shifted, 1.0, static_cast<double>(seed * 37 % 256), nullptr));
    Image third(shifted);
    VipsImage* joined = nullptr;
    check(vips_bandjoin2(coords.get(), third.get(), &joined, nullptr));
    Image rgb(joined);
    VipsImage* scaled = nullptr;
    // x and y are stretched to about 0..255: x = 95 in a 96-wide image becomes 95 * 255 / 96 ≈
    // 252.3. max(1, …) avoids division by zero.
    const double scale[] = {255.0 / std::max(1, width), 255.0 / std::max(1, height), 1.0};
    const double offset[] = {0, 0, 0};
    check(vips_linear(rgb.get(), &scaled, const_cast<double*>(scale), const_cast<double*>(offset), 3, nullptr));
    Image linear(scaled);
    if (grain > 0) {
        VipsImage* noise = nullptr;
        // The noise uses the image seed, so the same arguments give the same grain.
        check(vips_gaussnoise(&noise, width, height, "sigma", grain, "mean", 0.0, "seed", static_cast<int>(seed),
                              nullptr));
        Image grainy(noise);
        VipsImage* sum = nullptr;
        check(vips_add(linear.get(), grainy.get(), &sum, nullptr));
        linear.reset(sum);
    }
    VipsImage* bytes = nullptr;
    check(vips_cast_uchar(linear.get(), &bytes, nullptr));
    Image out(bytes);
    // The interpretation is set in both the metadata and the header field so the savers treat the
    // three bands as sRGB.
    vips_image_set_int(out.get(), "interpretation", VIPS_INTERPRETATION_sRGB);
    out->Type = VIPS_INTERPRETATION_sRGB;

    void* buffer = nullptr;
    size_t length = 0;
    switch (format) {
        case ImageFormat::Jpeg: check(vips_jpegsave_buffer(out.get(), &buffer, &length, nullptr)); break;
        case ImageFormat::Png: check(vips_pngsave_buffer(out.get(), &buffer, &length, nullptr)); break;
        // HEIC returns at once; buffer is never filled on this path.
        case ImageFormat::Heic: return encodeHeic(out.get());
    }
    std::string result(static_cast<const char*>(buffer), length);
    g_free(buffer);
    return result;
}

// ftyp holds a major brand, a zero minor version and two compatible brands. mdat holds 64 bytes
// with byte i = (seed + 13 * i) & 0xFF, and moov holds an all-zero mvhd.
std::string makeMovie(std::uint32_t seed) {
    std::string ftypPayload = "qt  ";
    ftypPayload += std::string("\0\0\0\0", 4);
    ftypPayload += "qt  isom";
    std::string mdat(64, '\0');
    for (size_t i = 0; i < mdat.size(); ++i) mdat[i] = static_cast<char>((seed + i * 13) & 0xFF);
    return box("ftyp", ftypPayload) + box("mdat", mdat) + box("moov", box("mvhd", std::string(100, '\0')));
}

}  // namespace quillmar::demo

// The HEVC encoder behind libheif keeps two small global allocations until the process
// ends; the leak checker of sanitizer builds is told so (a weak hook, unused otherwise).
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }
