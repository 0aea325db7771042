// The fixture kit's backups read back through the product's own readers, and the find
// command over them.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "backup/LegacyManifest.h"
#include "backup/Plist.h"
#include "backup/TestDirs.h"
#include "demo/BackupBuilder.h"

namespace fs = std::filesystem;
using namespace quillmar::demo;

namespace {

// Each test gets its own freshly made folder under the "backupkit" group, named after the given
// name.
fs::path freshDir(const std::string& name) { return quillmar::testsupport::freshBackupTestDir("backupkit", name); }

// Runs a command and returns its standard output and exit status.
std::pair<std::string, int> run(const std::string& command) {
    std::string out;
    // popen runs the command through the shell, so quoting and redirections in it take effect.
    FILE* p = popen(command.c_str(), "r");
    if (!p) return {"", -1};
    std::array<char, 4096> buf;
    size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
    int status = pclose(p);
    // WEXITSTATUS is only meaningful after a normal exit. A command ended by a signal reports -1,
    // as does a failed popen.
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

}  // namespace

TEST(BackupKit, InfoPlistAndLegacyIndexReadBack) {
    BackupInfo info;
    // A non-ASCII letter and the characters <, > and & in the name must survive writing and
    // reading Info.plist unchanged.
    info.deviceName = "Zoë <Work> & Home";
    info.productType = "iPhone12,1";
    info.productVersion = "15.4";
    info.lastBackupDate = 1650000000;
    BackupBuilder b(freshDir("info"), Layout::Mbdb);
    // The builder's setters return the builder itself, so one file and one folder are added in a
    // single chain.
    b.setInfo(info).addFile("HomeDomain", "Library/SMS/sms.db", "abc").addFolder("HomeDomain", "Library");
    b.write();

    Plist::Dictionary d;
    Plist::readFile((b.folder() / "Info.plist").string(), d);
    EXPECT_EQ(std::any_cast<std::string>(d["Device Name"]), info.deviceName);
    EXPECT_EQ(std::any_cast<std::string>(d["Product Type"]), "iPhone12,1");
    EXPECT_EQ(std::any_cast<std::string>(d["Product Version"]), "15.4");
    EXPECT_EQ(std::any_cast<Plist::Date>(d["Last Backup Date"]).timeAsEpoch(), 1650000000);

    // freeLegacyManifest is the deleter, so the parsed manifest is released even when an ASSERT
    // below leaves the test early.
    std::unique_ptr<LegacyManifest, decltype(&freeLegacyManifest)> set(
        readLegacyManifest((b.folder() / "Manifest.mbdb").c_str()), freeLegacyManifest);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->records.size(), 2u);
    EXPECT_EQ(set->records[0].length(), 3u);
    // 0170000 masks the POSIX file-type bits: 0100000 marks a regular file and 040000 a directory.
    // The first record is the 3-byte file "abc" and the second is the folder.
    EXPECT_EQ(set->records[0].mode & 0170000, 0100000);
    EXPECT_EQ(set->records[1].mode & 0170000, 040000);
}

TEST(BackupKit, FindCommand) {
    fs::path cli = fs::path(QUILLMAR_BINARY_DIR) / "quillmar-cli";
    if (!fs::exists(cli)) GTEST_SKIP() << "quillmar-cli not built";
    BackupBuilder b(freshDir("find"), Layout::ManifestDb);
    b.addFile("HomeDomain", "Library/SMS/sms.db", "abcd", 1600000000)
        .addFile("HomeDomain", "Library/Notes/\"quoted\".db", "x", 1600000000);
    b.write();
    // The backup folder is single-quoted so the shell passes it as one argument.
    std::string base = cli.string() + " find '" + b.folder().string() + "' --domain HomeDomain ";

    // "/sms.db" matches only the first file, and plain output is one disk path per line.
    auto [paths, rc] = run(base + "--path /sms.db");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(paths, b.diskPathOf("HomeDomain", "Library/SMS/sms.db").string() + "\n");

    // "--records" prints JSON. The check requires the quotes inside the path to be escaped and the
    // 4-byte size of "abcd" with its birth time.
    auto [json, rc2] = run(base + "--path .db --records");
    EXPECT_EQ(rc2, 0);
    EXPECT_NE(json.find("\"fileID\": \"3d0d7e5fb2ce288813306e4d4636395e047a3d28\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"relativePath\": \"Library/Notes/\\\"quoted\\\".db\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"size\": 4, \"birth\": 1600000000"), std::string::npos) << json;

    fs::path junk = freshDir("junk");
    fs::create_directories(junk);
    std::FILE* f = std::fopen((junk / "Manifest.db").c_str(), "w");
    // Text with no SQLite header, standing as the backup's index database.
    std::fputs("not a database at all, not even close to one.........................", f);
    std::fclose(f);
    // Standard error is discarded. An unreadable index must print nothing on standard output and
    // exit with 2.
    auto [none, rc3] = run(cli.string() + " find '" + junk.string() + "' --domain HomeDomain --path /sms.db 2>/dev/null");
    EXPECT_EQ(none, "");
    EXPECT_EQ(rc3, 2);
    // `find` with no arguments also exits with status 2.
    EXPECT_EQ(run(cli.string() + " find 2>/dev/null").second, 2);
}
