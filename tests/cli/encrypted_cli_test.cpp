// Encrypted backups from the command line: the password from a file, the environment or
// a key file; the same results as the plain backup; wrong passwords exit with status 2.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <regex>
#include <string>

#include "apple/LangFixture.h"
#include "demo/BackupEncryptor.h"
#include "demo/DemoBackup.h"

namespace fs = std::filesystem;
using quillmar::testsupport::writeText;
using namespace quillmar::demo;

namespace {

struct CliRun {
    int status = -1;
    std::string out, err;
};

// Reads a whole file as bytes; a missing file yields an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The one CSV file below an export folder.
std::string csvBelow(const fs::path& dir) {
    // Returns the first .csv in traversal order. "<no csv>" makes two empty exports compare equal,
    // which the comma check below rules out.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.path().extension() == ".csv") return slurp(e.path());
    return "<no csv>";
}

// SetUp builds two plain backups and their encrypted twins for two phone generations, plus a right
// and a wrong password file.
class EncryptedCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = quillmar::testsupport::scratchDir("cli-encrypted");
        cli = fs::path(QUILLMAR_BINARY_DIR) / "quillmar-cli";
        ASSERT_TRUE(fs::exists(cli)) << cli;
        // One encryption setting, passed by pointer, encrypts both locked backups with the same
        // password.
        BackupEncryption enc;
        enc.password = "demo pass";
        writeDemoBackup(dir / "plain");
        writeDemoBackup(dir / "locked", Layout::ManifestDb, DemoPhone::Ios11, &enc);
        writeDemoBackup(dir / "plain17", Layout::ManifestDb, DemoPhone::Ios17);
        writeDemoBackup(dir / "locked17", Layout::ManifestDb, DemoPhone::Ios17, &enc);
        // The trailing newline must not count as part of the password, since the locked backups
        // open with this file.
        writeText(dir / "pw", "demo pass\n");
        writeText(dir / "wrong", "not it\n");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs with its own data folder (decrypted files go there) and stdin not a terminal.
    CliRun run(const std::string& args, const std::string& env = "") {
        // The variable assignments come before the program, so they apply to this one command.
        // QUILLMAR_HOME keeps decrypted files in the scratch folder, and stdin from /dev/null
        // means no terminal to prompt on.
        CliRun r;
        const std::string cmd = "QUILLMAR_HOME='" + (dir / "home").string() + "' " + env + " '" + cli.string() +
                                "' " + args + " </dev/null >'" + (dir / "out").string() + "' 2>'" +
                                (dir / "err").string() + "'";
        const int raw = std::system(cmd.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(dir / "out");
        r.err = slurp(dir / "err");
        return r;
    }
    // Single-quotes a path for the shell text the commands are built from.
    std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
    fs::path dir, cli;
};

// The JSON without the values of fields that hold paths on this machine ("...Path",
// "...Paths").
std::string withoutDiskPaths(const std::string& json) {
    // Matches a key made of letters ending in "Path" with a string value. The value cannot contain
    // a quote, so it ends at the first one.
    static const std::regex kDiskPath("(\"[A-Za-z]*Path\": )\"[^\"]*\"");
    static const std::regex kDiskPaths("(\"[A-Za-z]*Paths\": )\\[[^\\]]*\\]");
    // Single path values become "" first, then arrays under keys ending in "Paths" become [].
    return std::regex_replace(std::regex_replace(json, kDiskPath, "$1\"\""), kDiskPaths, "$1[]");
}

}  // namespace

