#pragma once
// The range decoder of the SILK bitstream: reads symbols with cumulative distributions in
// Q16 (first entry 0, last 65535). A failure is sticky: every later symbol reads as 0.
#include <cstdint>
#include <span>

namespace silk {

class RangeDecoder {
public:
    enum Error { kNone = 0, kPayloadTooLong, kOutOfRange, kNormalization, kZeroInterval, kCheckFailed };

    // The payload is copied into the decoder's own buffer (at most kCapacity bytes).
    void init(std::span<const std::uint8_t> payload);
    // The symbol s with cdf[s] <= position < cdf[s + 1]; the search starts at `start`.
    int decode(const std::uint16_t* cdf, int start);
    // Bytes of the payload the symbols read so far occupy.
    int bytesUsed() const;
    // After the last frame: the payload must end where the symbols end, padded with ones.
    void checkEnd();
    int length() const { return length_; }
    Error error() const { return error_; }

    static constexpr int kCapacity = 1024;

private:
    std::uint8_t buffer_[kCapacity + 4] = {};
    int length_ = 0;
    int index_ = 0;              // bytes read after the first four
    std::uint32_t base_ = 0;     // Q32
    std::uint32_t range_ = 0;    // Q16
    Error error_ = kNone;

    std::uint32_t next();
};

}  // namespace silk
