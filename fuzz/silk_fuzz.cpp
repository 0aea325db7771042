// Fuzz target of the SILK voice decoder: the whole file path (header, packet lengths,
// payloads) and, for inputs without a header, the bytes as one packet to a decoder that
// has already decoded a little, and the redundant copies those packets carry. Output must
// stay within the per-file cap.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "silk/SilkDecoder.h"
#include "silk/SilkFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    silk::DecodeOptions options;
    options.outputRateHz = size > 0 && (data[size - 1] & 1) ? 16000 : 24000;
    options.maxSamples = 48000 * 20;
    silk::DecodedVoice voice;
    const silk::VoiceError e = silk::decodeSilkFile(bytes, options, voice);
    if (e == silk::VoiceError::kNone && voice.pcm.size() > options.maxSamples) std::abort();

    // Raw packets: split the bytes into payloads of varying length.
    silk::SilkDecoder dec(48000);
    std::vector<std::int16_t> pcm;
    std::size_t pos = 0;
    while (pos < size && pcm.size() < options.maxSamples) {
        const std::size_t n = std::min<std::size_t>(size - pos, 1 + data[pos] % 200);
        const auto packet = bytes.subspan(pos, n);
        dec.decodePacket(packet, pcm);
        if (data[pos] == 0) dec.decodeLost(pcm);
        // The redundant copy a packet may carry is a packet too.
        const auto copy = silk::SilkDecoder::redundantCopy(packet, 1 + (data[pos] & 1));
        if (copy.size() > packet.size()) std::abort();
        if (!copy.empty()) dec.decodePacket(copy, pcm);
        pos += n;
    }
    return 0;
}
