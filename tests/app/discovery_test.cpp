// Backup discovery: reading backup rows, probing picked folders, sizes, and the folder
// that receives new backups.
#include "backup/Discovery.h"

#include "platform/UserSettings.h"
#include "demo/BackupBuilder.h"
#include "demo/PlistWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <random>

#if defined(__unix__)
#include <unistd.h>
#endif

namespace fs = std::filesystem;
using namespace quillmar::backup;
using quillmar::demo::BackupBuilder;
using quillmar::demo::PlistValue;

namespace {

// Creates a folder with a random name under the system temp directory for one test and deletes it
// with everything inside when the object goes out of scope.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        // Two random draws are joined into the name so that tests running side by side are
        // unlikely to pick the same folder.
        path_ = fs::temp_directory_path() / ("quillmar-discovery-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        // Gives the owner full rights on the root again before deleting it, in case a test took
        // rights away. Both calls report failure through `ec`, so the destructor never throws.
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& s) const { return path_ / s; }

private:
    fs::path path_;
};

// Makes the parent folders first so a test can write a nested file in one call. The temporary
// stream is flushed and closed at the end of the statement.
void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Formats a Unix time in the machine's local time zone. Expected `dateText` values are built here,
// so the tests pass in any time zone. `localtime_r` is the POSIX reentrant form.
std::string LocalText(int64_t t) {
    const std::time_t tt = t;
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

// A small device table. It lets the lookup and row tests check type-to-model mapping without the
// program's real table.
constexpr const char* kDevconf = R"(<devices>
  <device type="iPhone1,1" value="iPhone"/>
  <device type="iPhone10,3" value="iPhone X"/>
  <device type="iPhone11,8" value="iPhone XR"/></devices>)";

// Any remainder rounds up to the next unit: 1025 bytes is 1 K plus 1 byte, so "2 K". The unit
// stops at G, so 5 TiB prints as 5120 G.
TEST(FormatByteSize, RoundsUpAndStopsAtGigabytes) {
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 B"},          {1023, "1023 B"},           {1024, "1 K"},
        {1025, "2 K"},       {1536, "2 K"},              {1048576, "1 M"},
        {1073741824, "1 G"}, {1073741825, "2 G"},        {5ull << 40, "5120 G"},
    };
    for (const auto& [n, text] : cases) EXPECT_EQ(FormatByteSize(n), text) << n;
}

// The second "Product Type" entry ("later") must be ignored. `&amp;` and `&apos;` must be decoded.
// The date 2020-09-13T12:26:40Z is Unix time 1600000000.
TEST(InfoPlist, TextSearchTakesTheFirstOccurrenceOfEachKey) {
    const std::string xml =
        "<plist><dict><key>Device Name</key><string>Anna &amp; Bo&apos;s iPhone</string>"
        "<key>Last Backup Date</key><date>2020-09-13T12:26:40Z</date>"
        "<key>Product Type</key><string>iPhone10,3</string>"
        "<key>Product Version</key><string>14.3</string>"
        "<key>Product Type</key><string>later</string></dict></plist>";
    const InfoValues v = ParseInfoPlist(xml);
    EXPECT_EQ(v.deviceName, "Anna & Bo's iPhone");
    EXPECT_EQ(v.lastBackup, 1600000000);
    EXPECT_EQ(v.productType, "iPhone10,3");
    EXPECT_EQ(v.systemVersion, "14.3");

    // The text ends at the first zero byte; missing keys stay empty.
    const InfoValues cut = ParseInfoPlist(
        std::string("<key>Device Name</key><string>A</string>") + '\0' + "<key>Product Type</key><string>B</string>");
    EXPECT_EQ(cut.deviceName, "A");
    EXPECT_EQ(cut.productType, "");
    EXPECT_EQ(cut.lastBackup, 0);
}

