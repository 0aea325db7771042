/*
 * Exercises CFileListDB, which maps a domain and a relative-path pattern to files inside a backup
 * folder, in its three open modes: a Manifest.db database (openMode 0), a Manifest.mbdb file (1)
 * and a plain folder walked on disk (2). Each test builds a backup with BackupBuilder, writes it,
 * calls Open on the folder and then queries through findFilePaths or findFileRecords. Open must
 * come before any lookup, because an unopened index returns 0 with empty results. Records from
 * findFileRecords are heap objects the caller must delete, which the Records holder does.
 */
#include "backup/FileListDB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include <sqlite3.h>

#include "backup/TestDirs.h"
#include "demo/BackupBuilder.h"
#include "demo/PlistWriter.h"

namespace fs = std::filesystem;
using namespace quillmar::demo;

namespace {

// Each test asks the shared test helper for its own directory under the "filelist" group, keyed by
// the test's name.
fs::path freshDir(const std::string& name) { return quillmar::testsupport::freshBackupTestDir("filelist", name); }

// The same small phone in every layout.
BackupBuilder phone(const std::string& name, Layout layout) {
    // Nine entries in three domains: seven files, one folder and one link. The old- and Old-
    // prefixed files let tests see suffix patterns match more than the intended file. The link
    // sits beside sms.db, so lookups can be checked to skip it.
    BackupBuilder b(freshDir(name), layout);
    b.addFile("HomeDomain", "Library/SMS/sms.db", "sms", 1600000000)
        .addFile("HomeDomain", "Library/SMS/old-sms.db", "old", 1600000000)
        .addFile("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", "ab", 1600000000)
        .addFile("HomeDomain", "Library/AddressBook/OldAddressBook.sqlitedb", "oldab", 1600000000)
        .addFile("MediaDomain", "Library/Recordings/Recordings.db", "rec", 1600000000)
        .addFile("MediaDomain", "Library/Recordings/O'Brien's memo.m4a", "memo", 1600000000)
        .addFile("AppDomain-com.apple.mobilesafari", "Library/Safari/History.db", "hist", 1600000000)
        .addFolder("HomeDomain", "Library/SMS")
        .addLink("HomeDomain", "Library/SMS/link.db", "sms.db");
    return b;
}

// Owns the records that findFileRecords allocates and deletes them when the test ends, including
// when an ASSERT returns early.
struct Records {
    std::vector<DBITEM_FileList*> list;
    ~Records() {
        for (auto* r : list) delete r;
    }
};

// Wraps findFilePaths so a test can compare the found paths directly; the return code is written
// out only when a result pointer is given.
std::vector<std::string> paths(CFileListDB& index, const std::string& rel, const std::string& domain,
                               int* result = nullptr) {
    std::vector<std::string> out;
    int r = index.findFilePaths(rel, domain, out);
    if (result) *result = r;
    return out;
}

}  // namespace

