// Attachment categories: kinds by extension, day groups under the roots, the counters,
// the app's domain (and WeChat's account folder), and a folder without index.
#include <gtest/gtest.h>

#include "apple/AttachmentDB.h"
#include "apple/LangFixture.h"
#include "backup/FileListDB.h"
#include "demo/BackupBuilder.h"
#include "extract/BackupDatabase.h"
#include "records/TextConv.h"

using namespace quillmar::demo;
using quillmar::testsupport::ScratchTest;

namespace {

constexpr int64_t kJan2 = 1609545600;  // 2021-01-02 00:00:00 UTC

std::vector<std::wstring> names(const ItemList& list) {
    std::vector<std::wstring> out;
    for (const BaseItem* r : list) out.push_back(r->title());
    return out;
}

// Setting TZ to UTC and then calling tzset fixes the day groups on any host: kJan2 + 86400 + 60
// always lands on 2021-01-03.
class AttachmentsTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
    }
    // Writes the builder's files before the index opens them, and keeps the index as a member so
    // later CAttachmentDB objects in the same test can load from it; both Open and load are
    // expected to return 1.
    std::unique_ptr<CAttachmentDB> load(BackupBuilder& b, CategoryId category, std::string account = {}) {
        b.write();
        index = std::make_unique<CFileListDB>();
        EXPECT_EQ(index->Open(b.folder().string()), 1);
        auto db = std::make_unique<CAttachmentDB>(index.get(), category, std::move(account));
        EXPECT_EQ(db->load(quillmar::extract::BackupDatabase{}, {}), 1);
        return db;
    }
    std::unique_ptr<CFileListDB> index;
};

