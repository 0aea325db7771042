// The copy-out of the file categories: per-day folders, names from the phone that must
// not escape the folder, nothing overwritten, times kept, failures reported.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#if defined(__linux__)
#include <sys/resource.h>
#endif

#include "export/FileCopy.h"
#include "records/MediaRecords.h"
#include "records/TextConv.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class FileCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // A random suffix gives each test its own folder under the system temp directory, so runs
        // do not see each other's files.
        root = fs::temp_directory_path() / ("quillmar-filecopy-" + std::to_string(rd()));
        fs::create_directories(root / "backup");
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(root, ec);
    }
    // A file of the backup named `name` on the phone.
    DBITEM_Attachment* file(DBITEM_AttachmentFriend& day, const std::wstring& name, const std::string& bytes,
                            int64_t mtime = 1600000000) {
        // Backup files are named by their index, so each one gets a fresh path.
        const fs::path disk = root / "backup" / std::to_string(files.size());
        // Empty bytes create no file on disk, which models a record whose file is missing from the
        // backup.
        if (!bytes.empty()) std::ofstream(disk, std::ios::binary) << bytes;
        auto f = std::make_unique<DBITEM_Attachment>();
        f->diskPath = utf8ToWide(disk.string());
        f->fileName = name;
        f->lastModified = mtime;
        // The day group holds a raw pointer, while the fixture's list owns the item. The group is
        // therefore usable only while the fixture lives.
        day.members.push_back(f.get());
        files.push_back(std::move(f));
        return static_cast<DBITEM_Attachment*>(day.members.back());
    }
    FileCopyOutcome copy(const ItemList& days, RecordFilter filter = nullptr) {
        // Each call prepares a new job at the same root, device and date, so repeated copies land
        // in the same folder and must avoid what is already there.
        ExportJob job(CategoryId::MessageAnnex);
        EXPECT_TRUE(job.Prepare(root / "out", L"Phone", "2024-05-06"));
        folder = job.outputFolder();
        return CopyDayGroupFiles(job, days, filter);
    }
    fs::path root, folder;
    std::vector<std::unique_ptr<BaseItem>> files;
};

TEST(SafeFileName, NamesFromThePhoneStayOneComponent) {
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"IMG_0001.HEIC", L"IMG_0001.HEIC"},
        {L"../../etc/passwd", L".._.._etc_passwd"},
        {L"..", L"file"},
        {L".", L"file"},
        {L"", L"file"},
        {L"a\\b:c*?.jpg", L"a_b_c__.jpg"},
        {L"name. . ", L"name"},
        {L"照片 1.jpg", L"照片 1.jpg"},
        {L"tab\there\n.png", L"tab_here_.png"},
    };
    // Separators, colons, asterisks, question marks and control characters become underscores.
    // Trailing dots and spaces are dropped, and names that are empty, "." or ".." become "file".
    for (const auto& c : cases) EXPECT_EQ(SafeFileName(c.in), c.out) << wideToUtf8(c.in);
    // 300 characters of three UTF-8 bytes each give 900 bytes plus ".jpg". The result must fit in
    // 200 bytes and still end in the extension.
    const std::wstring longName = std::wstring(300, L'界') + L".jpg";
    const std::wstring cut = SafeFileName(longName);
    EXPECT_LE(wideToUtf8(cut).size(), 200u);
    EXPECT_TRUE(cut.ends_with(L".jpg"));
}

TEST_F(FileCopyTest, DayFoldersCountersTimesAndFailures) {
    DBITEM_AttachmentFriend jan2, unknown, hostile;
    jan2.GroupName = L"2021-01-02";
    hostile.GroupName = L"../..";
    file(jan2, L"IMG_1.JPG", "one", 1500000000);
    file(jan2, L"IMG_1.JPG", "two");                // same name, same day
    file(jan2, L"gone.jpg", "");                     // listed, not in the backup
    file(jan2, L"../../escape.jpg", "esc");
    file(unknown, L"nodate.png", "nd");              // no day: the output folder itself
    file(hostile, L"IMG_2.JPG", "h");
    // The copy count is 5: four files of jan2 minus the missing one, plus one from the group with
    // no day and one from the hostile group. The missing file is the only error.
    const FileCopyOutcome out = copy({&jan2, &unknown, &hostile});

    EXPECT_EQ(out.copied, 5u);
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_NE(out.errors[0].find("not in the backup"), std::string::npos);
    EXPECT_EQ(slurp(folder / "2021-01-02" / "IMG_1.JPG"), "one");
    // A second file of the same name on the same day gets the counter " (1)" before the extension.
    EXPECT_EQ(slurp(folder / "2021-01-02" / "IMG_1 (1).JPG"), "two");
    EXPECT_EQ(slurp(folder / "2021-01-02" / ".._.._escape.jpg"), "esc");
    EXPECT_EQ(slurp(folder / "nodate.png"), "nd");
    // The group name "../.." is not used as a folder, so its file lands directly in the output
    // folder.
    EXPECT_EQ(slurp(folder / "IMG_2.JPG"), "h");  // the hostile day name is no folder
    // Everything stayed below the output folder.
    size_t inside = 0;
    for (const auto& e : fs::recursive_directory_iterator(root / "out")) inside += e.is_regular_file();
    // Exactly the five copies are regular files below the output root; nothing was written outside
    // it.
    EXPECT_EQ(inside, 5u);
    EXPECT_FALSE(fs::exists(root / "escape.jpg"));
    // The phone's modification time.
    const auto mtime = fs::last_write_time(folder / "2021-01-02" / "IMG_1.JPG");
    const auto sys = std::chrono::file_clock::to_sys(mtime);
    // The copy carries the record's lastModified time, 1500000000 seconds since the epoch.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count(), 1500000000);

    // A second export leaves the first copies untouched and adds counters.
    std::ofstream(folder / "2021-01-02" / "IMG_1.JPG", std::ios::binary) << "edited by the user";
    const FileCopyOutcome again = copy({&jan2});
    // Three files of jan2 are present, so three new copies are made. The user's edit is kept, and
    // the original content comes back under the next free counter, " (2)", because " (1)" is
    // already taken.
    EXPECT_EQ(again.copied, 3u);
    EXPECT_EQ(slurp(folder / "2021-01-02" / "IMG_1.JPG"), "edited by the user");
    EXPECT_EQ(slurp(folder / "2021-01-02" / "IMG_1 (2).JPG"), "one");
}

