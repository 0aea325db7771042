#pragma once
// Registry of the command-line subcommands. Each subcommand lives in its own
// cmd_NAME.cpp, registers itself with a static CommandRegistrar (the file is compiled
// into the program, so the registrar is never dropped), parses its arguments with
// ArgParser (arg_parser.h) and writes JSON with JsonWriter (json_writer.h).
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
