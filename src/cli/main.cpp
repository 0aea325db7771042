// quillmar-cli: the command-line front end over the analysis engine.
#include "cli/commands.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "backup/DecryptedStore.h"
#include "quillmar_version.h"

namespace {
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
                 "  --version     show the version\n\n"
                 "Exit status: 0 success, 2 bad input (no backup, unreadable file, bad arguments).\n");
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printUsage(stderr);
        return 2;
    }
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        printUsage(stdout);
        return 0;
    }
    if (cmd == "--version" || cmd == "-V") {
        std::printf("quillmar-cli %s\n", QUILLMAR_VERSION);
        return 0;
    }
    // Decrypted files that a crashed run left behind are removed at the next start.
    quillmar::backup::clearStaleDecryptedStores();
    for (const auto& c : quillmar::cli::commands()) {
        if (cmd == c.name) return c.run(argc - 1, argv + 1);
    }
    std::fprintf(stderr, "quillmar-cli: unknown command '%s' (see --help)\n", cmd.c_str());
    return 2;
}