// The same keys, but as a binary property list produced by the demo writer. The test checks that
// text search is not the only reader.
TEST(InfoPlist, BinaryListsAreDecoded) {
    PlistValue top = PlistValue::makeDict();
    top.set("Device Name", PlistValue::makeString("张三的 iPhone"))
        .set("Last Backup Date", PlistValue::makeDateUnix(1600000000))
        .set("Product Type", PlistValue::makeString("iPhone11,8"))
        .set("Product Version", PlistValue::makeString("16.1"));
    const InfoValues v = ParseInfoPlist(quillmar::demo::writeBinaryPlist(top));
    EXPECT_EQ(v.deviceName, "张三的 iPhone");
    EXPECT_EQ(v.lastBackup, 1600000000);
    EXPECT_EQ(v.productType, "iPhone11,8");
    EXPECT_EQ(v.systemVersion, "16.1");
    // A damaged binary list gives empty values, not a crash.
    EXPECT_EQ(ParseInfoPlist("bplist00garbage").deviceName, "");
}

// A whole quoted type must match. "iPhone1" is a prefix of "iPhone1,1" yet finds nothing, and an
// empty table gives an empty model.
TEST(DeviceModel, LooksUpTheQuotedProductType) {
    EXPECT_EQ(LookUpDeviceModel(kDevconf, "iPhone10,3"), "iPhone X");
    EXPECT_EQ(LookUpDeviceModel(kDevconf, "iPhone1,1"), "iPhone");
    EXPECT_EQ(LookUpDeviceModel(kDevconf, "iPhone1"), "") << "a prefix of another type is no match";
    EXPECT_EQ(LookUpDeviceModel(kDevconf, "iPad8,1"), "");
    EXPECT_EQ(LookUpDeviceModel("", "iPhone10,3"), "");
}

// A backup counts as a row only if its Info.plist reads. The model falls back to the raw product
// type when the table lacks it.
TEST(BackupRow, ReadsAFixtureBackup) {
    TempDir dir;
    BackupBuilder(dir / "full").setInfo("Anna's iPhone", "iPhone10,3", "14.3", 1600000000).write();
    const auto e = ReadBackupEntry(dir / "full", kDevconf);
    ASSERT_TRUE(e);
    EXPECT_EQ(e->deviceName, "Anna's iPhone");
    EXPECT_EQ(e->dateText, LocalText(1600000000));
    EXPECT_EQ(e->systemVersion, "14.3");
    EXPECT_EQ(e->deviceModel, "iPhone X");

    // Unknown type: the model is the type itself. No type: the model stays empty.
    BackupBuilder(dir / "unknown").setInfo("P", "iPhone99,9", "17.0", 1600000000).write();
    EXPECT_EQ(ReadBackupEntry(dir / "unknown", kDevconf)->deviceModel, "iPhone99,9");
    WriteFile(dir / "notype" / "Info.plist", "<key>Device Name</key><string>N</string>");
    const auto noType = ReadBackupEntry(dir / "notype", kDevconf);
    ASSERT_TRUE(noType);
    EXPECT_EQ(noType->deviceModel, "");
    EXPECT_EQ(noType->dateText, "");

    // Left out: no folder, no Info.plist, an empty one, one that starts with a zero byte.
    BackupBuilder(dir / "noinfo").omitInfo().write();
    WriteFile(dir / "empty" / "Info.plist", "");
    WriteFile(dir / "zero" / "Info.plist", std::string("\0abc", 4));
    fs::create_directories(dir / "infofolder" / "Info.plist");  // unreadable as a file
    WriteFile(dir / "huge" / "Info.plist", "<key>Device Name</key><string>H</string>");
    // The size of 64 MiB comes from resizing, not writing, so the file holds almost no real data.
    // A file this large must still be rejected.
    fs::resize_file(dir / "huge" / "Info.plist", 64u << 20);  // sparse: no real 64 MiB written
    for (const char* name : {"absent", "noinfo", "empty", "zero", "infofolder", "huge"}) EXPECT_FALSE(ReadBackupEntry(dir / name, kDevconf)) << name;
}

