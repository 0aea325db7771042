#pragma once
// Registry of the command-line subcommands. Each subcommand lives in its own
// cmd_NAME.cpp and registers itself with a static CommandRegistrar.
#include <vector>

namespace quillmar::cli {

struct Command {
    const char* name;     // "carve"
    const char* usage;    // "carve DBFILE --code N [--cells N] [--json]"
    const char* summary;  // one line for --help
    int (*run)(int argc, char** argv);  // argv[0] is the command name; returns the exit status
};

std::vector<Command>& commands();

struct CommandRegistrar {
    explicit CommandRegistrar(const Command& c);
};

}  // namespace quillmar::cli
