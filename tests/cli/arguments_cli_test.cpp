// The argument rules every command shares: help on stdout with status 0, bad usage on
// stderr with status 2 and the usage line, both forms of an option's value.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "apple/LangFixture.h"
#include "cli/cli_runner.h"

namespace fs = std::filesystem;
using quillmar::testsupport::CliRun;
using quillmar::testsupport::runCli;

namespace {

// Each test gets its own scratch folder from scratchDir, and TearDown removes it after the test,
// whether it passed or failed.
class ArgumentsCliTest : public ::testing::Test {
protected:
    void SetUp() override { dir = quillmar::testsupport::scratchDir("cli-args"); }
    // The error_code overload of remove_all reports a failure through ec instead of throwing, so
    // cleanup cannot fail the test.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Wraps a path in single quotes because runCli hands its arguments to the shell as text; a
    // path with spaces stays one argument.
    std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
    fs::path dir;
};

TEST_F(ArgumentsCliTest, EveryCommandHasItsOwnHelp) {
    for (const char* command : {"analyze", "carve", "demo", "find", "list-backups"}) {
        // The unknown "--bogus" comes before "--help", so help must win over an argument error:
        // status 0, the usage on stdout and nothing on stderr.
        const CliRun r = runCli(std::string(command) + " --bogus --help", dir);
        EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
        // rfind with start position 0 only matches at the very beginning, so this checks that
        // stdout opens with the command's own usage line.
        EXPECT_EQ(r.out.rfind(std::string("usage: quillmar-cli ") + command, 0), 0u) << r.out;
        EXPECT_NE(r.out.find("--help"), std::string::npos) << r.out;
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
    // The commands that read a backup take the shared options.
    for (const char* command : {"analyze", "find"}) {
        // Only stdout is kept here; the first loop has already checked status and stderr for these
        // two commands.
        const std::string out = runCli(std::string(command) + " --help", dir).out;
        for (const char* option : {"--password-file FILE", "--key-file FILE", "--account ID"})
            EXPECT_NE(out.find(option), std::string::npos) << command << " " << option;
    }
}

// Every case must give status 2, its problem text on stderr, the usage line after a newline, and
// an empty stdout.
TEST_F(ArgumentsCliTest, BadUsageNamesTheProblemAndShowsTheUsage) {
    // The folder is never created: each case must be refused for its arguments alone.
    const std::string backup = q(dir / "nothing");
    struct Case {
        std::string args, problem;
    };
    // A value counts as missing when it is absent, empty (space or "=" form), or another option,
    // including "--". The first case checks the whole message, including the command prefix. The
    // other cases check only the problem.
    const Case cases[] = {
        {"find " + backup + " --path", "quillmar-cli find: --path needs a value (--path P)"},
        {"find " + backup + " --path --records", "--path needs a value"},
        {"find " + backup + " --path= --records", "--path needs a value"},
        {"find " + backup + " --path '' --records", "--path needs a value"},
        {"find " + backup + " --path --", "--path needs a value"},
        {"find " + backup + " --records", "no --path given"},
        {"find --path x", "no backup folder given"},
        {"find " + backup + " --path x --colour", "unknown option --colour"},
        {"find " + backup + " extra --path x", "unexpected argument extra"},
        {"find " + backup + " --path x --records=yes", "--records takes no value"},
        {"analyze " + backup + " --category ShortMessage --password-file", "--password-file needs a value"},
        {"carve x.db --code 8 --cells many", "--cells needs a whole number, not 'many'"},
        {"carve x.db --code 99999999", "--code must be between"},
        {"list-backups --root", "--root needs a value"},
    };
    // The loop runs every case even after one fails; the streamed args name the failing case.
    for (const Case& c : cases) {
        const CliRun r = runCli(c.args, dir);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.problem), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find("\nusage: quillmar-cli "), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args;
    }
}

TEST_F(ArgumentsCliTest, ValuesAfterEqualsRepeatedOptionsAndEndOfOptions) {
    // "--name=VALUE" may carry a value that starts with "--"; "--" ends the options.
    ASSERT_EQ(runCli("demo -- " + q(dir / "--backup"), dir).status, 0);
    // The demo command above wrote its backup into a folder literally named "--backup", which is
    // reachable only as a path after "--".
    const fs::path backup = dir / "--backup";
    // Values given with "=" here, including a path that starts with "Library", and the folder
    // after "--" so its leading dashes are not read as an option.
    const CliRun byEquals = runCli("find --domain=HomeDomain --path=Library/SMS/sms.db -- " + q(backup), dir);
    EXPECT_EQ(byEquals.status, 0) << byEquals.err;
    EXPECT_NE(byEquals.out.find(backup.string()), std::string::npos) << byEquals.out;
    // The "=" form and the space form must produce byte-identical output.
    EXPECT_EQ(byEquals.out, runCli("find " + q(backup) + " --domain HomeDomain --path Library/SMS/sms.db", dir).out);

    // A repeatable option takes each of its values; the second root holds the backup.
    fs::create_directories(dir / "empty");
    // --root is given twice, once per form. The empty folder contributes nothing, so any backup
    // listed must come from the second root.
    const CliRun roots = runCli("list-backups --root " + q(dir / "empty") + " --root=" + q(dir), dir);
    EXPECT_EQ(roots.status, 0) << roots.err;
    // The device name of the demo backup proves that the second root was searched, not just the
    // first.
    EXPECT_NE(roots.out.find("\"deviceName\": \"Lin's iPhone\""), std::string::npos) << roots.out;
}

}  // namespace