// The superuser ignores permission bits, so the unreadable file would still read and the test
// would prove nothing.
TEST(BackupRow, UnreadableBackupIsLeftOutOfTheList) {
#if defined(__unix__)
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
#endif
    TempDir dir;
    BackupBuilder(dir / "root" / "a").setInfo("A", "iPhone10,3", "14.3", 1600000000).write();
    BackupBuilder(dir / "root" / "b").setInfo("B", "iPhone10,3", "14.3", 1600000000).write();
    // Only b's Info.plist loses its rights. The listing must skip that backup rather than fail or
    // stop.
    fs::permissions(dir / "root" / "b" / "Info.plist", fs::perms::none);
    const auto rows = ListBackups({dir / "root"}, kDevconf);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].deviceName, "A");
}

// The folder set by the user equals the program's own "backup" folder here, so it is listed once.
// That leaves two roots, not three.
TEST(BackupList, RootsAreScannedOnceInOrder) {
    TempDir dir;
    const fs::path program = dir / "prog";
    // The backup folder and the program's own "backup" folder are the same text.
    auto roots = BackupRoots(program / "backup", program, dir / "appdata");
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0], program / "backup");
    EXPECT_EQ(roots[1], dir / "appdata" / "Apple Computer" / "MobileSync" / "Backup");
    EXPECT_TRUE(fs::is_directory(roots[1])) << "the application-data root is created";
    roots = BackupRoots({}, program, dir / "appdata");
    EXPECT_EQ(roots.size(), 2u) << "no backup folder set";

    BackupBuilder(program / "backup" / "b2").setInfo("Second", "iPhone10,3", "14.3", 1600000000).write();
    BackupBuilder(program / "backup" / "b1").setInfo("First", "iPhone10,3", "14.3", 1600000000).write();
    BackupBuilder(roots[1] / "c").setInfo("Third", "iPhone10,3", "14.3", 1600000000).write();
    WriteFile(program / "backup" / "stray.txt", "not a folder");
    // Within a root, rows follow folder names: b1 ("First") comes before b2 ("Second"). Then the
    // next root follows, and the stray file is skipped.
    const auto rows = ListBackups(BackupRoots(program / "backup", program, dir / "appdata"), kDevconf);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].deviceName, "First");
    EXPECT_EQ(rows[1].deviceName, "Second");
    EXPECT_EQ(rows[2].deviceName, "Third");
    EXPECT_TRUE(ScanBackupRoot(dir / "missing").empty());
}

// A folder is accepted if it holds a backup or WeChat marker itself, or if one of its direct
// subfolders does.
TEST(ProbeFolder, AcceptsMarkersHereOrOneLevelDown) {
    TempDir dir;
    WriteFile(dir / "direct" / "Manifest.mbdb", "mbdb");
    WriteFile(dir / "wechat" / "DB" / "WCDB_Contact.sqlite", "x");
    WriteFile(dir / "parent" / "b" / "Manifest.db", "x");
    WriteFile(dir / "parent" / "a" / "mmsetting.archive", "x");
    WriteFile(dir / "parent" / "0_plain" / "readme.txt", "x");
    WriteFile(dir / "deep" / "x" / "y" / "Manifest.db", "x");
    fs::create_directories(dir / "emptydir");

    // For "parent", "a" wins over "b" because it sorts first, and "0_plain" holds no marker.
    // "deep" is rejected because its marker sits two levels down.
    const std::pair<const char*, std::optional<fs::path>> cases[] = {
        {"direct", dir / "direct"},
        {"wechat", dir / "wechat"},
        {"parent", dir / "parent" / "a"},  // the first subfolder by name that holds a marker
        {"deep", std::nullopt},            // two levels down is too deep
        {"emptydir", std::nullopt},
        {"absent", std::nullopt},
    };
    for (const auto& [name, expected] : cases) EXPECT_EQ(ProbeBackupFolder(dir / name), expected) << name;
    EXPECT_EQ(ProbeBackupFolder(fs::path()), std::nullopt);
}

