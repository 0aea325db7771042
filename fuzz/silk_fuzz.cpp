// Fuzz target of the SILK voice decoder: the whole file path (header, packet lengths,
// payloads) and, for inputs without a header, the bytes as one packet to a decoder that
// has already decoded a little. Output must stay within the per-file cap.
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
        dec.decodePacket(bytes.subspan(pos, n), pcm);
        if (data[pos] == 0) dec.decodeLost(pcm);
        pos += n;
    }
    return 0;
}
