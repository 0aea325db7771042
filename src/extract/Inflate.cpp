#include "extract/Inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace quillmar::extract {

namespace {
constexpr unsigned char kGzipMagic0 = 0x1f, kGzipMagic1 = 0x8b;
// Window bits: 15 (the largest window) + 32 (recognise a gzip or a zlib header).
constexpr int kAutoHeaderWindowBits = 15 + 32;
constexpr std::size_t kFirstStep = 16 * 1024;
// zlib counts in 32-bit units: never hand it more than this at once.
constexpr std::size_t kMaxStep = 1u << 30;

bool looksZlib(std::string_view b) {
    if (b.size() < 2) return false;
    const auto cmf = static_cast<unsigned char>(b[0]), flg = static_cast<unsigned char>(b[1]);
    return (cmf & 0x0f) == Z_DEFLATED && ((cmf << 8) | flg) % 31 == 0;
}
}  // namespace

bool looksGzip(std::string_view b) {
    return b.size() >= 2 && static_cast<unsigned char>(b[0]) == kGzipMagic0 &&
           static_cast<unsigned char>(b[1]) == kGzipMagic1;
}

Inflated inflateBounded(std::string_view in, std::size_t cap) {
    Inflated out;
    if (!looksGzip(in) && !looksZlib(in)) {
        out.status = Inflated::Status::NotCompressed;
        return out;
    }
    z_stream z{};
    if (inflateInit2(&z, kAutoHeaderWindowBits) != Z_OK) {
        out.status = Inflated::Status::Damaged;
        return out;
    }
    const auto* next = reinterpret_cast<const Bytef*>(in.data());
    std::size_t inLeft = in.size();
    std::size_t produced = 0;
    int rc = Z_OK;
    while (true) {
        if (produced == out.bytes.size()) {
            if (produced >= cap) {
                // Full: the stream may still end here (only its trailer left to read).
                Bytef probe;
                z.next_in = const_cast<Bytef*>(next);
                z.avail_in = static_cast<uInt>(std::min(inLeft, kMaxStep));
                z.next_out = &probe;
                z.avail_out = 1;
                rc = inflate(&z, Z_SYNC_FLUSH);
                if (rc == Z_STREAM_END && z.avail_out == 0) rc = Z_OK;  // a byte beyond the cap
                break;
            }
            // Grow by half again (at least a first step), never past the cap.
            const std::size_t grown = std::max(kFirstStep, produced + produced / 2);
            out.bytes.resize(std::min(grown, cap));
        }
        const std::size_t inStep = std::min(inLeft, kMaxStep);
        const std::size_t outStep = std::min(out.bytes.size() - produced, kMaxStep);
        z.next_in = const_cast<Bytef*>(next);
        z.avail_in = static_cast<uInt>(inStep);
        z.next_out = reinterpret_cast<Bytef*>(out.bytes.data() + produced);
        z.avail_out = static_cast<uInt>(outStep);
        rc = inflate(&z, Z_SYNC_FLUSH);
        const std::size_t used = inStep - z.avail_in;
        next += used;
        inLeft -= used;
        produced += outStep - z.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_BUF_ERROR && z.avail_out != 0) break;  // input ended inside the stream
        if (rc != Z_OK && rc != Z_BUF_ERROR) break;         // data or memory error
    }
    inflateEnd(&z);
    out.bytes.resize(produced);
    if (rc == Z_STREAM_END)
        out.status = Inflated::Status::Complete;
    else if (produced >= cap && rc == Z_OK)
        out.status = Inflated::Status::CutAtCap;
    else
        out.status = Inflated::Status::Damaged;
    return out;
}

}  // namespace quillmar::extract