// The cases expect extensions matched regardless of case, only the last extension to count
// (photo.jpg.tmp is other), a dot in a folder name to be ignored, and zip to give 0 while pdf
// gives other.
TEST_F(AttachmentsTest, KindsByExtension) {
    const struct {
        const wchar_t* path;
        int32_t kind;
    } cases[] = {
        {L"Library/SMS/Attachments/IMG_1.JPG", kAttachmentPicture},
        {L"x/IMG_2.heic", kAttachmentPicture},
        {L"x/photo.jpg.tmp", kAttachmentOther},
        {L"x/notes", 0},
        {L"x.dir/notes", 0},
        {L"x/clip.MOV", kAttachmentVideo},
        {L"x/screen.m4v", kAttachmentVideo},
        {L"x/Audio Message.caf", kAttachmentVoice},
        {L"x/voice.aud", kAttachmentVoice},
        {L"x/doc.pdf", kAttachmentOther},
        {L"x/archive.zip", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CAttachmentDB::kindOf(c.path), c.kind) << wideToUtf8(c.path);
}

TEST_F(AttachmentsTest, DaysRootsAndCounters) {
    BackupBuilder b(dir / "backup");
    // Jan 3: a video first, then a picture of the same day; Jan 2: a png and a jpeg.
    b.addFile("MediaDomain", "Library/SMS/Attachments/01/clip.mov", "v", kJan2 + 86400 + 60);
    b.addFile("MediaDomain", "Library/SMS/Attachments/02/IMG_1.JPG", "p", kJan2 + 86400 + 120);
    b.addFile("MediaDomain", "Library/SMS/Attachments/03/shot.png", "png", kJan2 + 60);
    b.addFile("MediaDomain", "Library/SMS/Attachments/04/IMG_2.jpeg", "p2", kJan2 + 120);
    // The file without an extension and the HomeDomain file are left out, so four files are
    // counted below.
    b.addFile("MediaDomain", "Library/SMS/Attachments/05/readme", "no dot", kJan2);
    b.addFile("HomeDomain", "Library/SMS/elsewhere.jpg", "other domain", kJan2);
    const auto db = load(b, CategoryId::MessageAnnex);

    // Day groups run newest day first.
    EXPECT_EQ(names(db->records()), (std::vector<std::wstring>{L"2021-01-03", L"2021-01-02"}));
    EXPECT_EQ(names(db->root(kAttachmentVideo)->members), (std::vector<std::wstring>{L"2021-01-03"}));
    EXPECT_EQ(names(db->root(kAttachmentPicture)->members), (std::vector<std::wstring>{L"2021-01-03", L"2021-01-02"}));
    EXPECT_TRUE(db->root(kAttachmentVoice)->members.empty());

    // Root 0 gathers every kind; its counters cover the four files, one of them the png.
    const auto& all = *db->root(0);
    EXPECT_EQ(all.fileCount, 4);
    EXPECT_EQ(all.subCounts[0], 4);
    EXPECT_EQ(all.subCounts[kPngSubKind], 1);
    EXPECT_EQ(all.subCounts[1], 3);
    // Index 1 is Jan 2 because the groups run newest first.
    const auto& jan2 = *static_cast<const DBITEM_AttachmentFriend*>(db->records()[1]);
    EXPECT_EQ(jan2.subCounts[kPngSubKind], 1);  // the png counts apart,
    EXPECT_EQ(jan2.subCounts[0], 1);             // not in the general count
    // Both of the day's files are pictures, so its all-kinds list and its picture list each hold
    // two.
    EXPECT_EQ(jan2.kindLists[0].size(), 2u);
    EXPECT_EQ(jan2.kindLists[kAttachmentPicture].size(), 2u);
    EXPECT_EQ(db->root(kAttachmentPicture)->fileCount, 3);
    EXPECT_EQ(db->root(kAttachmentVideo)->fileCount, 1);

    // The day's first member is shot.png, stamped kJan2 + 60, ahead of IMG_2.jpeg at kJan2 + 120;
    // its size 3 is the length of its content "png".
    const auto& file = *static_cast<const DBITEM_Attachment*>(jan2.members[0]);
    EXPECT_EQ(file.fileName, L"shot.png");
    EXPECT_EQ(file.subKind, kPngSubKind);
    EXPECT_EQ(file.size, 3u);
    EXPECT_EQ(file.Day, L"2021-01-02");
}

// Each app's domain; WeChat's files only below the account's folder.
TEST_F(AttachmentsTest, DomainsAndAccountFolder) {
    // Only the folder named by the account passed to the constructor is read, so y.pic under
    // ffffeeee is not counted; the .opus file counts as a voice attachment.
    BackupBuilder b(dir / "backup");
    b.addFile("AppDomainGroup-group.com.apple.notes", "Accounts/LocalAccount/Media/a/photo.jpg", "n");
    b.addFile("AppDomainGroup-group.net.whatsapp.WhatsApp.shared", "Message/Media/1/a.opus", "w");
    b.addFile("AppDomain-com.tencent.xin", "Documents/0123abcd/Img/x.pic", "a");
    b.addFile("AppDomain-com.tencent.xin", "Documents/ffffeeee/Img/y.pic", "b");
    const auto notes = load(b, CategoryId::MemoAnnex);
    EXPECT_EQ(notes->root(0)->fileCount, 1);
    // All four files went into one backup, so these objects reuse the index opened by the notes
    // load.
    CAttachmentDB whatsapp(index.get(), CategoryId::WhatsAppAnnex);
    ASSERT_EQ(whatsapp.load({}, {}), 1);
    EXPECT_EQ(whatsapp.root(kAttachmentVoice)->fileCount, 1);
    CAttachmentDB wechat(index.get(), CategoryId::WxAnnex, "0123abcd");
    ASSERT_EQ(wechat.load({}, {}), 1);
    ASSERT_EQ(wechat.root(0)->fileCount, 1);
    EXPECT_EQ(static_cast<const FriendItem*>(wechat.records()[0])->members[0]->title(), L"x.pic");
}

// A folder of loose files: the app's domain folder when there is one, else the files
// below the app's own folders.
TEST_F(AttachmentsTest, LooseFolder) {
    // Without domain folders, messages find only the file under the SMS attachments path and notes
    // find nothing.
    BackupBuilder b(dir / "loose", Layout::Loose);
    b.addFile("MediaDomain", "Library/SMS/Attachments/01/IMG_1.JPG", "p");
    b.addFile("HomeDomain", "Library/Other/IMG_9.JPG", "q");
    const auto messages = load(b, CategoryId::MessageAnnex);
    EXPECT_EQ(messages->root(0)->fileCount, 1);
    CAttachmentDB notes(index.get(), CategoryId::MemoAnnex);
    ASSERT_EQ(notes.load({}, {}), 1);
    EXPECT_TRUE(notes.records().empty());

    // With domain folders at the top, any file under MediaDomain counts, even outside the SMS
    // path, while HomeDomain files do not.
    BackupBuilder byDomain(dir / "domains", Layout::Loose);
    byDomain.addFile("x", "MediaDomain/Library/Anything/IMG_3.JPG", "p");
    byDomain.addFile("x", "HomeDomain/Library/Other/IMG_9.JPG", "q");
    const auto inDomain = load(byDomain, CategoryId::MessageAnnex);
    EXPECT_EQ(inDomain->root(0)->fileCount, 1);
}

}  // namespace
