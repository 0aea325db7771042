#pragma once
// Decoder of SILK v3 speech packets (the codec of the "#!SILK_V3" voice notes messengers
// write). One SilkDecoder holds the state of one stream; packets are given in order.
//
//   silk::SilkDecoder dec(24000);                 // output rate: 8000..48000 Hz
//   std::vector<std::int16_t> pcm;
//   for (auto packet : packets) {
//       silk::DecodeResult r = dec.decodePacket(packet, pcm);   // appends samples
//       // r.status: kOk, or an error after which the packet was concealed
//   }
//   dec.decodeLost(pcm);                          // conceals a packet known to be missing
//
// A packet holds one to five 20 ms frames at the stream's internal rate (8, 12, 16 or
// 24 kHz, chosen by the encoder and stated in the first frame of every packet). Decoded
// frames are resampled to the output rate when the two differ. A packet that cannot be
// decoded is concealed (one frame extrapolated from the past signal) and reported.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace silk {

enum class DecodeStatus {
    kOk = 0,
    kPayloadTooLarge,   // more bytes than a packet may hold: concealed
    kPayloadError,      // the bits do not decode: concealed
};

struct DecodeResult {
    DecodeStatus status = DecodeStatus::kOk;
    int frames = 0;            // 20 ms frames appended (concealed ones included)
    int internalRateHz = 0;    // the stream's internal rate after this packet
};

// Largest payload a packet may have (bytes).
inline constexpr std::size_t kMaxPacketBytes = 1024;
// Frames a packet may hold at most.
inline constexpr int kMaxFramesPerPacket = 5;

class SilkDecoder {
public:
    // outputRateHz: 8000, 12000, 16000, 24000, 32000, 44100 or 48000.
    explicit SilkDecoder(int outputRateHz = 24000);
    ~SilkDecoder();
    SilkDecoder(const SilkDecoder&) = delete;
    SilkDecoder& operator=(const SilkDecoder&) = delete;

    static bool isSupportedRate(int hz);
    int outputRate() const;

    DecodeResult decodePacket(std::span<const std::uint8_t> payload, std::vector<std::int16_t>& out);
    DecodeResult decodeLost(std::vector<std::int16_t>& out);

    struct State;

private:
    std::unique_ptr<State> st_;
};

}  // namespace silk
