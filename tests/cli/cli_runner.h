#pragma once
// Runs quillmar-cli as a user does (through the shell), capturing stdout, stderr and
// the exit status.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quillmar::testsupport {

struct CliRun {
    int status = -1;
    std::string out, err;
};

inline std::filesystem::path cliProgram() { return std::filesystem::path(QUILLMAR_BINARY_DIR) / "quillmar-cli"; }

// `args` is shell text (quote paths); the outputs go through files in `scratch`.
inline CliRun runCli(const std::string& args, const std::filesystem::path& scratch) {
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    const std::string cmd = "'" + cliProgram().string() + "' " + args + " >'" + (scratch / "out").string() +
                            "' 2>'" + (scratch / "err").string() + "'";
    const int raw = std::system(cmd.c_str());
    CliRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(scratch / "out");
    r.err = slurp(scratch / "err");
    return r;
}

}  // namespace quillmar::testsupport
