// The file categories on the command line: the demo phone's camera roll and message
// attachments listed as JSON and copied out into per-day folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "apple/LangFixture.h"
#include "cli/cli_runner.h"

namespace fs = std::filesystem;
using quillmar::testsupport::CliRun;

namespace {

// Every test starts from a fresh demo backup written by the CLI itself into the scratch folder.
class FilesCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = quillmar::testsupport::scratchDir("files-cli");
        // An ASSERT in SetUp skips the test body when the demo backup could not be written.
        ASSERT_EQ(run("demo " + q(dir / "backup")).status, 0);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    CliRun run(const std::string& args) { return quillmar::testsupport::runCli(args, dir); }
    static std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
    fs::path dir;
};

TEST_F(FilesCliTest, PhotosListedAndCopiedByDay) {
    // Listing and copying happen in one run: JSON on stdout, files under export.
    const CliRun r = run("analyze " + q(dir / "backup") + " --category Photo --json --export " + q(dir / "export"));
    ASSERT_EQ(r.status, 0) << r.err;
    // The JSON opens with the category name, its id 12 and a "groups" array.
    EXPECT_EQ(r.out.rfind("{\"category\": \"Photo\", \"id\": 12, \"groups\": [", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("{\"relativePath\": \"Media/DCIM/100APPLE/IMG_0101.HEIC\", \"kind\": \"photo\", "
                         "\"fileKind\": 1, \"size\": "),
              std::string::npos)
        << r.out;
    // In Recently Deleted, and gone except for its thumbnail: both restored.
    EXPECT_NE(r.out.find("\"fileName\": \"IMG_0104.HEIC\""), std::string::npos);
    EXPECT_NE(r.out.find("\"relativePath\": \"Media/PhotoData/Thumbnails/V2/DCIM/100APPLE/IMG_0099.HEIC/5005.JPG\""),
              std::string::npos);
    // The copy summary is part of the JSON: all five files copied, none failed.
    EXPECT_NE(r.out.find("\"copied\": 5, \"failed\": 0"), std::string::npos) << r.out;

    size_t copied = 0;
    bool heicInItsDay = false;
    // Only regular files are counted. The day folders themselves are skipped.
    for (const auto& e : fs::recursive_directory_iterator(dir / "export")) {
        if (!e.is_regular_file()) continue;
        ++copied;
        // The file must sit in a folder named for its day, not just anywhere under export.
        heicInItsDay |= e.path().filename() == "IMG_0101.HEIC" && e.path().parent_path().filename() == "2024-03-02";
    }
    EXPECT_EQ(copied, 5u);
    EXPECT_TRUE(heicInItsDay);

    // Only the restored ones, and the text summary.
    const CliRun d = run("analyze " + q(dir / "backup") + " --category Photo --only-deleted --export " +
                         q(dir / "deleted"));
    ASSERT_EQ(d.status, 0) << d.err;
    // Without --json the output is a text summary of days, files and deleted ones.
    EXPECT_NE(d.out.find("Photo: 2 days, 2 files, 2 deleted"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("Files: 2 copied, 0 failed"), std::string::npos) << d.out;
}

TEST_F(FilesCliTest, VideosAndMessageAttachments) {
    const CliRun v = run("analyze " + q(dir / "backup") + " --category Video --json");
    ASSERT_EQ(v.status, 0) << v.err;
    EXPECT_NE(v.out.find("\"fileName\": \"IMG_0105.MOV\""), std::string::npos) << v.out;
    // Message attachments carry their path in the backup and a kind, picture or video.
    const CliRun a = run("analyze " + q(dir / "backup") + " --category MessageAnnex --json");
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_NE(a.out.find("\"relativePath\": \"Library/SMS/Attachments/4a/10/A1B2C3D4-0001/IMG_2001.HEIC\", "
                         "\"kind\": \"picture\""),
              std::string::npos)
        << a.out;
    EXPECT_NE(a.out.find("\"kind\": \"video\""), std::string::npos);
    // The demo's note keeps one photo: the note attachments list it.
    const CliRun n = run("analyze " + q(dir / "backup") + " --category MemoAnnex --json");
    // EXPECT rather than ASSERT, so the find check still runs after a bad status.
    EXPECT_EQ(n.status, 0) << n.err;
    EXPECT_NE(n.out.find("/IMG_0042.jpeg\", \"kind\": \"picture\""), std::string::npos) << n.out;
}

}  // namespace
