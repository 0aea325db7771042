// quillmar-cli analyze on the call log, calendar, reminders, browser history and voice
// memos of a backup, in the three backup layouts: JSON, exports, and a backup folder
// left exactly as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "apple/LangFixture.h"
#include "demo/AddressBookMaker.h"
#include "demo/BackupBuilder.h"
#include "demo/CalendarMaker.h"
#include "demo/CallHistoryMaker.h"
#include "demo/RecordingsMaker.h"
#include "demo/SafariHistoryMaker.h"

namespace fs = std::filesystem;
using namespace quillmar::demo;

namespace {

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Counts matches that may overlap, because each new search starts one character after the last
// match. For example, "aa" occurs twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Every file of a folder with its bytes (to show that nothing was written inside it).
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // Directories map to an empty string. Comparing two snapshots therefore catches added or
    // removed folders as well as changed file bytes.
    for (const auto& e : fs::recursive_directory_iterator(folder)) files[e.path().string()] = e.is_regular_file() ? slurp(e.path()) : "";
    return files;
}

// Fixture that builds six source databases once per test in SetUp. makeBackup then packages them
// into backups of any layout.
class AppleCategoriesCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = quillmar::testsupport::scratchDir("apple-cli");
        // The program path is built here directly from the build directory.
        cli = fs::path(QUILLMAR_BINARY_DIR) / "quillmar-cli";
        ASSERT_TRUE(fs::exists(cli)) << cli;
        makeDatabases();
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    struct CliRun {
        int status = -1;
        std::string out, err;
    };
    CliRun run(const std::string& args) {
        CliRun r;
        // stdout and stderr are redirected into files in the scratch folder and read back
        // afterwards. Each run overwrites the previous run's files.
        const std::string cmd = "'" + cli.string() + "' " + args + " >'" + (dir / "out").string() + "' 2>'" +
                                (dir / "err").string() + "'";
        const int raw = std::system(cmd.c_str());
        // A process ended by a signal gets status -1, which no check in these tests accepts.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(dir / "out");
        r.err = slurp(dir / "err");
        return r;
    }
    std::string q(const fs::path& p) { return "'" + p.string() + "'"; }

    void makeDatabases() {
        fs::create_directories(dir / "db");
        AddressBookMaker ab(dir / "db" / "AddressBook.sqlitedb", AddressBookShape::Current);
        AbContact anna;
        anna.first = "Anna";
        anna.last = "Berg";
        anna.nickname = "Anna Berg";
        // This number matches the first call's address, so that call is expected to be named
        // through the contact.
        anna.phones = {"+15550001"};
        ab.addContact(anna);
        ab.close();
        CallHistoryMaker calls(dir / "db" / "CallHistory.storedata", CallHistoryShape::Ios9);
        calls.addCall({.address = "+15550001", .date = 600000000.5, .duration = 42});
        // The second call is deleted at once; the JSON check below expects it to be listed first.
        const auto gone = calls.addCall({.address = "+15550002", .date = 600000100.5, .duration = 7, .originated = true});
        calls.addCall({.address = "+15550003", .date = 600000200.5});
        calls.deleteCall(gone);
        calls.close();

        CalendarMaker cal(dir / "db" / "Calendar.sqlitedb", CalendarShape::Ios14);
        cal.addItem({.summary = "Team meeting"});
        const auto ev = cal.addItem({.summary = "Cancelled trip", .startDate = 600100000});
        CalendarEntry reminder{.summary = "Renew passport", .startDate = 600200000};
        // With this entityType the item appears under Reminder and not under Calendar, as the
        // first test checks.
        reminder.entityType = 3;
        cal.addItem(reminder);
        cal.deleteItem(ev);
        cal.close();

        SafariHistoryMaker h(dir / "db" / "History.db", SafariShape::Current);
        const auto page = h.addPage("https://example.com/a");
        h.addVisit(page, "Example A", 600000000.5);
        const auto visit = h.addVisit(page, "Example A, again", 600000500.5);
        h.deleteVisit(visit);
        h.close();
        SafariBookmarksMaker b(dir / "db" / "Bookmarks.db");
        b.add({"Docs", "https://docs.example.com/", 0});
        b.close();

        RecordingsMaker rec(dir / "db" / "CloudRecordings.db", RecordingsShape::Cloud);
        // The first label starts with "../", yet the export below must write "Board meeting.m4a".
        // The second recording has no audio file in any backup.
        rec.add({"../Board meeting", "20200106 104000.m4a", 600000000, 0.25});
        rec.add({"Gone", "20200107 104000.m4a", 600100000, 1});
        rec.close();
    }

    // Packages the six databases and the first memo's audio under one layout and returns the
    // backup root.
    fs::path makeBackup(const std::string& name, Layout layout) {
        BackupBuilder b(dir / name, layout);
        b.addFile("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", dir / "db" / "AddressBook.sqlitedb");
        b.addFile("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata", dir / "db" / "CallHistory.storedata");
        b.addFile("HomeDomain", "Library/Calendar/Calendar.sqlitedb", dir / "db" / "Calendar.sqlitedb");
        b.addFile("HomeDomain", "Library/Safari/History.db", dir / "db" / "History.db");
        b.addFile("HomeDomain", "Library/Safari/Bookmarks.db", dir / "db" / "Bookmarks.db");
        b.addFile("MediaDomain", "Media/Recordings/CloudRecordings.db", dir / "db" / "CloudRecordings.db");
        b.addFile("MediaDomain", "Media/Recordings/20200106 104000.m4a", std::string_view(smallAudioFile()));
        b.write();
        return dir / name;
    }

    fs::path dir, cli;
};

