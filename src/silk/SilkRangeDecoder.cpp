/*
 * Range decoder over its own copy of the payload: base_ holds the next bits of the code value
 * relative to the interval, and range_ holds the interval width in Q16. decode searches a CDF from
 * a start index, narrows the interval, and renormalises by shifting in bytes through next. Any
 * error is stored and makes every later decode return 0. bytesUsed and checkEnd count the bits
 * consumed from index_ and range_. init must come first.
 */
#include "silk/SilkRangeDecoder.h"

#include <cstring>

#include "silk/SilkFixed.h"

namespace silk {

void RangeDecoder::init(std::span<const std::uint8_t> payload) {
    error_ = kNone;
    index_ = 0;
    range_ = 0xFFFF;
    if (payload.size() > kCapacity) {
        error_ = kPayloadTooLong;
        length_ = 0;
        base_ = 0;
        return;
    }
    length_ = static_cast<int>(payload.size());
    // Zeroing the buffer makes a payload shorter than four bytes read zeros in place of its
    // missing bytes.
    std::memset(buffer_, 0, sizeof buffer_);
    if (!payload.empty()) std::memcpy(buffer_, payload.data(), payload.size());
    base_ = (std::uint32_t{buffer_[0]} << 24) | (std::uint32_t{buffer_[1]} << 16) | (std::uint32_t{buffer_[2]} << 8) |
            buffer_[3];
}

std::uint32_t RangeDecoder::next() {
    const int at = 4 + index_;
    ++index_;
    // Positions past the payload read as 0.
    return at < length_ ? buffer_[at] : 0;
}

int RangeDecoder::decode(const std::uint16_t* cdf, int start) {
    if (error_ != kNone) return 0;
    int s = start;
    std::uint32_t high = cdf[s], low;
    // If range × cdf[start] is above base_, the symbol lies at or below start and the search goes
    // down; otherwise it goes up. Reaching cdf value 0 or 0xFFFF without a match is an error.
    if (range_ * high > base_) {
        for (;;) {
            low = cdf[--s];
            if (range_ * low <= base_) break;
            high = low;
            if (high == 0) {
                error_ = kOutOfRange;
                return 0;
            }
        }
    } else {
        for (;;) {
            low = high;
            high = cdf[++s];
            if (range_ * high > base_) {
                --s;
                break;
            }
            if (high == 0xFFFF) {
                error_ = kOutOfRange;
                return 0;
            }
        }
    }
    base_ -= range_ * low;
    const std::uint32_t range32 = range_ * (high - low);
    // Renormalises so range_ keeps 16 bits. A width of 2^24 or more shifts by 16 and reads no
    // byte; 2^16 up to 2^24 shifts by 8 and reads one byte; a smaller width reads two. base_'s top
    // byte must be free before each shift in.
    if (range32 & 0xFF000000u) {
        range_ = range32 >> 16;
    } else {
        if (range32 & 0xFFFF0000u) {
            range_ = range32 >> 8;
            if (base_ >> 24) {
                error_ = kNormalization;
                return 0;
            }
        } else {
            range_ = range32;
            if (base_ >> 16) {
                error_ = kNormalization;
                return 0;
            }
            base_ = (base_ << 8) | next();
        }
        base_ = (base_ << 8) | next();
    }
    if (range_ == 0) {
        error_ = kZeroInterval;
        return 0;
    }
    return s;
}

int RangeDecoder::bytesUsed() const {
    // Example: index_=2 and range_=0x8000 give 16+clz(0x7FFF)−14 = 19 bits, so 3 bytes.
    const int bits = (index_ << 3) + fx::clz32(static_cast<std::int32_t>(range_ - 1)) - 14;
    return (bits + 7) >> 3;
}

void RangeDecoder::checkEnd() {
    if (error_ != kNone) return;
    const int bits = (index_ << 3) + fx::clz32(static_cast<std::int32_t>(range_ - 1)) - 14;
    const int bytes = (bits + 7) >> 3;
    // The symbols used more bytes than the payload has.
    if (bytes - 1 >= length_) {
        error_ = kCheckFailed;
        return;
    }
    // Example: 19 bits leave 3 bits in the last byte, so the mask 0xFF>>3 = 0x1F must be all ones.
    if (bits & 7) {
        // the encoder fills the bits after the last symbol with ones
        const int mask = 0xFF >> (bits & 7);
        if ((buffer_[bytes - 1] & mask) != mask) error_ = kCheckFailed;
    }
}

}  // namespace silk
