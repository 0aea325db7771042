#include "silk/SilkFile.h"

#include <cstring>

#include "silk/SilkDecoder.h"

namespace silk {

const char* voiceErrorText(VoiceError e) {
    switch (e) {
        case VoiceError::kNone: return "no error";
        case VoiceError::kWrongHeader: return "not a SILK v3 voice file (wrong header)";
        case VoiceError::kBadRate: return "unsupported output sample rate";
        case VoiceError::kOutputTooLong: return "decoded audio longer than the limit";
    }
    return "unknown error";
}

std::size_t silkHeaderLength(std::span<const std::uint8_t> bytes) {
    const auto matchesAt = [&](std::size_t at) {
        return bytes.size() >= at + kSilkMagic.size() && std::memcmp(bytes.data() + at, kSilkMagic.data(), kSilkMagic.size()) == 0;
    };
    if (matchesAt(0)) return kSilkMagic.size();
    if (!bytes.empty() && bytes[0] == kSilkPrefixByte && matchesAt(1)) return kSilkMagic.size() + 1;
    return 0;
}

VoiceError decodeSilkFile(std::span<const std::uint8_t> bytes, const DecodeOptions& options, DecodedVoice& out) {
    out = DecodedVoice{};
    if (!SilkDecoder::isSupportedRate(options.outputRateHz)) return VoiceError::kBadRate;
    std::size_t pos = silkHeaderLength(bytes);
    if (pos == 0) return VoiceError::kWrongHeader;
    SilkDecoder decoder(options.outputRateHz);
    out.rateHz = options.outputRateHz;
    // One packet adds at most this many samples.
    const std::size_t packetMax = static_cast<std::size_t>(kMaxFramesPerPacket) * options.outputRateHz / 50;
    while (bytes.size() - pos >= kPacketLengthBytes) {
        const std::uint16_t length = static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
        if (length & kEndOfStreamBit) break;
        pos += kPacketLengthBytes;
        if (length > bytes.size() - pos) {
            out.truncated = true;
            break;
        }
        if (out.pcm.size() + packetMax > options.maxSamples) return VoiceError::kOutputTooLong;
        DecodeResult r;
        if (length == 0) {
            r = decoder.decodeLost(out.pcm);
            out.concealedFrames += r.frames;
        } else {
            r = decoder.decodePacket(bytes.subspan(pos, length), out.pcm);
            if (r.status != DecodeStatus::kOk) out.concealedFrames += r.frames;
        }
        ++out.packets;
        pos += length;
    }
    return VoiceError::kNone;
}

}  // namespace silk
