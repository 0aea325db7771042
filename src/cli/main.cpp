// quillmar-cli: the command-line front end over the analysis engine.
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/arg_parser.h"
#include "cli/commands.h"
#include "quillmar_version.h"

namespace {
// Lists each command's usage, padded to 58 columns, beside its summary. The list goes to stderr
// when no command is given and to stdout when help is asked for.
void printUsage(FILE* out) {
    std::fprintf(out,
                 "Usage: quillmar-cli COMMAND [ARGS]\n"
                 "Reads iPhone backups and restores deleted records.\n\n"
                 "Commands:\n");
    for (const auto& c : quillmar::cli::commands())
        std::fprintf(out, "  %-58s %s\n", c.usage, c.summary);
    std::fprintf(out,
                 "\nOptions:\n"
                 "  --help        show this help\n"
                 "  --version     show the version\n"
                 "  COMMAND --help  the options of one command\n"
                 "Commands that read a backup also take --password-file FILE and --key-file FILE\n"
                 "(encrypted backups) and --account ID (messenger categories).\n\n"
                 "Exit status: 0 success, 2 bad input (no backup, unreadable file, bad arguments).\n");
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return quillmar::cli::kExitBadInput;
    }
    std::string cmd = argv[1];
    // Help and version are checked before the command table, so these words are never looked up as
    // command names.
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        printUsage(stdout);
        return quillmar::cli::kExitOk;
    }
    if (cmd == "--version" || cmd == "-V") {
        std::printf("quillmar-cli %s\n", QUILLMAR_VERSION);
        return quillmar::cli::kExitOk;
    }
    for (const auto& c : quillmar::cli::commands()) {
        // The command receives the arguments from its own name on, so its argv[0] is the command
        // name. The first entry whose name matches wins, and its result becomes the exit status.
        if (cmd == c.name) return c.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "quillmar-cli: unknown command '%s' (see --help)\n", cmd.c_str());
    return quillmar::cli::kExitBadInput;
}
