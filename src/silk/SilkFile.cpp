/*
 * Reads a SILK v3 voice-note byte stream: it checks the header, then walks the little-endian
 * length-prefixed packets and feeds each payload to one SilkDecoder, which appends PCM to out.pcm.
 * For a zero-length (lost) packet, redundantCopyAfter uses packetAt to look ahead for a copy of
 * it. This lookahead does not move the main position, and when no copy is found the packet is
 * concealed. DecodedVoice counts packets, concealed frames and recovered packets. The loop stops
 * at an end mark, at a payload running past the bytes, or before the output cap would be passed.
 */
#include "silk/SilkFile.h"

#include <cstring>
#include <optional>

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
        // The size test comes before memcmp, so a buffer shorter than offset plus magic is never
        // read past its end.
        return bytes.size() >= at + kSilkMagic.size() && std::memcmp(bytes.data() + at, kSilkMagic.data(), kSilkMagic.size()) == 0;
    };
    if (matchesAt(0)) return kSilkMagic.size();
    // The prefix byte is accepted only when the magic follows at offset 1; the header is then 10
    // bytes long.
    if (!bytes.empty() && bytes[0] == kSilkPrefixByte && matchesAt(1)) return kSilkMagic.size() + 1;
    return 0;
}

namespace {
// The payload of the packet whose length field is at `pos`, or nothing at the end of the stream
// or of the bytes.
std::optional<std::span<const std::uint8_t>> packetAt(std::span<const std::uint8_t> bytes, std::size_t pos) {
    if (bytes.size() - pos < kPacketLengthBytes) return std::nullopt;
    // The length is little-endian: bytes 0x05 0x00 give 5.
    const std::uint16_t length = static_cast<std::uint16_t>(bytes[pos] | (bytes[pos + 1] << 8));
    pos += kPacketLengthBytes;
    // An end mark and a payload that runs past the bytes both end the lookahead in the same way.
    if ((length & kEndOfStreamBit) || length > bytes.size() - pos) return std::nullopt;
    return bytes.subspan(pos, length);
}

// The redundant copy of the lost packet before `next` (the position of the following length
// field) that one of the next kMaxRedundancyDistance packets carries; empty when none does.
std::span<const std::uint8_t> redundantCopyAfter(std::span<const std::uint8_t> bytes, std::size_t next) {
    // distance is how many places the lost packet lies before `later`: the first packet after the
    // gap is 1 and the next is 2. A zero-length packet still uses up one place, because the loop
    // advances past it without asking for a copy.
    for (int distance = 1; distance <= kMaxRedundancyDistance; ++distance) {
        const auto later = packetAt(bytes, next);
        if (!later) break;
        if (!later->empty()) {
            const auto copy = SilkDecoder::redundantCopy(*later, distance);
            if (!copy.empty()) return copy;
        }
        next += kPacketLengthBytes + later->size();
    }
    return {};
}
}  // namespace

VoiceError decodeSilkFile(std::span<const std::uint8_t> bytes, const DecodeOptions& options, DecodedVoice& out) {
    // Resets out, so a reused DecodedVoice keeps nothing from an earlier call, even on an early
    // error return.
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
        // Checked before decoding with the worst case, so pcm never grows past maxSamples; a lost
        // packet counts the same as a full one.
        if (out.pcm.size() + packetMax > options.maxSamples) return VoiceError::kOutputTooLong;
        DecodeResult r;
        if (length == 0) {
            // pos already points at the next length field, because a lost packet has no payload.
            const auto copy = redundantCopyAfter(bytes, pos);
            if (copy.empty()) {
                r = decoder.decodeLost(out.pcm);
                out.concealedFrames += r.frames;
            } else {
                r = decoder.decodePacket(copy, out.pcm);
                // A copy that fails to decode is concealed by decodePacket and counted as
                // concealed frames, not as recovered.
                if (r.status == DecodeStatus::kOk)
                    ++out.recoveredPackets;
                else
                    out.concealedFrames += r.frames;
            }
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