TEST_F(EncryptedCliTest, SameResultsAsThePlainBackup) {
    // The suffix selects plain/locked or plain17/locked17.
    for (const char* phone : {"", "17"}) {
        // Category ids 0 to 17 are tried. Only equal statuses are required, so a category that
        // fails must fail the same way on both backups.
        for (int category = 0; category < 18; ++category) {
            const std::string c = " --category " + std::to_string(category) + " --json";
            // Voice notes converted by an earlier run would show as converted for the
            // plain backup only (the decrypted copies lie elsewhere each run).
            const fs::path cache = dir / "home" / "data" / "Dat" / "ImageCache";
            // The cache is cleared before each of the two runs, so neither sees conversions from
            // the other.
            fs::remove_all(cache);
            const CliRun plain = run("analyze " + q(dir / ("plain" + std::string(phone))) + c);
            fs::remove_all(cache);
            const CliRun locked = run("analyze " + q(dir / ("locked" + std::string(phone))) + c + " --password-file " +
                                      q(dir / "pw"));
            EXPECT_EQ(locked.status, plain.status) << phone << " " << category << "\n" << locked.err;
            // Where a record names the file on disk, that is the decrypted copy: not compared.
            EXPECT_EQ(withoutDiskPaths(locked.out), withoutDiskPaths(plain.out)) << phone << " " << category;
        }
    }
    // CSV exports, this time with the password taken from QUILLMAR_BACKUP_PASSWORD instead of a
    // file.
    for (const char* category : {"ShortMessage", "AddrBook"}) {
        const std::string c = std::string(" --category ") + category + " --export ";
        ASSERT_EQ(run("analyze " + q(dir / "plain") + c + q(dir / "x-plain" / category)).status, 0);
        const CliRun r = run("analyze " + q(dir / "locked") + c + q(dir / "x-locked" / category),
                             "QUILLMAR_BACKUP_PASSWORD='demo pass'");
        ASSERT_EQ(r.status, 0) << r.err;
        // Guards the equality below: the plain export must hold real CSV, not the "<no csv>"
        // placeholder.
        EXPECT_NE(csvBelow(dir / "x-plain" / category).find(','), std::string::npos) << category;
        EXPECT_EQ(csvBelow(dir / "x-locked" / category), csvBelow(dir / "x-plain" / category)) << category;
    }
    // Checked once after every run above. Any file left in Decrypted fails it.
    EXPECT_FALSE(fs::exists(dir / "home" / "data") && !fs::is_empty(dir / "home" / "data" / "Decrypted"))
        << "every run removes its decrypted files";
}

TEST_F(EncryptedCliTest, PasswordSourcesAndRefusals) {
    const std::string analyze = "analyze " + q(dir / "locked") + " --category AddrBook";
    // With no password source the refusal names both ways to give one.
    const CliRun none = run(analyze);
    EXPECT_EQ(none.status, 2);
    EXPECT_NE(none.err.find("This backup is encrypted"), std::string::npos) << none.err;
    EXPECT_NE(none.err.find("--password-file"), std::string::npos);
    EXPECT_NE(none.err.find("QUILLMAR_BACKUP_PASSWORD"), std::string::npos);

    const CliRun wrong = run(analyze + " --password-file " + q(dir / "wrong"));
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.err.find("The password is wrong."), std::string::npos) << wrong.err;
    // The wrong password's own text must not appear in the error.
    EXPECT_EQ(wrong.err.find("not it"), std::string::npos) << "a password is never printed";
    EXPECT_EQ(run(analyze, "QUILLMAR_BACKUP_PASSWORD=nope").status, 2);
    // A password file that does not exist is also status 2.
    EXPECT_EQ(run(analyze + " --password-file " + q(dir / "absent")).status, 2);

    // A key file: written from the password once, then enough on its own.
    const fs::path key = dir / "locked.key";
    // Given both a password and --key-file, the run writes the key file as a side effect.
    const CliRun saved = run(analyze + " --password-file " + q(dir / "pw") + " --key-file " + q(key));
    ASSERT_EQ(saved.status, 0) << saved.err;
    ASSERT_TRUE(fs::exists(key));
    // Only the owner may read and write the key file; every other permission bit must be clear.
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The key file alone, with no password, must be enough for a different command.
    const CliRun fromKey = run("find " + q(dir / "locked") + " --domain HomeDomain --path /sms.db --key-file " + q(key));
    ASSERT_EQ(fromKey.status, 0) << fromKey.err;
    EXPECT_NE(fromKey.out.find("sms.db"), std::string::npos) << fromKey.out;
    // A file in key-file form whose keys do not belong to this backup is refused.
    writeText(dir / "other.key", "quillmar-backup-key 1\nkeybag 00\nkey 00\n");
    EXPECT_EQ(run(analyze + " --key-file " + q(dir / "other.key")).status, 2);

    const CliRun list = run("list-backups --root " + q(dir));
    ASSERT_EQ(list.status, 0) << list.err;
    // Some JSON string in the output ends in "locked".
    EXPECT_NE(list.out.find("locked\", "), std::string::npos);
    std::istringstream lines(list.out);
    // Every output line must end its record with the encrypted flag: true for the two locked
    // backups, false for every other line.
    for (std::string line; std::getline(lines, line);) {
        const bool locked = line.find("/locked") != std::string::npos;
        EXPECT_NE(line.find(locked ? "\"encrypted\": true}" : "\"encrypted\": false}"), std::string::npos) << line;
    }
}
