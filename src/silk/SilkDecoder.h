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
//   // or, when a later packet carries a redundant copy of the missing one:
//   auto copy = silk::SilkDecoder::redundantCopy(nextPacket, 1);
//   copy.empty() ? dec.decodeLost(pcm) : dec.decodePacket(copy, pcm);
//
// A packet holds one to five 20 ms frames at the stream's internal rate (8, 12, 16 or
// 24 kHz, chosen by the encoder and stated in the first frame of every packet). Decoded
// frames are resampled to the output rate when the two differ. A packet that cannot be
// decoded is concealed (one frame extrapolated from the past signal) and reported; a lost
// packet is concealed with as many frames as the packet before it held.
//
// An encoder with in-band redundancy (LBRR) appends to a packet, after its own frames, a
// coarser copy of the packet one or two places before it; the decoder plays the packet's own
// frames and leaves the copy to redundantCopy.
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
// A redundant copy travels at most this many packets after the packet it copies.
inline constexpr int kMaxRedundancyDistance = 2;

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

    // The redundant copy that `later` carries of the packet `distance` (1 or 2) places before
    // it: a payload to give to decodePacket in place of that packet; empty when there is none.
    // Reads `later` only; no decoder's state changes.
    static std::span<const std::uint8_t> redundantCopy(std::span<const std::uint8_t> later, int distance);

    struct State;

private:
    std::unique_ptr<State> st_;
};

}  // namespace silk
