// quillmar-cli analyze on notes and WhatsApp, run as a user runs it: the demo backup
// (JSON, attachments found through the index, CSV and HTML written, the backup left as
// it was), and a backup of an older phone with notes.sqlite beside a NoteStore whose
// attachment file is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "apple/LangFixture.h"
#include "demo/BackupBuilder.h"
#include "demo/DemoBackup.h"
#include "demo/DemoNotesWhatsApp.h"
#include "demo/NoteStoreMaker.h"

namespace fs = std::filesystem;
using namespace quillmar::demo;

namespace {

// Reads a whole file as bytes; a missing file yields an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // Maps each file's full path to its bytes, so the comparison catches added, removed or changed
    // files.
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files[e.path().string()] = slurp(e.path());
    return files;
}

class NotesWhatsAppCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = quillmar::testsupport::scratchDir("cli-notes");
        cli = fs::path(QUILLMAR_BINARY_DIR) / "quillmar-cli";
        ASSERT_TRUE(fs::exists(cli)) << cli;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs the CLI through the shell. stdout and stderr are returned through out and err, the exit
    // status as the result, or -1 after a signal.
    int run(const std::string& args, std::string& out, std::string& err) {
        const std::string cmd = "'" + cli.string() + "' " + args + " >'" + (dir / "out").string() + "' 2>'" +
                                (dir / "err").string() + "'";
        const int raw = std::system(cmd.c_str());
        out = slurp(dir / "out");
        err = slurp(dir / "err");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    std::string q(const fs::path& p) { return "'" + p.string() + "'"; }
    fs::path dir, cli;
};

TEST_F(NotesWhatsAppCliTest, DemoNotesAndChats) {
    std::string out, err;
    ASSERT_EQ(run("demo " + q(dir / "backup"), out, err), 0) << err;
    // Taken before any analysis, to prove both exports leave the backup untouched.
    const auto before = snapshot(dir / "backup");

    // The export goes to a folder outside the backup.
    ASSERT_EQ(run("analyze " + q(dir / "backup") + " --category Memo --json --export " + q(dir / "export"), out, err),
              0)
        << err;
    // Memo is category id 8, and its JSON holds a "records" array.
    EXPECT_EQ(out.rfind("{\"category\": \"Memo\", \"id\": 8, \"records\": [", 0), 0u) << out.substr(0, 200);
    // The purged note's body, restored, and the note in Recently Deleted come first.
    EXPECT_LT(out.find("围巾（深蓝色），生日前一周下单"), out.find("\"Title\": \"Wi-Fi\""));
    EXPECT_NE(out.find("\"Folder\": \"Recently Deleted\""), std::string::npos);
    // The trip note's photo, found through the file index.
    const std::string photo = BackupBuilder::fileIdFor(kNotesDomain, kDemoNotePhotoPath);
    EXPECT_NE(out.find(photo), std::string::npos) << out;
    size_t csv = 0;
    // The export writes exactly one CSV file.
    for (const auto& e : fs::recursive_directory_iterator(dir / "export")) csv += e.path().extension() == ".csv";
    EXPECT_EQ(csv, 1u);

    // WhatsApp goes to a second export folder, so the Memo export's CSV count is not affected.
    ASSERT_EQ(run("analyze " + q(dir / "backup") + " --category WhatsApp --json --export " + q(dir / "export2"), out,
                  err),
              0)
        << err;
    // The chat entry carries its deleted flag and the count of deleted messages.
    EXPECT_NE(out.find("\"name\": \"Anna Schmidt\", \"partnerJid\": \"491701234567@s.whatsapp.net\", \"deleted\": 1, "
                       "\"deletedCount\": 1"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\"Text\": \"Don't tell Tom about the surprise, ok?\""), std::string::npos);

    // Compared after both exports.
    EXPECT_EQ(snapshot(dir / "backup"), before);  // nothing written inside the backup
}

TEST_F(NotesWhatsAppCliTest, OlderPhoneWithBothNoteDatabasesAndAMissingAttachment) {
    {
        // The makers are destroyed when this block ends, before their files are copied into the
        // backup.
        NotesSqliteMaker legacy(dir / "notes.sqlite");
        legacy.addNote({"Old list", "<div>Old list</div><div>soap</div>", 300000000, 300000500, false});
        NoteStoreMaker store(dir / "NoteStore.sqlite", NoteStoreShape::Ios15);
        const auto folder = store.addFolder("Notes");
        NoteSpec n;
        n.title = "Receipt";
        n.text = "Receipt\n\xEF\xBF\xBC";
        const auto pk = store.addNote(n, folder);
        // The second id matches the Media folder in the path of the entry added below without
        // content.
        store.addAttachment(pk, "A77ACE00-0000-4000-8000-000000000001", "5A1C0DE0-0000-4000-8000-000000000002");
    }
    BackupBuilder b(dir / "backup", Layout::ManifestDb);
    b.addFile("HomeDomain", "Library/Notes/notes.sqlite", dir / "notes.sqlite");
    b.addFile(kNotesDomain, kNoteStoreRelativePath, dir / "NoteStore.sqlite");
    BackupEntry missing;
    missing.domain = kNotesDomain;
    missing.relativePath = "Accounts/LocalAccount/Media/5A1C0DE0-0000-4000-8000-000000000002/receipt.jpeg";
    // The entry is listed in the manifest but no file content is written for it.
    missing.writeContent = false;
    b.addEntry(missing);
    b.write();

    std::string out, err;
    ASSERT_EQ(run("analyze " + q(dir / "backup") + " --category Memo --json", out, err), 0) << err;
    EXPECT_NE(out.find("\"Title\": \"Receipt\""), std::string::npos) << out;
    // Neither the file's name nor its id may appear, because there is nothing in the backup to
    // point to.
    EXPECT_EQ(out.find("receipt.jpeg"), std::string::npos);  // listed in the index, not in the backup
    EXPECT_EQ(out.find(BackupBuilder::fileIdFor(kNotesDomain, missing.relativePath)), std::string::npos);
    ASSERT_EQ(run("analyze " + q(dir / "backup") + " --category Memo", out, err), 0) << err;
    // The text summary counts the notes of both databases together.
    EXPECT_NE(out.find("Memo: 2 records, 0 deleted"), std::string::npos) << out;
    EXPECT_NE(out.find("Old list"), std::string::npos);
    EXPECT_NE(out.find("Receipt"), std::string::npos);

    // Only notes.sqlite: its notes are the category's.
    BackupBuilder old(dir / "old", Layout::ManifestDb);
    old.addFile("HomeDomain", "Library/Notes/notes.sqlite", dir / "notes.sqlite");
    old.write();
    ASSERT_EQ(run("analyze " + q(dir / "old") + " --category Memo", out, err), 0) << err;
    EXPECT_NE(out.find("Memo: 1 records, 0 deleted"), std::string::npos) << out;
}

}  // namespace
