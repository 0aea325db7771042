#pragma once
// Sample-rate conversion of decoded SILK frames to the requested output rate. Upsampling
// doubles the rate with a pair of all-pass sections and a notch, then interpolates the
// doubled signal with a 6-tap polyphase filter (144 phases), in blocks of 10 ms of input.
// Exactly twice the rate uses the doubler alone. Output rates below the input rate use the
// same path (no extra low-pass).
#include <cstdint>
#include <span>

namespace silk {

class Resampler {
public:
    void init(int inRateHz, int outRateHz);
    // Converts `in` (any length; whole 10 ms blocks give exact sample counts) into `out`,
    // which must hold in.size() * outRate / inRate samples.
    void process(std::span<const std::int16_t> in, std::span<std::int16_t> out);

private:
    static constexpr int kFirOrder = 6;
    static constexpr int kMaxBatch = 480;   // 10 ms at 48 kHz

    int inRate_ = 0;
    int outRate_ = 0;
    bool doubleOnly_ = false;
    int batch_ = 0;
    std::int32_t stepQ16_ = 0;
    std::int32_t allPass_[6] = {};
    std::int16_t history_[kFirOrder] = {};

    void doubleRate(std::int16_t* out, const std::int16_t* in, int n);
};

}  // namespace silk
