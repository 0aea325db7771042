#pragma once
// The argument parser of every command. A command declares its positionals and options
// into its own variables, then parses; usage and summary come from the command's entry
// in the registry (commands.h), so --help and the usage line of an error never drift.
//
//   std::string backup, category;
//   bool json = false;
//   ArgParser args("analyze");
//   args.positional("BACKUP", "backup folder", "the backup's folder", backup);
//   args.value("--category", "C", "category key or number", category).required();
//   args.flag("--json", "print one JSON document", json);
//   if (auto status = args.parse(argc, argv)) return *status;  // --help shown, or bad usage
//   ...
//   if (!known) return args.fail("unknown category '" + category + "'");
//
// Rules: "--name VALUE" and "--name=VALUE"; a value is never empty and never starts
// with "--" unless written with "="; "--" ends the options; "--help" (or "-h") anywhere prints the help
// to stdout and ends the command with status 0. Bad usage prints
// "quillmar-cli COMMAND: PROBLEM" and the usage line to stderr: status 2.
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitBadInput = 2;  // bad usage or bad input (no backup, unreadable file)

class ArgParser {
public:
    // `command` is the registered command name ("carve").
    explicit ArgParser(std::string command);

    // An option without a value: sets `into` to true when given.
    ArgParser& flag(std::string name, std::string help, bool& into);
    // An option with a value; given twice, the last one counts.
    ArgParser& value(std::string name, std::string valueName, std::string help, std::string& into);
    // An option with a value that may be given more than once; every value is appended.
    ArgParser& values(std::string name, std::string valueName, std::string help,
                      std::vector<std::string>& into);
    // An option whose value is a whole number in [min, max].
    ArgParser& number(std::string name, std::string valueName, std::string help, int& into, int min,
                      int max);
    // The last declared option must be given.
    ArgParser& required();
    // Positionals are filled in declaration order; `what` names one in errors ("no
    // backup folder given"), `help` describes it in --help.
    ArgParser& positional(std::string name, std::string what, std::string help, std::string& into,
                          bool mandatory = true);

    // Parses argv[1..argc) (argv[0] is the command name). Returns nothing when the
    // command should go on, or the exit status to return (help shown, or bad usage).
    std::optional<int> parse(int argc, char** argv);

    // Whether an option was on the command line.
    bool given(std::string_view name) const;

    // Reports bad usage found by the command itself; returns kExitBadInput.
    int fail(std::string_view problem) const;
    void printHelp(std::FILE* out) const;

private:
    struct Option {
        std::string name, valueName, help;
        std::function<std::optional<std::string>(const std::string&)> take;  // error text or nothing
        bool required = false;
        bool seen = false;
    };
    struct Positional {
        std::string name, what, help;
        std::string* into;
        bool mandatory;
    };
    Option* find(std::string_view name);

    std::string command_, usage_, summary_;
    std::vector<Option> options_;
    std::vector<Positional> positionals_;
};

}  // namespace quillmar::cli