TEST_F(AppleCategoriesCliTest, EveryCategoryFromTheBackupToJsonAndFiles) {
    const fs::path backup = makeBackup("backup", Layout::ManifestDb);
    // This snapshot is taken before any run and compared at the end, to show that analysis and
    // export wrote nothing inside the backup.
    const auto before = snapshot(backup);

    const CliRun calls = run("analyze " + q(backup) + " --category CallRecord --json --export " + q(dir / "export"));
    ASSERT_EQ(calls.status, 0) << calls.err;
    EXPECT_EQ(calls.out.rfind("{\"category\": \"CallRecord\", \"id\": 3, \"records\": [", 0), 0u) << calls.out;
    // Three "Pk" keys: all three calls, the deleted one included.
    EXPECT_EQ(count(calls.out, "\"Pk\""), 3u) << calls.out;
    // The deleted call comes first.
    EXPECT_LT(calls.out.find("\"+15550002\""), calls.out.find("\"+15550001\""));
    // The deleted call's time 600000100.5 is printed with six decimals.
    EXPECT_NE(calls.out.find("{\"deleted\": 1, \"time\": 600000100.500000"), std::string::npos) << calls.out;
    // Named through the address book.
    EXPECT_NE(calls.out.find("\"Name\": \"Anna Berg\", \"Address\": \"+15550001\""), std::string::npos) << calls.out;

    const CliRun events = run("analyze " + q(backup) + " --category Calendar --json --export " + q(dir / "export"));
    ASSERT_EQ(events.status, 0) << events.err;
    // Two summaries: the kept meeting and the deleted trip. The reminder stays out.
    EXPECT_EQ(count(events.out, "\"Summary\""), 2u) << events.out;
    EXPECT_NE(events.out.find("\"Summary\": \"Cancelled trip\""), std::string::npos);
    EXPECT_EQ(events.out.find("Renew passport"), std::string::npos);

    const CliRun reminders = run("analyze " + q(backup) + " --category Reminder --json");
    ASSERT_EQ(reminders.status, 0) << reminders.err;
    EXPECT_EQ(count(reminders.out, "\"Summary\""), 1u) << reminders.out;
    EXPECT_NE(reminders.out.find("Renew passport"), std::string::npos);

    // With --only-deleted, only the deleted visit, with its own title, is left.
    const CliRun safari = run("analyze " + q(backup) + " --category Safari --json --only-deleted --export " + q(dir / "export"));
    ASSERT_EQ(safari.status, 0) << safari.err;
    EXPECT_EQ(count(safari.out, "\"Title\""), 1u) << safari.out;
    EXPECT_NE(safari.out.find("\"Title\": \"Example A, again\", \"Url\": \"https://example.com/a\""), std::string::npos);
    const CliRun allSafari = run("analyze " + q(backup) + " --category Safari --json");
    // The bookmark appears only in the full listing, flagged with IsBookmark 1.
    EXPECT_NE(allSafari.out.find("\"IsBookmark\": 1, \"Title\": \"Docs\""), std::string::npos) << allSafari.out;

    const CliRun memos = run("analyze " + q(backup) + " --category VoiceMemo --json --export " + q(dir / "export"));
    ASSERT_EQ(memos.status, 0) << memos.err;
    EXPECT_EQ(count(memos.out, "\"Label\""), 2u) << memos.out;
    // The memo whose audio is absent is still listed, so both labels appear, and the missing file
    // is reported on stderr.
    EXPECT_NE(memos.err.find("not in the backup"), std::string::npos) << memos.err;

    // Tables of calls, events and visits; the memo's recording under its safe name.
    size_t csv = 0, html = 0, audio = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir / "export")) {
        csv += e.path().extension() == ".csv";
        html += e.path().extension() == ".html";
        if (e.path().extension() == ".m4a") {
            ++audio;
            EXPECT_EQ(e.path().filename(), "Board meeting.m4a");
            EXPECT_EQ(slurp(e.path()), smallAudioFile());
        }
    }
    // Four runs used --export (calls, events, visits, memos), each adding one CSV and one HTML
    // file. Only one recording exists to copy.
    EXPECT_EQ(csv, 4u);
    EXPECT_EQ(html, 4u);
    EXPECT_EQ(audio, 1u);

    EXPECT_EQ(snapshot(backup), before);
}

