// quillmar-cli demo and analyze, run as a user runs them: output, files and exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "apple/LangFixture.h"
#include "cli/cli_runner.h"
#include "demo/BackupBuilder.h"
#include "demo/DemoBackup.h"
#include "demo/SmsDbMaker.h"

namespace fs = std::filesystem;
using quillmar::testsupport::CliRun;
using quillmar::testsupport::writeText;
using namespace quillmar::demo;

namespace {

// Fixture giving each test its own scratch folder and the path of the CLI program. SetUp stops the
// test at once if that program file is missing, because every case launches it as a separate
// process.
class AnalyzeCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = quillmar::testsupport::scratchDir("cli");
        cli = quillmar::testsupport::cliProgram();
        ASSERT_TRUE(fs::exists(cli)) << cli;
    }
    // The error_code overload of remove_all does not throw, so a failed cleanup cannot replace the
    // test's own result with an exception.
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Delegates to runCli with the scratch folder. The returned CliRun holds the exit status,
    // stdout and stderr, which the tests check separately.
    CliRun run(const std::string& args) { return quillmar::testsupport::runCli(args, dir); }
    // Single quotes keep paths that contain spaces as one shell argument. A path that itself
    // contains a single quote would end the quoting early.
    std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
    fs::path dir, cli;
};

// One demo backup is analysed three ways: JSON with an export folder, JSON limited to deleted
// messages with the category given as a number, and plain text for contacts.
TEST_F(AnalyzeCliTest, DemoThenAnalyseWithJsonAndExport) {
    ASSERT_EQ(run("demo " + q(dir / "backup")).status, 0);
    const CliRun r = run("analyze " + q(dir / "backup") + " --category ShortMessage --json --export " +
                      q(dir / "export"));
    ASSERT_EQ(r.status, 0) << r.err;
    // rfind with start position 0 can only match at index 0, so this checks that the output begins
    // with the header, where ShortMessage carries id 5.
    EXPECT_EQ(r.out.rfind("{\"category\": \"ShortMessage\", \"id\": 5, \"groups\": [", 0), 0u) << r.out;
    // The deleted flag and deletedCount of 2 must sit together in one group object, in this order,
    // after its name and peerId.
    EXPECT_NE(r.out.find("\"name\": \"未知号码_7\", \"peerId\": \"未知号码_7\", \"deleted\": 1, "
                         "\"deletedCount\": 2"),
              std::string::npos);
    EXPECT_NE(r.out.find("\"text\": \"没问题，到时候见！\""), std::string::npos);
    EXPECT_NE(r.out.find("\"is_sent\": 1"), std::string::npos);
    // No progress bar when stderr is not a terminal.
    EXPECT_EQ(r.err.find('%'), std::string::npos) << r.err;

    // Each bool adds 0 or 1, so these count files by extension across the whole export tree,
    // subfolders included.
    size_t csv = 0, html = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir / "export")) {
        csv += e.path().extension() == ".csv";
        html += e.path().extension() == ".html";
    }
    EXPECT_EQ(csv, 1u);
    EXPECT_EQ(html, 1u);
    EXPECT_NE(r.out.find("\"export\": {\"folder\": "), std::string::npos);

    // Only deleted: every message listed is a deleted one; numbers work as categories.
    const CliRun d = run("analyze " + q(dir / "backup") + " --category 5 --json --only-deleted");
    ASSERT_EQ(d.status, 0) << d.err;
    // Not one "deleted": 0 in the output means no kept message slipped past --only-deleted. The
    // next two checks confirm that a deleted text stays and a kept text is dropped.
    EXPECT_EQ(d.out.find("\"deleted\": 0"), std::string::npos);
    EXPECT_NE(d.out.find("\"text\": \"会议室改到三楼了。\""), std::string::npos);
    EXPECT_EQ(d.out.find("\"text\": \"好的，我会准时到。\""), std::string::npos);

    // Without --json the output is plain text: a summary line starting "AddrBook: " and entries
    // tagged "[deleted] ".
    const CliRun contacts = run("analyze " + q(dir / "backup") + " --category AddrBook");
    ASSERT_EQ(contacts.status, 0) << contacts.err;
    EXPECT_NE(contacts.out.find("AddrBook: "), std::string::npos);
    EXPECT_NE(contacts.out.find("[deleted] "), std::string::npos);
}

