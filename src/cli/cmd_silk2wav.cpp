// quillmar-cli silk2wav IN OUT.wav [--rate HZ]: decodes a SILK v3 voice note (".aud",
// with or without the leading 0x02 byte) into a 16-bit mono WAV file (default 24000 Hz).
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/arg_parser.h"
#include "cli/commands.h"
#include "silk/SilkDecoder.h"
#include "silk/VoiceConverter.h"

namespace {

int runSilk2Wav(int argc, char** argv) {
    std::string in, out;
    int rate = silk::kDefaultWavRateHz;
    quillmar::cli::ArgParser args("silk2wav");
    args.positional("IN", "voice note", "a SILK v3 voice note (\".aud\")", in);
    args.positional("OUT.wav", "output file", "the WAV file to write", out);
    args.number("--rate", "HZ", "output rate: 8000, 12000, 16000, 24000, 32000, 44100 or 48000", rate, 8000, 48000);
    if (auto status = args.parse(argc, argv)) return *status;
    if (!silk::SilkDecoder::isSupportedRate(rate))
        return args.fail("unsupported rate " + std::to_string(rate) +
                         " (8000, 12000, 16000, 24000, 32000, 44100, 48000)");
    std::string error;
    if (!silk::ConvertSilkToWav(in, out, rate, &error)) {
        std::fprintf(stderr, "quillmar-cli silk2wav: %s\n", error.c_str());
        return quillmar::cli::kExitBadInput;
    }
    return quillmar::cli::kExitOk;
}

const quillmar::cli::CommandRegistrar kRegistrar({
    "silk2wav",
    "silk2wav IN OUT.wav [--rate HZ]",
    "decode a SILK v3 voice note into a 16-bit mono WAV file (default 24000 Hz)",
    runSilk2Wav,
});

}  // namespace
