// quillmar-cli demo DIR: writes the demo backup (a believable phone with contacts and
// conversations, some of them deleted) into DIR.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "cli/arg_parser.h"
#include "cli/commands.h"
#include "demo/DemoBackup.h"

namespace {

// Parses DIR and the optional --ios17 flag, refuses a folder that already holds entries, writes
// the demo backup and returns kExitOk, or kExitBadInput with a message on stderr.
int runDemo(int argc, char** argv) {
    std::string folder;
    bool ios17 = false;
    quillmar::cli::ArgParser args("demo");
    args.positional("DIR", "folder", "a new or empty folder for the demo backup", folder);
    args.flag("--ios17", "a phone of iOS 17 (texts in attributedBody, Recently Deleted, a lost message)", ios17);
    if (auto status = args.parse(argc, argv)) return *status;
    const std::filesystem::path dir = folder;
    std::error_code ec;
    // A missing folder is accepted and left to the writer; an existing one is refused unless
    // is_empty confirms it has no entries, since is_empty with an error code reports false on
    // error.
    if (std::filesystem::exists(dir, ec) && !std::filesystem::is_empty(dir, ec)) {
        std::fprintf(stderr, "quillmar-cli demo: %s is not empty; choose a new or empty folder\n",
                     dir.string().c_str());
        return quillmar::cli::kExitBadInput;
    }
    // The writer reports failure by throwing; any std::exception becomes a message and
    // kExitBadInput instead of ending the program.
    try {
        quillmar::demo::writeDemoBackup(dir, quillmar::demo::Layout::ManifestDb,
                                        ios17 ? quillmar::demo::DemoPhone::Ios17 : quillmar::demo::DemoPhone::Ios11);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillmar-cli demo: cannot write %s: %s\n", dir.string().c_str(),
                     e.what());
        return quillmar::cli::kExitBadInput;
    }
    std::printf("Demo backup written to %s\n", dir.string().c_str());
    return quillmar::cli::kExitOk;
}

// Registers the command during static initialisation.
const quillmar::cli::CommandRegistrar registrar{
    {"demo", "demo DIR [--ios17]", "write the demo backup (contacts, messages, deleted ones) into DIR",
     runDemo}};

}  // namespace