// Free space is compared in whole mebibytes. 10 MiB + 5 and 10 MiB + 900 both count as 10, so the
// tie goes to the earlier /a. "IphoneBackups" is appended to the winning root.
TEST(DefaultFolder, MostFreeMebibytesWinsEarlierOnATie) {
    const uint64_t mib = 1ull << 20;
    EXPECT_EQ(ChooseDefaultBackupFolder({{"/a", 10 * mib + 5}, {"/b", 10 * mib + 900}, {"/c", 9 * mib}}),
              fs::path("/a/IphoneBackups"));
    EXPECT_EQ(ChooseDefaultBackupFolder({{"/a", 10 * mib}, {"/b", 11 * mib}}), fs::path("/b/IphoneBackups"));
    EXPECT_EQ(ChooseDefaultBackupFolder({}), fs::path());
    // Every offered volume is one the user may write to.
    for (const VolumeSpace& v : ListVolumes()) EXPECT_TRUE(fs::is_directory(v.root)) << v.root;
}

// Points QUILLMAR_HOME and HOME at a temp folder so stored settings never touch the real user's
// files. `home` exists before SetUp runs.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("QUILLMAR_HOME", (home / "qh").c_str(), 1);
        setenv("HOME", home.path().c_str(), 1);
    }
    TempDir home;
};

// On a first start, `changed` stays false even though a default is chosen and stored. Only
// replacing a configured folder sets it.
TEST_F(SettingsTest, BackupFolderIsSettledAtStart) {
    // Nothing configured: the default is chosen and stored.
    BackupFolderState st = SettleBackupFolder(home / "prog");
    EXPECT_FALSE(st.changed);
    ASSERT_FALSE(st.folder.empty());
    EXPECT_EQ(st.folder.filename(), "IphoneBackups");
    EXPECT_EQ(GetBackupPath(), st.folder);

    // A configured folder that can be created is kept (and made).
    SetBackupPath(home / "mine" / "deep");
    st = SettleBackupFolder(home / "prog");
    EXPECT_EQ(st.folder, home / "mine" / "deep");
    EXPECT_TRUE(fs::is_directory(st.folder));

    // One that cannot be created is replaced, and the old text is kept for the notice.
    WriteFile(home / "afile", "x");
    SetBackupPath(home / "afile" / "sub");
    st = SettleBackupFolder(home / "prog");
    EXPECT_TRUE(st.changed);
    EXPECT_EQ(st.previous, home / "afile" / "sub");
    EXPECT_NE(st.folder, st.previous);
    EXPECT_EQ(GetBackupPath(), st.folder);
}

// Creating a folder that already exists counts as success, while an empty path or a path under a
// file counts as failure.
TEST(Folders, CreateTreeAndMeasureSize) {
    TempDir dir;
    EXPECT_TRUE(CreateDirectoryTree(dir / "a" / "b" / "c"));
    EXPECT_TRUE(CreateDirectoryTree(dir / "a" / "b" / "c")) << "an existing folder is no failure";
    WriteFile(dir / "f", "x");
    EXPECT_FALSE(CreateDirectoryTree(dir / "f" / "g"));
    EXPECT_FALSE(CreateDirectoryTree(fs::path()));

    WriteFile(dir / "a" / "one", std::string(1000, 'x'));
    WriteFile(dir / "a" / "b" / "two", std::string(25, 'y'));
    // The symbolic link to "one" adds nothing: 1000 + 25 = 1025. So links are neither followed nor
    // counted.
    fs::create_symlink(dir / "a" / "one", dir / "a" / "link");
    EXPECT_EQ(MeasureFolderSize(dir / "a"), 1025u);
    EXPECT_EQ(MeasureFolderSize(dir / "missing"), 0u);
    // A stop callback that always returns true ends the walk before any file is counted, so the
    // result is 0.
    EXPECT_EQ(MeasureFolderSize(dir / "a", [] { return true; }), 0u) << "a stop request ends the walk";
}

}  // namespace
