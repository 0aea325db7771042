// Voice memos: both recordings databases, recordings located in the backup, memos
// without audio, and the export: labels made safe as file names, nothing replaced.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apple/LangFixture.h"
#include "apple/NoteVoiceDB.h"
#include "backup/FileListDB.h"
#include "export/ExportFileNames.h"
#include "export/RowWriters.h"
#include "records/TextConv.h"
#include "demo/BackupBuilder.h"
#include "demo/RecordingsMaker.h"

namespace fs = std::filesystem;
using namespace quillmar::demo;
using quillmar::testsupport::ScratchTest;
using quillmar::testsupport::writeText;

namespace {

// Casts the base-item pointer at index i to the voice memo item. at() throws std::out_of_range for
// an index past the end, so a list shorter than expected fails the test instead of reading beyond
// it.
const DBITEM_NoteVoice& memo(const CNoteVoiceDB& db, size_t i) {
    return *static_cast<const DBITEM_NoteVoice*>(db.voiceMemos.at(i));
}

// Reads the whole file in binary mode, so the audio bytes compare exactly. A file that cannot be
// opened gives an empty string, and the comparison then fails.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds on ScratchTest, whose `dir` holds both the hand-made recordings database and the backup
// written from it.
class VoiceMemosTest : public ScratchTest {
protected:
    // A backup with the recordings database of `shape` and two of its three recordings.
    fs::path makeBackup(RecordingsShape shape, Layout layout) {
        // The database is first written in the scratch folder and then copied into the backup by
        // addFile, so it has its own disk path there.
        const auto dbFile = dir / "rec.db";
        RecordingsMaker rec(dbFile, shape);
        // The Classic shape stores each recording with the device folder in front of its name. The
        // Cloud shape stores the bare file name, so `folder` is empty for it.
        const bool cloud = shape == RecordingsShape::Cloud;
        const std::string folder = cloud ? "" : "/var/mobile/Media/Recordings/";
        // The fields are label, stored path, record date and duration. The first test reads back
        // 600000000 as RecordDate and 61.5 as Duration.
        rec.add({"Interview, part 1", folder + "20200106 104000.m4a", 600000000, 61.5});
        // A label made of ".." and slashes, which the export must turn into a plain name inside
        // its folder.
        rec.add({"../../etc/passwd", folder + "20200107 090000.m4a", 600080000, 3});
        // This recording's file is never added to the backup below, so it becomes the memo without
        // audio.
        rec.add({"Lost one", folder + "20200108 090000.m4a", 600160000, 4});
        rec.close();
        BackupBuilder b(dir / "backup", layout);
        const std::string domain = cloud ? "AppDomainGroup-group.com.apple.VoiceMemos.shared" : "MediaDomain";
        const std::string root = cloud ? "Recordings/" : "Media/Recordings/";
        b.addFile(domain, root + (cloud ? "CloudRecordings.db" : "Recordings.db"), dbFile);
        // Only the first two recordings get files. The first holds smallAudioFile() so that its
        // size and bytes can be checked.
        b.addFile(domain, root + "20200106 104000.m4a", std::string_view(smallAudioFile()));
        b.addFile(domain, root + "20200107 090000.m4a", std::string_view("second recording"));
        b.write();
        // Where the database lies inside the written backup depends on the layout, so Open is
        // given this path and not the scratch copy.
        return b.diskPathOf(domain, root + (cloud ? "CloudRecordings.db" : "Recordings.db"));
    }
};

TEST_F(VoiceMemosTest, BothDatabasesListMemosWithTheirRecordings) {
    // Two shapes by three layouts: six runs, each with a freshly written backup.
    for (const RecordingsShape shape : {RecordingsShape::Classic, RecordingsShape::Cloud}) {
        for (const Layout layout : {Layout::ManifestDb, Layout::Mbdb, Layout::Loose}) {
            // Without this removal, files from the previous layout would stay in the folder and
            // could be found by the next index.
            fs::remove_all(dir / "backup");
            const fs::path dbPath = makeBackup(shape, layout);
            CFileListDB index;
            ASSERT_EQ(index.Open((dir / "backup").string(), -1), 1);
            CNoteVoiceDB db(&index);
            ASSERT_EQ(db.Open(dbPath.string(), 0), 1);
            // Every failure below names the table and the layout's numeric value, so the failing
            // combination is known.
            SCOPED_TRACE(db.table + " layout " + std::to_string(static_cast<int>(layout)));
            EXPECT_EQ(db.table, shape == RecordingsShape::Cloud ? "ZCLOUDRECORDING" : "ZRECORDING");
            ASSERT_EQ(db.voiceMemos.size(), 3u);
            EXPECT_EQ(memo(db, 0).Label, L"Interview, part 1");
            EXPECT_EQ(memo(db, 0).RecordDate, 600000000);
            EXPECT_FLOAT_EQ(memo(db, 0).Duration, 61.5f);
            EXPECT_EQ(memo(db, 0).AudioName, L"20200106 104000.m4a");
            // AudioSize must be the size of the file located in the backup: the bytes of
            // smallAudioFile().
            EXPECT_EQ(memo(db, 0).AudioSize, static_cast<int64_t>(smallAudioFile().size()));
            // AudioPath is a wide string pointing into the backup; converted to UTF-8 and read, it
            // must give exactly the stored bytes.
            EXPECT_EQ(slurp(wideToUtf8(memo(db, 0).AudioPath)), smallAudioFile());
            EXPECT_FALSE(memo(db, 1).AudioPath.empty());
            // Not in the backup: listed, without audio, and the result says so.
            EXPECT_TRUE(memo(db, 2).AudioPath.empty());
            // Only the third memo lacks a file, so one memo is counted. It is reported as one
            // problem that does not block the rest.
            EXPECT_EQ(db.missingAudio, 1u);
            ASSERT_EQ(db.problems.size(), 1u);
            EXPECT_FALSE(db.problems[0].blocks());
        }
    }
}

TEST_F(VoiceMemosTest, ExportCopiesUnderSafeNamesAndNeverReplaces) {
    const fs::path dbPath = makeBackup(RecordingsShape::Classic, Layout::ManifestDb);
    CFileListDB index;
    ASSERT_EQ(index.Open((dir / "backup").string(), -1), 1);
    CNoteVoiceDB db(&index);
    ASSERT_EQ(db.Open(dbPath.string(), 0), 1);
    const fs::path out = dir / "out" / "Voice memos";
    fs::create_directories(out);
    // Occupies the name the first memo would get, to show the export picks another name instead of
    // overwriting.
    writeText(out / "Interview, part 1.m4a", "the user's own file");

    // The result holds one entry in `files` per memo, in input order, with an empty path for a
    // memo that has no audio. It also holds the count of copies and the error texts.
    const VoiceMemoExport first = ExportVoiceMemos(db.voiceMemos, out);
    EXPECT_EQ(first.copied, 2u);
    ASSERT_EQ(first.files.size(), 3u);
    // The existing file stays; the copy takes the next free name.
    EXPECT_EQ(slurp(out / "Interview, part 1.m4a"), "the user's own file");
    // "(2)" is the first free suffix, because the plain name is taken by the user's file.
    EXPECT_EQ(first.files[0], out / "Interview, part 1 (2).m4a");
    EXPECT_EQ(slurp(first.files[0]), smallAudioFile());
    // "../../etc/passwd" cannot leave the folder.
    EXPECT_EQ(first.files[1], out / "etcpasswd.m4a");
    EXPECT_TRUE(first.files[2].empty());
    ASSERT_EQ(first.errors.size(), 1u);
    size_t inFolder = 0;
    // The user's file plus the two copies make three. Any leftover or stray file would raise the
    // count.
    for (const auto& e : fs::recursive_directory_iterator(dir / "out")) inFolder += e.is_regular_file();
    EXPECT_EQ(inFolder, 3u);

    // A second export of the same memos replaces nothing either.
    const VoiceMemoExport second = ExportVoiceMemos(db.voiceMemos, out);
    // Both earlier names are now taken, so each suffix moves up by one: "(3)" after "(2)" and the
    // plain name, and "(2)" after the plain name.
    EXPECT_EQ(second.files[0], out / "Interview, part 1 (3).m4a");
    EXPECT_EQ(second.files[1], out / "etcpasswd (2).m4a");
}

TEST(SafeFileStem, PhoneLabelsNeverLeaveTheFolder) {
    struct Case {
        std::wstring label, expected;
    };
    const Case cases[] = {
        {L"Meeting notes", L"Meeting notes"},
        {L"../../../x", L"x"},
        {L"..\\..\\windows\\system32", L"windowssystem32"},
        {L"C:\\Users\\a", L"CUsersa"},
        {L"/etc/passwd", L"etcpasswd"},
        {L"..", L"fallback"},
        {L"", L"fallback"},
        {L"  . . ", L"fallback"},
        {L"a\tb\nc\x7f", L"abc"},
        {L"what? <yes> \"no\" | *", L"what yes no"},
        {L"CON", L"_CON"},
        {L"com1", L"_com1"},
        {L"Console", L"Console"},
        {L"录音 1", L"录音 1"},
    };
    // On failure the label is printed as UTF-8 so the failing case can be read.
    for (const Case& c : cases) EXPECT_EQ(SafeFileStem(c.label, L"fallback"), c.expected) << wideToUtf8(c.label);

    // 10,000 characters, of 1 to 4 UTF-8 bytes: cut to at most 200 bytes, never inside
    // a character, and usable as a file name.
    for (const std::wstring unit : {L"a", L"é", L"录", L"\U0001F600"}) {
        std::wstring label;
        for (int i = 0; i < 10000; ++i) label += unit;
        const std::wstring stem = SafeFileStem(label, L"fallback");
        const std::string bytes = wideToUtf8(stem);
        EXPECT_LE(bytes.size(), kMaxFileStemBytes);
        EXPECT_GT(bytes.size(), kMaxFileStemBytes - 4);
        // A cut inside a multi-byte character would not convert back to the same wide string, so
        // this round trip checks the cut falls between characters.
        EXPECT_EQ(utf8ToWide(bytes), stem);
    }
}

TEST_F(VoiceMemosTest, LongLabelsExportAndBadDatabasesAreReported) {
    const fs::path audio = dir / "a.m4a";
    writeText(audio, "audio");
    // An item built by hand with no database behind it. The export needs only the label, the audio
    // name and the path of the audio file.
    DBITEM_NoteVoice longLabel;
    longLabel.Label = std::wstring(10000, L'录');
    longLabel.AudioName = L"a.m4a";
    longLabel.AudioPath = utf8ToWide(audio.string());
    const VoiceMemoExport exported = ExportVoiceMemos({&longLabel}, dir / "out");
    // On failure the first error text is printed, if there is one.
    ASSERT_EQ(exported.copied, 1u) << (exported.errors.empty() ? "" : exported.errors[0]);
    // Even a 10,000-character label yields a file placed directly in the target folder.
    EXPECT_EQ(exported.files[0].parent_path(), dir / "out");

    // 4096 bytes of 'r' carry no SQLite header, so the file cannot be read as a recordings
    // database.
    writeText(dir / "junk.db", std::string(4096, 'r'));
    // With a null file index, the database is opened without a backup to find recordings in.
    CNoteVoiceDB junk(nullptr);
    // The return value is not checked here; the outcome is judged by the lists below.
    junk.Open((dir / "junk.db").string(), 0);
    EXPECT_TRUE(junk.voiceMemos.empty());
    ASSERT_EQ(junk.problems.size(), 1u);
    EXPECT_TRUE(junk.problems[0].blocks());
}

}  // namespace
