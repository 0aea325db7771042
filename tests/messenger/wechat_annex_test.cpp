// WeChat's files: one list per account folder (the backup's file list restricted to it),
// files sorted into kinds by extension and grouped by day, voice notes listed and
// exported as their WAV once the voice queue has converted them.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "apple/AttachmentDB.h"
#include "backup/FileListDB.h"
#include "messenger/VoiceConverter.h"
#include "messenger/WxAnnex.h"
#include "messenger/WxFixture.h"
#include "records/MediaRecords.h"
#include "records/TextConv.h"

using namespace quillmar::demo;
using quillmar::testsupport::kWxT0;

namespace {

// Seconds in one day; the second account's picture lies three days after its PDF so the two land
// in separate day groups.
constexpr std::int64_t kDay = 86400;

// Each test gets its own scratch folder holding the language texts under "lang"; listings cache
// into "cache" below it, and TearDown removes the whole folder.
class WxAnnexTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // The random number in the name keeps runs that share a temp directory from sharing a
        // folder.
        dir = std::filesystem::temp_directory_path() / ("quillmar-wxannex-" + std::to_string(rd()));
        std::filesystem::create_directories(dir);
        quillmar::testsupport::loadWxLanguage(dir / "lang");
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::filesystem::remove_all(dir, ec);
    }
    // The files of the backup's WeChat accounts, listed by the backup's file list.
    std::unique_ptr<CWxAnnexFiles> list() { return list(index); }
    std::unique_ptr<CWxAnnexFiles> list(CFileListDB& backup) {
        // The factory captures `backup` by reference, so the returned list must not outlive the
        // file list passed in; it yields one attachment database per account folder.
        auto files = std::make_unique<CWxAnnexFiles>(
            backup,
            [&backup](const std::string& folder) {
                return std::make_unique<CAttachmentDB>(&backup, CategoryId::WxAnnex, folder);
            },
            (dir / "cache").string());
        // An EXPECT rather than an ASSERT, so the list is still returned when opening fails.
        EXPECT_EQ(files->Open("", 0), 1);
        return files;
    }
    // File name -> kind of every file an account lists, and its day groups.
    static std::map<std::wstring, int32_t> kinds(const quillmar::extract::Extractor& files) {
        std::map<std::wstring, int32_t> out;
        for (const BaseItem* day : files.records())
            for (const BaseItem* m : static_cast<const FriendItem*>(day)->members)
                out[static_cast<const DBITEM_Attachment*>(m)->fileName] = static_cast<const DBITEM_Attachment*>(m)->fileKind;
        return out;
    }
    // Searches the day groups in order and returns the first file of that name, or nullptr.
    static const DBITEM_Attachment* named(const quillmar::extract::Extractor& files, const std::wstring& name) {
        for (const BaseItem* day : files.records())
            for (const BaseItem* m : static_cast<const FriendItem*>(day)->members)
                if (static_cast<const DBITEM_Attachment*>(m)->fileName == name) return static_cast<const DBITEM_Attachment*>(m);
        return nullptr;
    }
    std::filesystem::path dir;
    CFileListDB index;
};

TEST_F(WxAnnexTest, EachAccountListsTheFilesOfItsOwnFolderByKindAndDay) {
    WeChatAccountMaker story(dir / "story", "wxid_owner");
    quillmar::testsupport::writeStoryAccount(story);
    WeChatAccountMaker second(dir / "second", "wxid_second");
    second.writeSettings("第二个账号");
    const std::string peer = WeChatAccountMaker::md5("wxid_peer");
    // The second account's files: a PDF at kWxT0, then a picture and its upper-case thumbnail
    // three days later, giving two days.
    second.addMediaFile("OpenData/" + peer + "/1.pdf", "%PDF-1.4", kWxT0);
    second.addMediaFile("Img/" + peer + "/2.pic", "jpeg", kWxT0 + 3 * kDay);
    second.addMediaFile("Img/" + peer + "/2.PIC_THUM", "jpeg", kWxT0 + 3 * kDay);
    second.close();
    // The same expectations must hold whether the backup keeps a manifest database or is a plain
    // folder of copies.
    for (const Layout layout : {Layout::ManifestDb, Layout::Loose}) {
        SCOPED_TRACE(static_cast<unsigned>(layout));
        const std::filesystem::path folder = dir / ("backup" + std::to_string(static_cast<unsigned>(layout)));
        BackupBuilder b(folder, layout);
        story.addToBackup(b);
        second.addToBackup(b);
        // WeChat's own files outside every account folder belong to no account.
        b.addFile(kWeChatDomain, "Documents/MMResourceMgr/emoticon.png", "png");
        b.write();
        CFileListDB backup;
        ASSERT_TRUE(backup.Open(folder.string()));

        const auto files = list(backup);
        ASSERT_EQ(files->accounts.size(), 2u);
        // The accounts' order is not relied on; the owner is found by its folder name.
        const bool ownerFirst = files->accounts[0].folder == WeChatAccountMaker::md5("wxid_owner");
        const CWxAnnexFiles::AccountFiles& owner = files->accounts[ownerFirst ? 0 : 1];
        const CWxAnnexFiles::AccountFiles& other = files->accounts[ownerFirst ? 1 : 0];
        EXPECT_EQ(other.folder, WeChatAccountMaker::md5("wxid_second"));

        // Media of the story's conversations; its databases and session files are no kind.
        EXPECT_EQ(kinds(*owner.files), (std::map<std::wstring, int32_t>{{L"3.pic_thum", kAttachmentPicture},
                                                                       {L"3.pic_hd", kAttachmentPicture},
                                                                       {L"4.aud", kAttachmentVoice},
                                                                       {L"9.mov", kAttachmentVideo},
                                                                       {L"11.pic_thum", kAttachmentPicture}}));
        // The upper-case PIC_THUM extension still counts as a picture; the PDF falls into the
        // other kind.
        EXPECT_EQ(kinds(*other.files), (std::map<std::wstring, int32_t>{{L"1.pdf", kAttachmentOther},
                                                                       {L"2.pic", kAttachmentPicture},
                                                                       {L"2.PIC_THUM", kAttachmentPicture}}));
        // The category's records: every account's days.
        EXPECT_EQ(files->records().size(), owner.files->records().size() + other.files->records().size());
        // Days by the time the index gives the files, newest first (a folder of copies
        // has only the copies' own times).
        if (layout == Layout::Loose) continue;
        const ItemList& days = other.files->records();
        // Newest first: days[0] is kWxT0 + 3 days with the two pictures, days[1] holds the PDF
        // alone.
        ASSERT_EQ(days.size(), 2u);
        EXPECT_EQ(static_cast<const FriendItem*>(days[0])->members.size(), 2u);
        EXPECT_EQ(static_cast<const DBITEM_Attachment*>(static_cast<const FriendItem*>(days[1])->members[0])->fileName,
                  L"1.pdf");
    }
}

