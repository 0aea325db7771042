// quillmar-cli silk2wav IN OUT.wav [--rate HZ]: decodes a SILK v3 voice note (".aud",
// with or without the leading 0x02 byte) into a 16-bit mono WAV file (default 24000 Hz).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/commands.h"
#include "silk/SilkDecoder.h"
#include "silk/VoiceConverter.h"

namespace {

constexpr const char* kUsage = "usage: quillmar-cli silk2wav IN OUT.wav [--rate HZ]\n";

int runSilk2Wav(int argc, char** argv) {
    std::string in, out;
    int rate = silk::kDefaultWavRateHz;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help") {
            std::printf("%s", kUsage);
            return 0;
        }
        if (a == "--rate" && i + 1 < argc) {
            char* end = nullptr;
            const long v = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || !silk::SilkDecoder::isSupportedRate(static_cast<int>(v))) {
                std::fprintf(stderr, "silk2wav: unsupported rate %s (8000, 12000, 16000, 24000, 32000, 44100, 48000)\n",
                             argv[i]);
                return 2;
            }
            rate = static_cast<int>(v);
        } else if (in.empty() && a.rfind("--", 0) != 0) {
            in = a;
        } else if (out.empty() && a.rfind("--", 0) != 0) {
            out = a;
        } else {
            std::fprintf(stderr, "silk2wav: unexpected argument %s\n%s", a.c_str(), kUsage);
            return 2;
        }
    }
    if (in.empty() || out.empty()) {
        std::fprintf(stderr, "%s", kUsage);
        return 2;
    }
    std::string error;
    if (!silk::ConvertSilkToWav(in, out, rate, &error)) {
        std::fprintf(stderr, "silk2wav: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

const quillmar::cli::CommandRegistrar kRegistrar({
    "silk2wav",
    "silk2wav IN OUT.wav [--rate HZ]",
    "decodes a SILK v3 voice note into a 16-bit mono WAV file (default 24000 Hz)",
    runSilk2Wav,
});

}  // namespace
