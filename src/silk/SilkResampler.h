#pragma once
// Sample-rate conversion of decoded SILK frames to the requested output rate, in blocks of
// 10 ms of input. Upsampling doubles the rate with a pair of all-pass sections and a notch,
// then interpolates the doubled signal with a 6-tap polyphase filter (144 phases); exactly
// twice the rate uses the doubler alone. Downsampling by 3:4, 2:3, 1:2 or 1:3 low-passes
// with a second-order AR filter and a 12-tap polyphase FIR.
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
    static constexpr int kDownFirOrder = 12;
    static constexpr int kMaxBatch = 480;   // 10 ms at 48 kHz

    enum class Mode { kCopy, kDouble, kUpsample, kDownsample };
    Mode mode_ = Mode::kCopy;
    int batch_ = 0;
    std::int32_t stepQ16_ = 0;
    std::int32_t allPass_[6] = {};
    std::int16_t history_[kFirOrder] = {};
    // downsampling
    const std::int16_t* downCoefs_ = nullptr;   // 2 AR coefficients, then the FIR phases
    int downPhases_ = 1;
    std::int32_t arState_[2] = {};
    std::int32_t downHistory_[kDownFirOrder] = {};

    void doubleRate(std::int16_t* out, const std::int16_t* in, int n);
    void upsample(std::span<const std::int16_t> in, std::span<std::int16_t> out);
    void downsample(std::span<const std::int16_t> in, std::span<std::int16_t> out);
};

}  // namespace silk