TEST_F(WxAnnexTest, VoiceNotesAreListedAndExportedAsTheirWavOnceConverted) {
    WeChatAccountMaker a(dir / "account", "wxid_talker");
    a.writeSettings("说话的人");
    std::ifstream silk(std::filesystem::path(QUILLMAR_SOURCE_DIR) / "tests/silk/data/zh8k.silk", std::ios::binary);
    const std::string peer = WeChatAccountMaker::md5("wxid_peer");
    a.addMediaFile("Audio/" + peer + "/1.aud", std::string(std::istreambuf_iterator<char>(silk), {}), kWxT0);
    // Bytes with no SILK data, so this note cannot convert and must keep its name.
    a.addMediaFile("Audio/" + peer + "/2.aud", "no voice in here", kWxT0);
    a.close();
    BackupBuilder b(dir / "backup");
    a.addToBackup(b);
    b.write();
    ASSERT_TRUE(index.Open((dir / "backup").string()));
    const std::string cache = (dir / "cache").string();

    // Clears notes queued by earlier tests so the drain below converts only this account's.
    quillmar::messenger::WxVoiceQueue::instance().clearQueues();
    const auto first = list();
    ASSERT_EQ(first->accounts.size(), 1u);
    // The first listing runs before any conversion, so the note shows under its .aud name.
    const DBITEM_Attachment* queued = named(*first, L"1.aud");
    ASSERT_NE(queued, nullptr) << "not converted yet: listed as it lies";
    EXPECT_EQ(queued->fileKind, kAttachmentVoice);
    // Runs the queued conversions, which write the WAV into the cache folder.
    quillmar::messenger::WxVoiceQueue::instance().drain();

    // The export takes the WAV made since the listing, under the note's name as WAV.
    RecordStore substitutes;
    // Converted notes get substitute records kept in `substitutes`; every other record goes out as
    // the same pointer.
    const ItemList exported = quillmar::messenger::convertedVoiceDays(first->records(), substitutes, cache);
    ASSERT_EQ(exported.size(), 1u);
    std::map<std::wstring, const DBITEM_Attachment*> out;
    for (const BaseItem* m : static_cast<const FriendItem*>(exported[0])->members)
        out[static_cast<const DBITEM_Attachment*>(m)->fileName] = static_cast<const DBITEM_Attachment*>(m);
    ASSERT_EQ(out.count(L"1.wav"), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(wideToUtf8(out[L"1.wav"]->diskPath)));
    // rfind with position 0 tests for a prefix: the WAV must lie inside the cache folder.
    EXPECT_EQ(out[L"1.wav"]->diskPath.rfind(utf8ToWide(cache), 0), 0u);
    EXPECT_EQ(out[L"2.aud"], named(*first, L"2.aud")) << "a note that does not convert goes out as it lies";
    EXPECT_EQ(queued->fileName, L"1.aud") << "the listed record itself is not changed by the export";

    // A later listing finds the WAV at once.
    const auto second = list();
    const DBITEM_Attachment* converted = named(*second, L"1.wav");
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->diskPath, out[L"1.wav"]->diskPath);
    // The WAV record still points back at the phone's file: the relative path keeps the original
    // "1.aud" name.
    EXPECT_EQ(converted->relativePath.substr(converted->relativePath.size() - 5), L"1.aud");
    EXPECT_NE(named(*second, L"2.aud"), nullptr);
}

}  // namespace
