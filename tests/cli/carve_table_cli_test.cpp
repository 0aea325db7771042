// quillmar-cli carve --table: the shape of a table no carving code knows, read from the
// file's own schema (its log included).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "demo/SmsDbMaker.h"

namespace fs = std::filesystem;

namespace {

// Same fields as the CliRun in cli_runner.h: status -1 unless the program exited normally.
struct CliRun {
    int status = -1;
    std::string out, err;
};

// Runs "quillmar-cli carve" through the shell with stdout and stderr sent to files in dir, then
// reads both back as bytes.
CliRun carve(const std::string& args, const fs::path& dir) {
    const auto slurp = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // QUILLMAR_BINARY_DIR comes from the build as a compile-time definition.
    const fs::path cli = fs::path(QUILLMAR_BINARY_DIR) / "quillmar-cli";
    const std::string cmd = "'" + cli.string() + "' carve " + args + " >'" + (dir / "out").string() + "' 2>'" +
                            (dir / "err").string() + "'";
    const int raw = std::system(cmd.c_str());
    // WIFEXITED is false when the shell was killed by a signal; that case maps to -1 rather than a
    // real exit status.
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out"), slurp(dir / "err")};
}

TEST(CarveTableCli, DeletedMessagesOfTheCurrentLayoutComeBackByTheTablesOwnSchema) {
    // The folder name carries only the pid. The other test in this file uses a different prefix,
    // so the two never share a folder.
    const fs::path dir = fs::temp_directory_path() / ("quillmar-carve-table-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path db = dir / "sms.db";
    {
        quillmar::demo::SmsDbMaker maker(db, quillmar::demo::SmsShape::Current);
        quillmar::demo::SmsMessage m;
        m.handleId = 3;
        m.date = 650000000123456789;  // nanoseconds, as phones write them since iOS 11
        // Five seconds later, in the same nanosecond units as date.
        m.dateRead = m.date + 5000000000;
        m.guid = "AAAAAAAA-2222-3333-4444-555555555555";
        m.text = "deleted, in the 74-column layout";
        const auto gone = maker.addMessage(m);
        m.guid = "BBBBBBBB-2222-3333-4444-555555555555";
        m.text = "still here";
        // The live row stays. The test checks only that the deleted one is carved by the table's
        // own schema.
        maker.addMessage(m);
        maker.deleteMessage(gone);
        maker.close();
    }
    // The table name is given in upper case here and in lower case for the text run. Both must
    // find the same table.
    const CliRun json = carve("'" + db.string() + "' --table MESSAGE --json", dir);
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"deleted, in the 74-column layout\""), std::string::npos) << json.out.substr(0, 400);
    // The full 64-bit nanosecond date must survive as both text and number.
    EXPECT_NE(json.out.find("{\"type\": 6, \"text\": \"650000000123456789\", \"number\": 650000000123456789}"),
              std::string::npos);
    const CliRun text = carve("'" + db.string() + "' --table message", dir);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("AAAAAAAA-2222-3333-4444-555555555555\tdeleted, in the 74-column layout\t"), std::string::npos);

    // An unknown table, and --table combined with --code or --cells, are all refused with status 2
    // and nothing on stdout.
    for (const std::string& args : {"'" + db.string() + "' --table nosuch", "'" + db.string() + "' --table message --code 8",
                                    "'" + db.string() + "' --table message --cells 3"}) {
        const CliRun r = carve(args, dir);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_TRUE(r.out.empty()) << args;
    }
    // The refusal for an unknown table is expected to contain the text "message".
    EXPECT_NE(carve("'" + db.string() + "' --table nosuch", dir).err.find("message"), std::string::npos);
    // Cleanup only at the end: a failed ASSERT returns early and leaves the folder behind.
    fs::remove_all(dir);
}

// The iOS 16.3 address book keeps its schema and its only person in its log.
TEST(CarveTableCli, RealAddressBookWhosePersonLivesInItsLog) {
    // The data folder is looked for one and two levels above the source tree. A match at the
    // second level replaces one at the first.
    fs::path book;
    for (const char* up : {"..", "../.."}) {
        const fs::path p = fs::path(QUILLMAR_SOURCE_DIR) / up / "shared/data/ios_dbs/addressbook_ios16.3_belkactf6/AddressBook.sqlitedb";
        if (fs::exists(p)) book = p;
    }
    // Without the shared data the test is skipped, not failed.
    if (book.empty()) GTEST_SKIP() << "no shared data";
    const fs::path dir = fs::temp_directory_path() / ("quillmar-carve-book-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // The expected first and last names sit in adjacent columns, which come only from the schema
    // in the log.
    const CliRun r = carve("'" + book.string() + "' --table ABPerson", dir);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\tWilliam\tPhorger\t"), std::string::npos) << r.out.substr(0, 300);
    fs::remove_all(dir);
}

}  // namespace
