#pragma once
// The SILK v3 voice-note file as messengers write it:
//
//   [0x02]                optional: one messenger writes this byte before the header
//   "#!SILK_V3"           header (9 bytes)
//   { len:u16le, payload[len] }...   one packet each; len 0 marks a packet that was lost
//   [0xFFFF]              optional end mark (any length with the high bit set ends the stream)
//
// A stream also ends where the bytes end, or where a packet's payload runs past the end
// (that packet is dropped and the result is marked truncated). A lost packet is decoded from
// the redundant copy one of the next two packets carries of it, when the encoder wrote one;
// otherwise it is concealed.
//
//   silk::DecodedVoice voice;
//   silk::VoiceError e = silk::decodeSilkFile(bytes, {.outputRateHz = 24000}, voice);
//   if (e == silk::VoiceError::kNone) writeWav(path, voice.pcm, voice.rateHz);
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace silk {

inline constexpr std::string_view kSilkMagic = "#!SILK_V3";
// The byte one messenger writes before the header.
inline constexpr std::uint8_t kSilkPrefixByte = 0x02;
// A length with this bit set ends the stream (0xFFFF is the usual end mark).
inline constexpr std::uint16_t kEndOfStreamBit = 0x8000;
inline constexpr std::size_t kPacketLengthBytes = 2;

enum class VoiceError {
    kNone = 0,
    kWrongHeader,     // no "#!SILK_V3" at offset 0 or 1
    kBadRate,         // output rate not supported
    kOutputTooLong,   // the decoded audio would pass DecodeOptions::maxSamples
};

const char* voiceErrorText(VoiceError e);

struct DecodeOptions {
    int outputRateHz = 24000;
    // Cap on decoded samples per file (each 2-byte lost packet stands for 20 ms of audio).
    std::size_t maxSamples = 24000u * 60u * 10u;
};

struct DecodedVoice {
    std::vector<std::int16_t> pcm;
    int rateHz = 0;
    int packets = 0;          // packets read (lost ones included)
    int concealedFrames = 0;  // 20 ms frames extrapolated for lost or undecodable packets
    int recoveredPackets = 0; // lost packets decoded from the redundant copy a later packet carries
    bool truncated = false;   // the last packet's payload ran past the end of the bytes
};

// Length of the header (9, or 10 with the leading byte); 0 when the bytes are not SILK v3.
std::size_t silkHeaderLength(std::span<const std::uint8_t> bytes);

VoiceError decodeSilkFile(std::span<const std::uint8_t> bytes, const DecodeOptions& options, DecodedVoice& out);

}  // namespace silk