TEST(FileListDB, FileIdIsSha1OfDomainAndPath) {
    EXPECT_EQ(CFileListDB::fileIdFor("HomeDomain", "Library/SMS/sms.db"), "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
    EXPECT_EQ(CFileListDB::fileIdFor("", ""), "3bc15c8aae3e4124dd409035f32ea2fd6835efc9");  // SHA-1 of "-"
}

TEST(FileListDB, ManifestDbLookups) {
    BackupBuilder b = phone("modern", Layout::ManifestDb);
    b.write();
    CFileListDB index;
    // Open returns 1 on success, and openMode 0 marks the Manifest.db path.
    ASSERT_EQ(index.Open(b.folder().string()), 1);
    EXPECT_EQ(index.openMode, 0);

    int result = -1;
    // A leading slash anchors the match at a path component, so old-sms.db, whose name merely ends
    // in sms.db, is not returned.
    auto sms = paths(index, "/sms.db", "HomeDomain", &result);
    EXPECT_EQ(result, 1);
    ASSERT_EQ(sms.size(), 1u);  // not old-sms.db, not the link
    // The disk path is the backup folder, then the first two characters of the file ID as a
    // subfolder, then the full ID.
    EXPECT_EQ(fs::path(sms[0]), b.folder() / "3d" / "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
    EXPECT_TRUE(fs::exists(sms[0]));

    EXPECT_EQ(paths(index, "/SMS.DB", "homedomain").size(), 1u);        // LIKE ignores ASCII case
    EXPECT_EQ(paths(index, "sms.db", "HomeDomain").size(), 2u);         // plain suffix
    EXPECT_EQ(paths(index, "/Library/SMS", "HomeDomain").size(), 0u);   // folders are not files
    // The domain is a LIKE pattern, so a leading % matches the app-prefixed domain.
    EXPECT_EQ(paths(index, "Library/Safari/History.db", "%.apple.mobilesafari").size(), 1u);
    EXPECT_EQ(paths(index, "/nothing.db", "HomeDomain", &result).size(), 0u);
    EXPECT_EQ(result, 1);  // a lookup that finds nothing still succeeds
    // Names with quotes are bound, not pasted: they match and cannot change the query.
    EXPECT_EQ(paths(index, "/O'Brien's memo.m4a", "MediaDomain").size(), 1u);
    // An injection-shaped name and domain match nothing, and the call still returns 1, showing the
    // query text was not altered.
    EXPECT_EQ(paths(index, "x' OR '1'='1", "HomeDomain' OR '1'='1", &result).size(), 0u);
    EXPECT_EQ(result, 1);
}

TEST(FileListDB, RecordsCarryMetadata) {
    BackupBuilder b(freshDir("meta"), Layout::ManifestDb);
    BackupEntry e;
    e.domain = "HomeDomain";
    e.relativePath = "Library/Notes/notes.sqlite";
    e.bytes = "12345";
    e.mtime = 1600000100;
    e.birth = 1500000000;
    // A complete entry: five bytes of content, an mtime and a birth time that differs from it.
    b.addEntry(e);
    BackupEntry bad = e;
    bad.relativePath = "Library/Notes/broken.sqlite";
    // These metadata bytes begin like a binary plist but do not parse; the record still comes
    // back, with size and time left at 0.
    bad.rawMetadata = "bplist00 not really";
    b.addEntry(bad);
    BackupEntry reals = e;  // metadata values that are not integers are skipped
    reals.relativePath = "Library/Notes/reals.sqlite";
    PlistValue top = PlistValue::makeDict();
    top.set("$objects", PlistValue::makeArray({PlistValue::makeString("$null"),
                                               PlistValue::makeDict({{"Birth", PlistValue::makeReal(5.5)},
                                                                     {"Size", PlistValue::makeInteger(9)}})}));
    // Birth is a real here, so it is skipped and birth stays 0, while the integer Size still
    // arrives as 9.
    reals.rawMetadata = writeBinaryPlist(top);
    b.addEntry(reals);
    b.write();

    CFileListDB index;
    ASSERT_EQ(index.Open(b.folder().string()), 1);
    Records recs;
    // The first argument 1 asks for decoded metadata; with 0, as further down, metadata stays
    // empty and size stays 0.
    ASSERT_EQ(index.findFileRecords(1, "HomeDomain", ".sqlite", recs.list), 1);
    ASSERT_EQ(recs.list.size(), 3u);
    // Sorting by relative path fixes the order as broken, notes, reals, so the checks below do not
    // depend on lookup order.
    std::sort(recs.list.begin(), recs.list.end(),
              [](auto* a, auto* c) { return a->relativePath < c->relativePath; });
    DBITEM_FileList& broken = *recs.list[0];
    DBITEM_FileList& notes = *recs.list[1];
    DBITEM_FileList& real = *recs.list[2];
    EXPECT_EQ(notes.fileID, CFileListDB::fileIdFor("HomeDomain", "Library/Notes/notes.sqlite"));
    EXPECT_EQ(notes.domain, "HomeDomain");
    EXPECT_EQ(notes.flags, 1);
    EXPECT_EQ(notes.fileName, L"notes.sqlite");
    EXPECT_EQ(notes.lastModified, 1600000100);
    // lastStatusChange takes the mtime, and time is birth as a double.
    EXPECT_EQ(notes.lastStatusChange, 1600000100);
    EXPECT_EQ(notes.birth, 1500000000);
    EXPECT_EQ(notes.time, 1500000000.0);
    EXPECT_EQ(notes.size, 5u);
    EXPECT_EQ(fs::path(notes.diskPath), b.diskPathOf("HomeDomain", "Library/Notes/notes.sqlite"));
    EXPECT_EQ(broken.size, 0u);
    EXPECT_EQ(broken.time, 0.0);
    EXPECT_EQ(broken.fileName, L"broken.sqlite");
    EXPECT_EQ(real.birth, 0);
    EXPECT_EQ(real.size, 9u);

    Records bare;
    ASSERT_EQ(index.findFileRecords(0, "HomeDomain", "/notes.sqlite", bare.list), 1);
    ASSERT_EQ(bare.list.size(), 1u);
    EXPECT_TRUE(bare.list[0]->metadata.empty());
    EXPECT_EQ(bare.list[0]->size, 0u);
}

TEST(FileListDB, MbdbLookups) {
    BackupBuilder b = phone("legacy", Layout::Mbdb);
    b.write();
    CFileListDB index;
    ASSERT_EQ(index.Open(b.folder().string()), 1);
    // openMode 1 marks the Manifest.mbdb path.
    EXPECT_EQ(index.openMode, 1);
    auto sms = paths(index, "/sms.db", "HomeDomain");
    ASSERT_EQ(sms.size(), 1u);
    // Unlike the Manifest.db layout, the file sits directly in the backup folder under its file
    // ID, with no two-character subfolder.
    EXPECT_EQ(fs::path(sms[0]), b.folder() / "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
    EXPECT_TRUE(fs::exists(sms[0]));

    // In this mode the domain compares without case but the path with case, whereas the
    // Manifest.db mode ignores ASCII case in both.
    EXPECT_EQ(paths(index, "/sms.db", "homedomain").size(), 1u);              // domain ignores case
    EXPECT_EQ(paths(index, "/SMS.db", "HomeDomain").size(), 0u);              // path does not
    EXPECT_EQ(paths(index, "/Recordings.db", "%MediaDomain%").size(), 1u);
    // A % at both ends acts as a contains test on both fields, so Recordings.db and the memo file
    // both match.
    EXPECT_EQ(paths(index, "%Recordings%", "%Media").size(), 2u);             // contains-tests
    // HomeDomain holds four files plus the folder and the link, giving 6, so here % also returns
    // folders and links.
    EXPECT_EQ(paths(index, "%", "HomeDomain").size(), 6u);                    // every record type
    EXPECT_EQ(paths(index, "Library/Safari/History.db", "%.apple.mobilesafari").size(), 1u);

    Records recs;
    ASSERT_EQ(index.findFileRecords(1, "MediaDomain", "/Recordings.db", recs.list), 1);
    ASSERT_EQ(recs.list.size(), 1u);
    EXPECT_EQ(recs.list[0]->size, 3u);
    EXPECT_EQ(recs.list[0]->lastModified, 1600000000);
    EXPECT_EQ(recs.list[0]->fileName, L"Recordings.db");
}

TEST(FileListDB, LooseFolderLookups) {
    BackupBuilder b = phone("loose", Layout::Loose);
    b.write();
    CFileListDB index;
    ASSERT_EQ(index.Open(b.folder().string()), 1);
    // openMode 2 marks a plain folder with no manifest, where the domain argument serves as the
    // root to search.
    EXPECT_EQ(index.openMode, 2);
    std::string root = b.folder().string() + "/";

    // A name with no leading separator is a suffix test on the whole path, so
    // OldAddressBook.sqlitedb matches as well.
    auto ab = paths(index, "AddressBook.sqlitedb", root);
    ASSERT_EQ(ab.size(), 2u);  // OldAddressBook.sqlitedb too: a suffix match
    EXPECT_EQ(ab[0], root + "Library/AddressBook/AddressBook.sqlitedb");
    EXPECT_EQ(ab[1], root + "Library/AddressBook/OldAddressBook.sqlitedb");
    // The literal holds \SMS\\sms.db: backslashes count as separators, and the doubled one still
    // matches a single separator.
    EXPECT_EQ(paths(index, "\\SMS\\\\sms.db", root).size(), 1u);  // backslashes as separators
    EXPECT_EQ(paths(index, "%Recordings%", root).size(), 2u);
    // Domain names and patterns are not folders here: the whole backup folder is walked.
    EXPECT_EQ(paths(index, "sms.db", "HomeDomain").size(), 2u);
    EXPECT_EQ(paths(index, "sms.db", "%.apple.mobilesafari").size(), 2u);
    EXPECT_EQ(paths(index, "sms.db", "Library/Recordings").size(), 0u);  // a real sub-folder is the root
    int none = -1;
    EXPECT_TRUE(paths(index, "missing.db", root, &none).empty());
    // In this mode no match returns 0, while the database modes return 1 for an empty result.
    EXPECT_EQ(none, 0);

    std::vector<std::string> direct;
    // Given a full path, the call returns 1 when that file exists and 0 when it does not; only the
    // hit is appended, so direct ends with one entry.
    EXPECT_EQ(index.findFilePaths(root + "Library/SMS/sms.db", root, direct, 0), 1);
    EXPECT_EQ(index.findFilePaths(root + "Library/SMS/none.db", root, direct, 0), 0);
    EXPECT_EQ(direct.size(), 1u);

    Records recs;
    // Here the call returns 2, matching sms.db and old-sms.db, rather than 1.
    EXPECT_EQ(index.findFileRecords(1, root, "sms.db", recs.list), 2);
    // diskPath and relativePath are the same full path, since there is no manifest to map one to
    // the other.
    EXPECT_EQ(recs.list[0]->diskPath, recs.list[0]->relativePath);
    EXPECT_EQ(recs.list[1]->size, 3u);
    EXPECT_EQ(recs.list[1]->fileName, L"sms.db");
    // time stays 0 because nothing supplies a birth time for a loose file.
    EXPECT_EQ(recs.list[1]->time, 0.0);
}

TEST(FileListDB, LooseFolderWalkIsCachedPerIndex) {
    BackupBuilder b = phone("loose-cache", Layout::Loose);
    b.write();
    CFileListDB index;
    ASSERT_EQ(index.Open(b.folder().string()), 1);
    std::string root = b.folder().string() + "/";
    auto first = paths(index, "%", root);
    std::vector<std::string> walked;
    std::vector<uint64_t> sizes;
    // walkFolder is static and fills walked and sizes, giving a reference list to compare with the
    // index's first walk.
    CFileListDB::walkFolder(root, "", false, walked, sizes);
    EXPECT_EQ(first, walked);  // same results, same order as a fresh walk
    // A file added later is not seen by this index (one walk per run) but by a new one.
    std::ofstream(b.folder() / "Library/SMS/new-sms.db") << "x";
    // The index keeps its first walk, so the new file is absent.
    EXPECT_EQ(paths(index, "%", root), first);
    CFileListDB fresh;
    fresh.Open(b.folder().string());
    // A new index walks again and sees exactly one more file.
    EXPECT_EQ(paths(fresh, "%", root).size(), first.size() + 1);

    std::vector<std::string> limited;
    sizes.clear();
    // The last argument caps the walk at two results, and sizes is filled in step with the paths.
    CFileListDB::walkFolder(root, ".db", true, limited, sizes, 2);
    EXPECT_EQ(limited.size(), 2u);
    EXPECT_EQ(sizes.size(), 2u);
}

TEST(FileListDB, ModeSelectionAndFailures) {
    BackupBuilder both = phone("both", Layout::ManifestDb | Layout::Mbdb);
    both.write();
    CFileListDB index;
    ASSERT_EQ(index.Open(both.folder().string()), 1);
    // With both manifests present, the Manifest.db mode is chosen.
    EXPECT_EQ(index.openMode, 0);

    // A Manifest.db that is not a database opens; its lookups fail.
    fs::path junk = freshDir("junk");
    fs::create_directories(junk);
    // 4096 bytes of 'x' are not a SQLite database, yet Open still succeeds, so the failure appears
    // at lookup time as result 0.
    std::ofstream(junk / "Manifest.db") << std::string(4096, 'x');
    CFileListDB junkIndex;
    EXPECT_EQ(junkIndex.Open(junk.string()), 1);
    int result = -1;
    EXPECT_TRUE(paths(junkIndex, "/sms.db", "HomeDomain", &result).empty());
    EXPECT_EQ(result, 0);
    Records none;
    EXPECT_EQ(junkIndex.findFileRecords(1, "HomeDomain", "/sms.db", none.list), 0);

    // An unreadable Manifest.mbdb makes Open fail.
    fs::path badMbdb = freshDir("bad-mbdb");
    fs::create_directories(badMbdb);
    std::ofstream(badMbdb / "Manifest.mbdb") << "mbdb\x04";
    CFileListDB legacy;
    // This magic is not the one the legacy reader accepts, so parsing fails and Open returns 0,
    // while openMode still records the mbdb mode.
    EXPECT_EQ(legacy.Open(badMbdb.string()), 0);
    EXPECT_EQ(legacy.openMode, 1);

    // A file ID that would lead out of the backup folder yields no record.
    BackupBuilder hostile(freshDir("hostile"), Layout::ManifestDb);
    hostile.addFile("HomeDomain", "Library/SMS/sms.db", "sms").write();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((hostile.folder() / "Manifest.db").c_str(), &db), SQLITE_OK);
    // Rewrites every row's fileID to a path that climbs out of the backup folder.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE Files SET fileID='../../../etc/passwd'", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    CFileListDB h;
    ASSERT_EQ(h.Open(hostile.folder().string()), 1);
    int found = -1;
    EXPECT_TRUE(paths(h, "/sms.db", "HomeDomain", &found).empty());
    // The row is dropped rather than resolved, and the lookup still reports success.
    EXPECT_EQ(found, 1);

    CFileListDB unopened;
    EXPECT_TRUE(paths(unopened, "/sms.db", "HomeDomain", &found).empty());
    EXPECT_EQ(found, 0);
    std::string text;
    // GetTableName on an unopened index throws logic_error instead of returning text.
    EXPECT_THROW(unopened.GetTableName(text, 0), std::logic_error);
}

TEST(FileListDB, RealBackup) {
    fs::path dir = fs::path(QUILLMAR_SHARED_DATA) / "mvt_ios_backup_ios14.3";
    // Skipped when the shared sample backup is not present.
    if (!fs::exists(dir / "Manifest.db")) GTEST_SKIP() << "shared data absent: " << dir;
    CFileListDB index;
    ASSERT_EQ(index.Open(dir.string()), 1);
    auto sms = paths(index, "/sms.db", "HomeDomain");
    ASSERT_EQ(sms.size(), 1u);
    EXPECT_EQ(fs::path(sms[0]), dir / "3d" / "3d0d7e5fb2ce288813306e4d4636395e047a3d28");
    Records recs;
    ASSERT_EQ(index.findFileRecords(1, "HomeDomain", "/sms.db", recs.list), 1);
    ASSERT_EQ(recs.list.size(), 1u);
    EXPECT_GT(recs.list[0]->size, 0u);
    EXPECT_GT(recs.list[0]->birth, 1262304000);  // after 2010
    // For a real record, time equals birth converted to double.
    EXPECT_EQ(recs.list[0]->time, static_cast<double>(recs.list[0]->birth));
    // No file of the folder was created or changed by reading it.
    EXPECT_FALSE(fs::exists(dir / "Manifest.db-wal"));
}

TEST(FileListDB, DamagedManifestDbFailsCleanly) {
    BackupBuilder b(freshDir("damaged"), Layout::ManifestDb);
    // 2000 files make the database span many 4096-byte pages, so page-sized damage lands in many
    // different places.
    for (int i = 0; i < 2000; ++i) b.addFile("HomeDomain", "Library/Caches/f" + std::to_string(i) + ".db", "x");
    b.write();
    fs::path db = b.folder() / "Manifest.db";
    uintmax_t size = fs::file_size(db);
    std::string original;
    {
        std::ifstream in(db, std::ios::binary);
        original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Cut in half, then overwrite single pages with garbage: every lookup answers 0 or 1.
    std::vector<std::string> damaged = {original.substr(0, size / 2)};
    // Every 17th page from index 1 on is overwritten, so the first 4096 bytes stay intact; the
    // fill is a fixed pattern built from the byte offset and page number.
    for (size_t page = 1; page * 4096 < original.size(); page += 17) {
        std::string d = original;
        for (size_t i = 0; i < 4096 && page * 4096 + i < d.size(); ++i)
            d[page * 4096 + i] = static_cast<char>((i * 131 + page) & 0xFF);
        damaged.push_back(d);
    }
    for (const std::string& bytes : damaged) {
        std::ofstream(db, std::ios::binary | std::ios::trunc) << bytes;
        CFileListDB index;
        // Open succeeds for every damaged copy, so only the lookup has to cope with the damage.
        ASSERT_EQ(index.Open(b.folder().string()), 1);
        Records recs;
        int r = index.findFileRecords(1, "HomeDomain", ".db", recs.list);
        EXPECT_TRUE(r == 0 || r == 1);
        // No lookup may return more records than the 2000 that were written.
        EXPECT_LE(recs.list.size(), 2000u);
    }
}