TEST_F(FileCopyTest, OnlyWhatTheFilterKeeps) {
    DBITEM_AttachmentFriend day;
    day.GroupName = L"2021-01-02";
    file(day, L"live.jpg", "l");
    file(day, L"restored.jpg", "r")->deleted = 1;
    // The filter keeps only deleted records, so only restored.jpg is copied.
    const FileCopyOutcome out = copy({&day}, [](const BaseItem& r) { return r.deleted != 0; });
    EXPECT_EQ(out.copied, 1u);
    EXPECT_TRUE(fs::exists(folder / "2021-01-02" / "restored.jpg"));
    EXPECT_FALSE(fs::exists(folder / "2021-01-02" / "live.jpg"));
}

// A link planted where a copy would go is not followed: the copy takes a counter.
TEST_F(FileCopyTest, ExistingLinkIsNotWrittenThrough) {
    DBITEM_AttachmentFriend day;
    day.GroupName = L"d";
    file(day, L"a.jpg", "new");
    ExportJob job(CategoryId::MessageAnnex);
    ASSERT_TRUE(job.Prepare(root / "out", L"Phone", "2024-05-06"));
    fs::create_directories(job.outputFolder() / "d");
    std::ofstream(root / "victim", std::ios::binary) << "keep";
    // The link is placed exactly where a.jpg would be copied. The victim keeps its content, and
    // the copy is written as "a (1).jpg".
    fs::create_symlink(root / "victim", job.outputFolder() / "d" / "a.jpg");
    const FileCopyOutcome out = CopyDayGroupFiles(job, {&day}, nullptr);
    EXPECT_EQ(out.copied, 1u);
    EXPECT_EQ(slurp(root / "victim"), "keep");
    EXPECT_EQ(slurp(job.outputFolder() / "d" / "a (1).jpg"), "new");
}

#if defined(__linux__)
// A copy cut short (here by the file-size limit, as by a full disk) is reported, leaves
// no truncated file behind, and the other files still go out whole.
TEST_F(FileCopyTest, CopyCutShortLeavesNothingAndTheRestGoesOn) {
    std::mt19937 rng(3);
    std::string big(256 * 1024, '\0'), small(3000, '\0');
    for (auto& c : big) c = static_cast<char>(rng());
    for (auto& c : small) c = static_cast<char>(rng());
    DBITEM_AttachmentFriend day;
    day.GroupName = L"2021-01-02";
    file(day, L"big.mov", big);
    file(day, L"small.jpg", small);

    // The current limit is saved so it can be restored right after the copy, before any assertion
    // can end the test early.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
    // process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    // A 64 KiB limit stops the 256 KiB file partway through, while the 3000-byte file fits.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const FileCopyOutcome out = copy({&day});
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    // The small file is copied, and the single error names big.mov. No partial big.mov is left at
    // its name.
    EXPECT_EQ(out.copied, 1u);
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_NE(out.errors[0].find("big.mov"), std::string::npos) << out.errors[0];
    EXPECT_FALSE(fs::exists(folder / "2021-01-02" / "big.mov"));
    EXPECT_TRUE(slurp(folder / "2021-01-02" / "small.jpg") == small);

    // Without the limit the same file goes out whole.
    const FileCopyOutcome again = copy({&day});
    EXPECT_TRUE(again.errors.empty());
    const std::string copied = slurp(folder / "2021-01-02" / "big.mov");
    EXPECT_EQ(copied.size(), big.size());
    EXPECT_TRUE(copied == big);
}
#endif

}  // namespace
