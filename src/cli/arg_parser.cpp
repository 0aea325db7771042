/*
 * Implements the declarative parser: each declaring method appends an Option or Positional whose
 * take callback or pointer writes straight into the caller's variable, so those variables must
 * outlive parse. parse makes two passes over argv, the first only to spot a help request, the
 * second to fill positionals in order and run each option's take on its value. Every problem goes
 * through fail, which prints it with the usage line from the command registry and yields status 2.
 */
#include "cli/arg_parser.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "cli/commands.h"

namespace quillmar::cli {

namespace {
constexpr std::string_view kOptionPrefix = "--";
constexpr std::string_view kEndOfOptions = "--";
constexpr int kHelpNameWidth = 21;  // the names column of --help

bool isHelp(std::string_view a) { return a == "--help" || a == "-h"; }
// Only the double-dash prefix marks an option, so "-x" or "-5" is taken as a positional or a
// value.
bool looksLikeOption(std::string_view a) { return a.starts_with(kOptionPrefix); }
}  // namespace

// usage_ starts as the bare command name and summary_ empty, and both stay so when no registry
// entry has this name; if several match, the last wins.
ArgParser::ArgParser(std::string command) : command_(std::move(command)), usage_(command_) {
    for (const Command& c : commands()) {
        if (command_ == c.name) {
            usage_ = c.usage;
            summary_ = c.summary;
        }
    }
}

ArgParser& ArgParser::flag(std::string name, std::string help, bool& into) {
    // A flag has an empty valueName, which is what makes parse refuse "=VALUE" for it; its take
    // ignores the value and never fails.
    options_.push_back({std::move(name), {}, std::move(help), [&into](const std::string&) {
                            into = true;
                            return std::optional<std::string>();
                        }});
    return *this;
}

ArgParser& ArgParser::value(std::string name, std::string valueName, std::string help, std::string& into) {
    options_.push_back({std::move(name), std::move(valueName), std::move(help), [&into](const std::string& v) {
                            into = v;
                            return std::optional<std::string>();
                        }});
    return *this;
}

ArgParser& ArgParser::values(std::string name, std::string valueName, std::string help,
                             std::vector<std::string>& into) {
    options_.push_back({std::move(name), std::move(valueName), std::move(help), [&into](const std::string& v) {
                            into.push_back(v);
                            return std::optional<std::string>();
                        }});
    return *this;
}

ArgParser& ArgParser::number(std::string name, std::string valueName, std::string help, int& into, int min,
                             int max) {
    // The name is copied first because std::move(name) runs earlier in the same braced list, so
    // capturing name itself would see a moved-from string.
    const std::string shown = name;
    options_.push_back({std::move(name), std::move(valueName), std::move(help),
                        [&into, min, max, shown](const std::string& v) -> std::optional<std::string> {
                            // strtol sets errno only on failure, so it is cleared first; a non-NUL
                            // *end means trailing text. "12abc" stops at 'a' and is refused,
                            // "99999999999999999999" gives ERANGE.
                            errno = 0;
                            char* end = nullptr;
                            const long n = std::strtol(v.c_str(), &end, 10);
                            if (v.empty() || *end || errno == ERANGE)
                                return shown + " needs a whole number, not '" + v + "'";
                            if (n < min || n > max)
                                return shown + " must be between " + std::to_string(min) + " and " +
                                       std::to_string(max);
                            into = static_cast<int>(n);
                            return std::nullopt;
                        }});
    return *this;
}

ArgParser& ArgParser::required() {
    // Marks the most recent option, never a positional; with no option declared yet it does
    // nothing.
    if (!options_.empty()) options_.back().required = true;
    return *this;
}

ArgParser& ArgParser::positional(std::string name, std::string what, std::string help, std::string& into,
                                 bool mandatory) {
    positionals_.push_back({std::move(name), std::move(what), std::move(help), &into, mandatory});
    return *this;
}

ArgParser::Option* ArgParser::find(std::string_view name) {
    // Exact match only, so "--cat" never matches "--category"; the first declared option of a name
    // wins.
    for (Option& o : options_)
        if (o.name == name) return &o;
    return nullptr;
}

bool ArgParser::given(std::string_view name) const {
    return std::any_of(options_.begin(), options_.end(), [&](const Option& o) { return o.seen && o.name == name; });
}

std::optional<int> ArgParser::parse(int argc, char** argv) {
    // The help pass runs first so --help wins over any error elsewhere on the line; it stops at
    // "--", after which "--help" is a positional.
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == kEndOfOptions) break;
        if (isHelp(argv[i])) {
            printHelp(stdout);
            return kExitOk;
        }
    }
    size_t nextPositional = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (!optionsEnded && a == kEndOfOptions) {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || !looksLikeOption(a)) {
            if (nextPositional >= positionals_.size()) return fail("unexpected argument " + a);
            *positionals_[nextPositional++].into = a;
            continue;
        }
        // Splits at the first '=': "--export=a=b" gives name "--export" and value "a=b".
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        Option* o = find(name);
        if (!o) return fail("unknown option " + name);
        std::string v;
        if (o->valueName.empty()) {
            if (eq != std::string::npos) return fail(name + " takes no value");
        } else if (eq != std::string::npos && eq + 1 < a.size()) {
            v = a.substr(eq + 1);
        } else if (eq == std::string::npos && i + 1 < argc && *argv[i + 1] && !looksLikeOption(argv[i + 1])) {
            v = argv[++i];
        } else {
            return fail(name + " needs a value (" + name + " " + o->valueName + ")");
        }
        if (auto problem = o->take(v)) return fail(*problem);
        o->seen = true;
    }
    // Only the first missing mandatory positional is reported; everything from nextPositional on
    // is unfilled.
    for (size_t p = nextPositional; p < positionals_.size(); ++p)
        if (positionals_[p].mandatory) return fail("no " + positionals_[p].what + " given");
    for (const Option& o : options_)
        if (o.required && !o.seen) return fail("no " + o.name + " given");
    return std::nullopt;
}

int ArgParser::fail(std::string_view problem) const {
    // %.*s prints the string_view by length, as it need not end in a NUL.
    std::fprintf(stderr, "quillmar-cli %s: %.*s\nusage: quillmar-cli %s\n", command_.c_str(),
                 static_cast<int>(problem.size()), problem.data(), usage_.c_str());
    return kExitBadInput;
}

void ArgParser::printHelp(std::FILE* out) const {
    std::fprintf(out, "usage: quillmar-cli %s\n", usage_.c_str());
    if (!summary_.empty()) std::fprintf(out, "%s\n", summary_.c_str());
    std::fprintf(out, "\n");
    auto line = [out](const std::string& left, const std::string& help) {
        std::fprintf(out, "  %-*s %s\n", kHelpNameWidth, left.c_str(), help.c_str());
    };
    for (const Positional& p : positionals_) line(p.name, p.help);
    for (const Option& o : options_)
        line(o.valueName.empty() ? o.name : o.name + " " + o.valueName, o.help);
    line("--help", "show this help");
}

}  // namespace quillmar::cli