// Every case must exit with status 2, name its problem on stderr and leave stdout empty.
TEST_F(AnalyzeCliTest, BadInputExitsWithStatusTwo) {
    // 4096 bytes of 'x' stored under the index's file name: the file is present but cannot be read
    // as an index.
    writeText(dir / "broken" / "Manifest.db", std::string(4096, 'x'));
    // nosms has only an address book, so sms.db lookup, category names and options fail on a
    // backup that otherwise opens. In junk, sms.db exists but its bytes are not a database.
    writeDemoDatabases(dir / "db");
    BackupBuilder noSms(dir / "nosms", Layout::ManifestDb);
    noSms.addFile("HomeDomain", kAddressBookRelativePath, dir / "db" / "AddressBook.sqlitedb");
    noSms.write();
    BackupBuilder junk(dir / "junk", Layout::ManifestDb);
    junk.addFile("HomeDomain", kSmsDbRelativePath, std::string_view("this is not a database"));
    junk.write();
    // A folder that already holds a file, which demo must refuse as its target.
    writeText(dir / "full" / "keep.txt", "x");

    struct Case {
        std::string args, stderrHas;
    };
    const Case cases[] = {
        {"analyze " + q(dir / "absent") + " --category ShortMessage", "absent"},
        {"analyze " + q(dir / "broken") + " --category ShortMessage", "broken"},
        {"analyze " + q(dir / "nosms") + " --category ShortMessage", "sms.db not found"},
        {"analyze " + q(dir / "junk") + " --category ShortMessage", "sms.db"},
        {"analyze " + q(dir / "nosms") + " --category NoSuchThing", "unknown category"},
        {"analyze " + q(dir / "nosms"), "--category"},
        {"analyze " + q(dir / "nosms") + " --category 5 --bogus", "unknown option"},
        {"demo " + q(dir / "full"), "not empty"},
        {"demo", "usage"},
    };
    for (const Case& c : cases) {
        const CliRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args;
    }
}

// A message table without an is_sent column still lets the run exit 0; the problem is reported
// only as a warning on stderr.
TEST_F(AnalyzeCliTest, DamagedMessageTableIsAWarning) {
    {
        SmsDbMaker sms(dir / "sms.db", SmsShape::Ios11, {.withoutIsSent = true});
        const auto h = sms.addHandle("+15550001");
        SmsMessage m;
        m.handleId = h;
        m.text = std::string("hello");
        m.date = 700000000;
        sms.addMessage(m);
    }
    BackupBuilder b(dir / "backup", Layout::Loose);
    b.addFile("HomeDomain", kSmsDbRelativePath, dir / "sms.db");
    // An empty address book file is added beside sms.db.
    b.addFile("HomeDomain", kAddressBookRelativePath, std::string_view(""));
    b.write();
    const CliRun r = run("analyze " + q(dir / "backup") + " --category ShortMessage");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning: sms.db: the message table has no is_sent column"), std::string::npos)
        << r.err;
}

// A phone of iOS 17: texts only in attributedBody come out, "Recently Deleted" messages
// are listed as deleted with their date, and the message whose bytes are gone is counted,
// in the summary line and in the JSON, never shown as a record.
TEST_F(AnalyzeCliTest, CurrentPhoneTextsRecentlyDeletedAndLostMessages) {
    ASSERT_EQ(run("demo --ios17 " + q(dir / "backup")).status, 0);
    const CliRun json = run("analyze " + q(dir / "backup") + " --category ShortMessage --json");
    ASSERT_EQ(json.status, 0) << json.err;
    // Every second message of the demo keeps its text only in attributedBody.
    for (const char* text : {"好的，我会准时到。", "好呀，几点出发？", "谢谢芳芳！"})
        EXPECT_NE(json.out.find(std::string("\"text\": \"") + text + "\""), std::string::npos) << text;
    // An empty text value would mean a message whose text sits only in attributedBody came out
    // blank.
    EXPECT_EQ(json.out.find("\"text\": \"\""), std::string::npos);  // no blank message
    const size_t recent = json.out.find("\"text\": \"会议室改到三楼了。\"");
    ASSERT_NE(recent, std::string::npos);
    // The search starts at the deleted message's position, so the delete_date found must follow
    // that message, not an earlier one.
    EXPECT_NE(json.out.find("\"delete_date\": 1710061200", recent), std::string::npos);
    // The overwritten message's text must never appear. It is only counted under "lost".
    EXPECT_EQ(json.out.find("这条短信的内容已经被覆盖了"), std::string::npos);
    EXPECT_NE(json.out.find("\"lost\": {\"count\": "), std::string::npos);

    const CliRun text = run("analyze " + q(dir / "backup") + " --category ShortMessage");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("lost: "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(" deleted messages whose content did not survive"), std::string::npos);
}

}  // namespace

