// quillmar-cli carve, run as a user runs it: rows as text or JSON, bad input as status 2.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "cli/cli_runner.h"
#include "demo/SmsDbMaker.h"

namespace fs = std::filesystem;

namespace {

// The fixture uses a folder named after the test and the process id, and the path of the built CLI
// program.
class CarveCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One folder per test and process: ctest runs the tests of this file in parallel.
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("quillmar-carve-cli-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
        // Clears anything left by an earlier run that had the same name and pid before the folder
        // is recreated.
        fs::remove_all(dir);
        fs::create_directories(dir);
        cli = quillmar::testsupport::cliProgram();
        // An ASSERT in SetUp ends the test before its body runs when the program has not been
        // built.
        ASSERT_TRUE(fs::exists(cli)) << cli;
    }
    // The folder is kept after a failure so its out and err files can be inspected.
    void TearDown() override { if (!HasFailure()) fs::remove_all(dir); }

    using Run = quillmar::testsupport::CliRun;
    // Each call prefixes "carve". The output files go in the test's own folder.
    Run run(const std::string& args) { return quillmar::testsupport::runCli("carve " + args, dir); }
    fs::path dir, cli;
};

TEST_F(CarveCliTest, DeletedMessagesAsTextAndJson) {
    const fs::path db = dir / "sms.db";
    {
        // The inner block scope makes the maker's lifetime end before the CLI reads the file;
        // close() is also called explicitly.
        quillmar::demo::SmsDbMaker maker(db, quillmar::demo::SmsShape::Ios11);
        quillmar::demo::SmsMessage m;
        m.handleId = 4;
        m.date = 500000000;
        m.guid = "11111111-2222-3333-4444-555555555555";
        m.text = "see you at \"noon\"";
        const auto first = maker.addMessage(m);
        m.guid = "11111111-2222-3333-4444-666666666666";
        // Bytes that are not valid UTF-8, to exercise the base64 path of the JSON output.
        m.text = std::string("bad \xFF\xFE bytes");
        const auto second = maker.addMessage(m);
        // Both rows are deleted, so anything found below must come from carving, not from live
        // rows.
        maker.deleteMessage(first);
        maker.deleteMessage(second);
        maker.close();
    }
    // Text output is tab-separated and leaves the quotes in the message unescaped.
    const Run text = run("'" + db.string() + "' --code 8");
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("11111111-2222-3333-4444-555555555555\tsee you at \"noon\"\t"), std::string::npos) << text.out;

    const Run json = run("'" + db.string() + "' --code 8 --json");
    ASSERT_EQ(json.status, 0) << json.err;
    // JSON output is a single object whose first key is "rows".
    EXPECT_EQ(json.out.rfind("{\"rows\": [", 0), 0u);
    // In JSON the quotes are escaped, and a text cell carries number -1.
    EXPECT_NE(json.out.find("{\"type\": 13, \"text\": \"see you at \\\"noon\\\"\", \"number\": -1}"), std::string::npos);
    // The second message's bytes go out as base64 with "base64": true between text and number.
    EXPECT_NE(json.out.find("{\"type\": 13, \"text\": \"YmFkIP/+IGJ5dGVz\", \"base64\": true, \"number\": -1}"),
              std::string::npos)
        << json.out;
    // The date cell keeps its value twice: as decimal text and as a JSON number.
    EXPECT_NE(json.out.find("{\"type\": 4, \"text\": \"500000000\", \"number\": 500000000}"), std::string::npos);
}

// A zero-byte file is not an error: status 0 and an empty rows array, followed by a newline.
TEST_F(CarveCliTest, BadInputIsStatusTwoWithAMessage) {
    const fs::path empty = dir / "empty.db";
    std::ofstream(empty).close();
    const Run ok = run("'" + empty.string() + "' --code 8 --json");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, "{\"rows\": []}\n");

    // Refused with status 2: codes 6 and 23, a code that is not a number, no --code at all, a
    // missing file, and a folder given as the database.
    for (const std::string& args : {"'" + empty.string() + "' --code 6", "'" + empty.string() + "' --code 23",
                                    "'" + empty.string() + "' --code x", "'" + empty.string() + "'",
                                    "'" + (dir / "missing.db").string() + "' --code 8", "'" + dir.string() + "' --code 8"}) {
        const Run r = run(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_FALSE(r.err.empty()) << args;
        EXPECT_TRUE(r.out.empty()) << args;
    }
}

}  // namespace