// The same databases, packaged as Mbdb and as Loose, must print text identical to the ManifestDb
// backup for every category.
TEST_F(AppleCategoriesCliTest, OtherBackupLayoutsGiveTheSameRecords) {
    const fs::path reference = makeBackup("hashed", Layout::ManifestDb);
    for (const auto& [name, layout] : {std::pair{"mbdb", Layout::Mbdb}, std::pair{"loose", Layout::Loose}}) {
        const fs::path backup = makeBackup(name, layout);
        for (const char* category : {"CallRecord", "Calendar", "Reminder", "Safari", "VoiceMemo"}) {
            const CliRun expected = run("analyze " + q(reference) + " --category " + category);
            const CliRun got = run("analyze " + q(backup) + " --category " + category);
            EXPECT_EQ(got.status, 0) << name << " " << category << "\n" << got.err;
            EXPECT_EQ(got.out, expected.out) << name << " " << category;
        }
    }
}

// junk holds databases whose bytes are not SQLite, and empty holds none of them. Every category
// must then exit with 2, print to stderr and leave stdout empty.
TEST_F(AppleCategoriesCliTest, MissingOrBrokenDatabasesAreClearErrors) {
    BackupBuilder junk(dir / "junk", Layout::ManifestDb);
    for (const char* path : {"Library/CallHistoryDB/CallHistory.storedata", "Library/Calendar/Calendar.sqlitedb",
                             "Library/Safari/History.db"})
        junk.addFile("HomeDomain", path, std::string_view("this is not a database"));
    // The recordings file here is Recordings.db, not the CloudRecordings.db used elsewhere.
    junk.addFile("MediaDomain", "Media/Recordings/Recordings.db", std::string_view("nor is this"));
    junk.write();
    BackupBuilder empty(dir / "empty", Layout::ManifestDb);
    empty.addFile("HomeDomain", "Library/Preferences/x.plist", std::string_view("x"));
    empty.write();
    for (const char* category : {"CallRecord", "Calendar", "Reminder", "Safari", "VoiceMemo"}) {
        for (const char* backup : {"junk", "empty"}) {
            const CliRun r = run("analyze " + q(dir / backup) + " --category " + category + " --json");
            EXPECT_EQ(r.status, 2) << backup << " " << category << "\n" << r.out;
            EXPECT_FALSE(r.err.empty());
            EXPECT_TRUE(r.out.empty()) << backup << " " << category;
        }
    }
}

}  // namespace

namespace {

TEST_F(AppleCategoriesCliTest, DemoPhoneAndTheRealIos143Backup) {
    // The demo phone: an iOS 11 layout (history in the browser's app domain, recordings
    // in MediaDomain).
    ASSERT_EQ(run("demo " + q(dir / "demo")).status, 0);
    // In text mode, deleted visits carry the "[deleted] " prefix.
    const CliRun safari = run("analyze " + q(dir / "demo") + " --category Safari --only-deleted");
    ASSERT_EQ(safari.status, 0) << safari.err;
    EXPECT_NE(safari.out.find("[deleted] Flights Beijing - Shanghai"), std::string::npos) << safari.out;
    const CliRun memo = run("analyze " + q(dir / "demo") + " --category VoiceMemo --json");
    ASSERT_EQ(memo.status, 0) << memo.err;
    EXPECT_NE(memo.out.find("\"AudioName\": \"20240304 100000.m4a\""), std::string::npos) << memo.out;
    // No "AudioSize": 0 means the demo memo's audio was found in the backup.
    EXPECT_EQ(memo.out.find("\"AudioSize\": 0"), std::string::npos) << memo.out;

    // A folder of loose copies (the databases side by side, no index, no phone paths).
    const CliRun loose = run("analyze " + q(dir / "db") + " --category Safari");
    ASSERT_EQ(loose.status, 0) << loose.err;
    EXPECT_EQ(loose.out.rfind("Safari: 3 records, 1 deleted\n", 0), 0u) << loose.out;
    const CliRun looseCalls = run("analyze " + q(dir / "db") + " --category CallRecord");
    EXPECT_EQ(looseCalls.out.rfind("CallRecord: 3 records, 1 deleted\n", 0), 0u) << looseCalls.out;

    // A real iOS 14.3 backup: its calendar (a 76-column table) reads without a problem.
    const fs::path relative = "shared/data/mvt_ios_backup_ios14.3";
    // The shared data is looked for one level, then two levels, above the source directory. When
    // it is absent, the skip comes after the demo and loose checks have already run.
    fs::path real = fs::path(QUILLMAR_SOURCE_DIR) / ".." / relative;
    if (!fs::exists(real)) real = fs::path(QUILLMAR_SOURCE_DIR) / "../.." / relative;
    if (!fs::exists(real)) GTEST_SKIP() << "shared phone data not present";
    const CliRun calendar = run("analyze " + q(real) + " --category Calendar --json");
    ASSERT_EQ(calendar.status, 0) << calendar.err;
    EXPECT_NE(calendar.out.find("\"Summary\": \"Super interesting meeting\""), std::string::npos) << calendar.out;
    // An empty stderr means the wide calendar table produced no warnings.
    EXPECT_TRUE(calendar.err.empty()) << calendar.err;
}

}  // namespace
