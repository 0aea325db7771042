// WeChat accounts, contacts, messages live and restored, content and media, on the story
// account of WxFixture.h in a backup; then the edge cases a part of it cannot show.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "backup/FileListDB.h"
#include "export/RowWriters.h"
#include "messenger/VoiceConverter.h"
#include "messenger/WxAccounts.h"
#include "messenger/WxLocalUser.h"
#include "records/TextConv.h"
#include "messenger/WxFixture.h"

using namespace quillmar::demo;
using namespace quillmar::messenger;
using quillmar::testsupport::kWxT0;

namespace {

std::filesystem::path scratch(const std::string& name) {
    std::random_device rd;
    auto dir = std::filesystem::temp_directory_path() / ("quillmar-wx-" + name + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    return dir;
}

const DBITEM_WxFriend* contact(const CWxLocalUser& a, const std::string& user) { return a.FindFriend(user); }

std::vector<const DBITEM_WxChat*> messages(const DBITEM_WxFriend& f) {
    std::vector<const DBITEM_WxChat*> out;
    for (const BaseItem* m : f.members) out.push_back(static_cast<const DBITEM_WxChat*>(m));
    return out;
}

const DBITEM_WxChat* withBody(const DBITEM_WxFriend& f, const std::wstring& body) {
    for (const DBITEM_WxChat* m : messages(f))
        if (m->body() == body) return m;
    return nullptr;
}

class WeChatStoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = scratch(::testing::UnitTest::GetInstance()->current_test_info()->name());
        quillmar::testsupport::loadWxLanguage(dir / "lang");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // The story account in a backup of the given layout, discovered and loaded.
    CWxLocalUser& load(Layout layout = Layout::ManifestDb, WxIndexLayout index = WxIndexLayout::PerRange) {
        WeChatAccountMaker maker(dir / "staging", "wxid_owner", index);
        quillmar::testsupport::writeStoryAccount(maker);
        BackupBuilder b(dir / "backup", layout);
        maker.addToBackup(b);
        b.write();
        EXPECT_TRUE(fileIndex.Open((dir / "backup").string()));
        EXPECT_TRUE(discoverWxAccounts(fileIndex, accounts));
        for (auto& a : accounts) static_cast<CWxLocalUser*>(a.get())->cacheFolder = (dir / "cache").string();
        loadWxAccounts(fileIndex, accounts, {});
        return *static_cast<CWxLocalUser*>(accounts.at(0).get());
    }
    std::filesystem::path dir;
    CFileListDB fileIndex;
    AccountList accounts;
};

TEST_F(WeChatStoryTest, AccountContactsAndRoomsOfTheStory) {
    CWxLocalUser& a = load();
    ASSERT_EQ(accounts.size(), 1u);  // the contact database names the archive's account again
    EXPECT_EQ(a.userName, "wxid_owner");
    EXPECT_EQ(a.md5Name, WeChatAccountMaker::md5("wxid_owner"));
    EXPECT_EQ(a.displayName, L"小明");
    EXPECT_EQ(a.settingValue4, "setting-4");
    EXPECT_EQ(a.smallHeadUrl, "http://wx.qlogo.cn/mmhead/owner/132");
    EXPECT_EQ(a.bigHeadUrl, "http://wx.qlogo.cn/mmhead/owner/0");
    EXPECT_TRUE(a.loaded);

    const DBITEM_WxFriend* alice = contact(a, "wxid_alice");
    ASSERT_NE(alice, nullptr);
    EXPECT_EQ(alice->friendKind, kWxPerson);
    EXPECT_EQ(alice->displayName, L"Alice");
    EXPECT_EQ(alice->remarkName, L"爱丽丝同学");
    EXPECT_EQ(alice->aliasName, L"alice01");
    EXPECT_EQ(alice->gender, 2);
    EXPECT_EQ(alice->region, "CN/Beijing Haidian");
    EXPECT_EQ(alice->signature, L"Hello, world");
    EXPECT_EQ(alice->smallHeadUrl, "http://wx.qlogo.cn/mmhead/alice/132");
    EXPECT_EQ(alice->bigHeadUrl, "http://wx.qlogo.cn/mmhead/alice/0");

    const DBITEM_WxFriend* room = contact(a, "12345@chatroom");
    ASSERT_NE(room, nullptr);
    EXPECT_EQ(room->friendKind, kWxChatRoom);
    ASSERT_EQ(room->roomMembers.size(), 2u);
    // An existing contact is listed as it is: the room's name for her does not rename her.
    EXPECT_EQ(room->roomMembers[0], alice);
    EXPECT_EQ(alice->displayName, L"Alice");
    EXPECT_EQ(room->roomMembers[1]->userName, "wxid_bob");
    EXPECT_EQ(room->roomMembers[1]->displayName, L"Bobby");
    EXPECT_EQ(room->roomMemberNames, (std::vector<std::wstring>{L"Alice", L"Bobby"}));

    EXPECT_EQ(contact(a, "gh_news")->friendKind, kWxOfficial);
    const DBITEM_WxFriend* carol = contact(a, "wxid_carol_deleted");
    ASSERT_NE(carol, nullptr) << "the deleted contact is carved out of the contact database";
    EXPECT_EQ(carol->deleted, 1);
    EXPECT_EQ(carol->friendKind, kWxSecondary);
    EXPECT_EQ(carol->displayName, L"Carol (deleted)");
    EXPECT_EQ(carol->region, "CN/Shanghai Pudong");
    EXPECT_EQ(std::count(a.contacts.begin(), a.contacts.end(), static_cast<const BaseItem*>(&a)), 0);
}

TEST_F(WeChatStoryTest, MessagesLiveAndRestored) {
    CWxLocalUser& a = load();
    const DBITEM_WxFriend& alice = *contact(a, "wxid_alice");
    const auto am = messages(alice);
    ASSERT_GE(am.size(), 8u);
    // Live messages in table order; the sent one is the account's.
    EXPECT_EQ(am[0]->body(), L"你好 Alice");
    EXPECT_EQ(am[0]->sender, static_cast<void*>(static_cast<DBITEM_WxFriend*>(&a)));
    EXPECT_EQ(am[1]->sender, static_cast<const void*>(&alice));
    EXPECT_EQ(am[0]->deleted, 0);
    EXPECT_TRUE(am[0]->indexed) << "the index row of a live message is matched to it";
    // Deleted from the table, still in the index: restored and marked.
    const DBITEM_WxChat* restored = withBody(alice, L"这条消息被删除了");
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->deleted, 1);
    EXPECT_EQ(restored->localId, 7);
    EXPECT_EQ(restored->time, kWxT0 + 7);
    // Deleted from the index too: carved out of its free space.
    const DBITEM_WxChat* carved = withBody(alice, L"撤回前的一句悄悄话，只在索引的空闲空间里");
    ASSERT_NE(carved, nullptr);
    EXPECT_EQ(carved->deleted, 1);
    EXPECT_EQ(carved->localId, 8);
    EXPECT_EQ(alice.deletedCount, 3);

    // The room: the sender prefix names a member who is no contact; notices come from the system.
    const DBITEM_WxFriend& room = *contact(a, "12345@chatroom");
    const auto rm = messages(room);
    ASSERT_EQ(rm.size(), 3u);
    EXPECT_EQ(rm[0]->body(), L"大家好");
    const DBITEM_WxFriend* bob = rm[0]->senderFriend();
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->userName, "wxid_bob");
    EXPECT_EQ(rm[1]->senderFriend(), systemMessageFriend());
    EXPECT_EQ(rm[2]->senderFriend(), static_cast<const DBITEM_WxFriend*>(&a));

    // Dave's table was dropped: his messages come back from the index and his session.
    const DBITEM_WxFriend& dave = *contact(a, "wxid_dave");
    const auto dm = messages(dave);
    ASSERT_EQ(dm.size(), 3u);
    EXPECT_EQ(dm[0]->body(), L"周末去爬山吗");
    EXPECT_EQ(dm[1]->body(), L"好啊");
    EXPECT_EQ(dm[2]->body(), L"明天见");
    EXPECT_EQ(dm[2]->time, kWxT0 + 40);
    for (const DBITEM_WxChat* m : dm) EXPECT_EQ(m->deleted, 1);
    EXPECT_EQ(dave.deletedCount, 3);

    // The official account's message from the newer database.
    ASSERT_EQ(contact(a, "gh_news")->members.size(), 1u);
    // The timeline's account is known only from there.
    const DBITEM_WxFriend* weather = contact(a, "gh_weather");
    ASSERT_NE(weather, nullptr);
    EXPECT_EQ(weather->friendKind, kWxSecondary);
    ASSERT_EQ(weather->members.size(), 1u);
    EXPECT_EQ(messages(*weather)[0]->body(), L"明日晴");
    // Conversations are the contacts with messages.
    EXPECT_EQ(a.conversations.size(), 5u);
}

TEST_F(WeChatStoryTest, ContentAndMedia) {
    CWxLocalUser& a = load();
    const DBITEM_WxFriend& alice = *contact(a, "wxid_alice");
    const auto am = messages(alice);
    // Picture: the full picture and its thumbnail preview (copied into the cache).
    EXPECT_EQ(am[2]->contentKind, kWxImageWithPreview);
    EXPECT_EQ(am[2]->mediaState, kWxMediaPresent);
    EXPECT_NE(am[2]->extraText.find(L"/"), std::wstring::npos);
    EXPECT_EQ(am[2]->text.rfind(utf8ToWide((dir / "cache").string()), 0), 0u);
    // Voice: present, queued for conversion, shown with its length.
    EXPECT_EQ(am[3]->contentKind, kWxVoice);
    EXPECT_EQ(am[3]->mediaState, kWxMediaPresent);
    EXPECT_EQ(am[3]->voiceState, L"not converted");
    EXPECT_EQ(am[3]->shownText(), L"[语音] 3秒 (not converted)");
    // A link renders as its anchor; a location as its place.
    EXPECT_EQ(am[4]->shownText(),
              L"<a href=\"https://example.com/a\" target=\"_blank\" title=\"Quillmar news   All about it\">"
              L"Quillmar news   All about it</a><br/>");
    EXPECT_EQ(am[5]->shownText(), L"[位置] 清华大学 北京市海淀区 (39.9, 116.4)");
    // Restored from the index with only a thumbnail: a picture.
    const DBITEM_WxChat* picture = withBody(alice, L"[图片]");
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->type, 3);
    EXPECT_EQ(picture->contentKind, kWxImage);
    EXPECT_EQ(picture->mediaState, kWxMediaPresent);
    EXPECT_NE(picture->extraText.find(L"/"), std::wstring::npos);
    // A video file with the extension "mov" is not indexed.
    EXPECT_EQ(a.FindMedia(kMediaVideo, utf8ToWide(alice.md5Name) + L"/9"), nullptr);
}

TEST_F(WeChatStoryTest, SingleIndexTableAndLooseFolder) {
    CWxLocalUser& a = load(Layout::Loose, WxIndexLayout::Single);
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_TRUE(a.looseFolder);
    const DBITEM_WxFriend& alice = *contact(a, "wxid_alice");
    EXPECT_NE(withBody(alice, L"这条消息被删除了"), nullptr);
    EXPECT_EQ(messages(*contact(a, "wxid_dave")).size(), 3u);
    // In a folder, media are used where they lie.
    EXPECT_EQ(messages(alice)[2]->text.find(utf8ToWide((dir / "cache").string())), std::wstring::npos);
}

TEST_F(WeChatStoryTest, ContactAndChatRows) {
    CWxLocalUser& a = load();
    ExportJob contacts(CategoryId::WxAddr);
    WriteWxContactRows(contacts, a.contacts, nullptr);
    const std::string csv = contacts.csvText();
    EXPECT_EQ(csv.rfind("Account ID,Nickname", 0), 0u);
    EXPECT_NE(csv.find("\"wxid_alice\",\"Alice\",\"alice01\",\"CN/Beijing Haidian\",\"爱丽丝同学\",女,"
                       "\"Hello, world\""),
              std::string::npos)
        << csv;
    EXPECT_NE(csv.find("\"Alice;Bobby;\""), std::string::npos);

    ExportJob chats(CategoryId::WxChatRecord);
    WriteWxChatRows(chats, a.conversations, nullptr);
    EXPECT_NE(chats.csvText().find("\"Dave\",\"Dave\",未知,"), std::string::npos) << chats.csvText();
    EXPECT_NE(chats.csvText().find(",Sent,\"你好 Alice\""), std::string::npos);
    EXPECT_TRUE(chats.hasDeleted());
}

TEST_F(WeChatStoryTest, DirectionOfRestoredMessagesAsFarAsTheSourcesTellIt) {
    // Erin's messages and the room's survive only in the index. The index keeps no
    // direction; a sender prefix and the session's last message tell it.
    WeChatAccountMaker maker(dir / "staging", "wxid_me");
    maker.writeSettings("我");
    WxContact erin;
    erin.userName = "wxid_erin";
    erin.nickname = "Erin";
    maker.addContact(erin);
    WxContact room;
    room.userName = "777@chatroom";
    room.type = 2;
    room.nickname = "同事群";
    room.roomMembers = {{"wxid_bob", "Bob"}};
    maker.addContact(room);
    const std::string mm = "DB/MM.sqlite";
    maker.addMessage(mm, "wxid_erin", {1, kWxT0 + 1, 1, 1, "我先走了"});
    maker.addMessage(mm, "wxid_erin", {2, kWxT0 + 2, 1, 0, "路上小心"});
    maker.addMessage(mm, "777@chatroom", {1, kWxT0 + 10, 1, 1, "wxid_bob:\n群里的消息"});
    maker.addMessage(mm, "777@chatroom", {2, kWxT0 + 11, 1, 0, "我的群消息"});
    maker.addIndexUser("wxid_erin", 1, 0);
    maker.addIndexUser("777@chatroom", 2, 0);
    maker.addIndexMessage(1, 0, 1, kWxT0 + 1, "我先走了");
    maker.addIndexMessage(1, 0, 2, kWxT0 + 2, "路上小心");
    maker.addIndexMessage(2, 0, 1, kWxT0 + 10, "wxid_bob:\n群里的消息");
    maker.addIndexMessage(2, 0, 2, kWxT0 + 11, "我的群消息");
    for (std::int64_t id : {1, 2}) {
        maker.deleteMessage(mm, "wxid_erin", id);
        maker.deleteMessage(mm, "777@chatroom", id);
    }
    // Erin's session: the last message, sent by the account.
    maker.addSessionFile(WeChatAccountMaker::md5("wxid_erin") + "/session.bin",
                         WeChatAccountMaker::sessionBytes("wxid_erin", kWxT0 + 2, "Erin", "wxid_me", "路上小心"));
    maker.addTimelineMessage("gh_news", 1, kWxT0 + 20, "今日头条");
    // Finn's last message: gone from his table and from the index (carved out of its free
    // space), and in his session: one message, as the session tells it.
    WxContact finn;
    finn.userName = "wxid_finn";
    finn.nickname = "Finn";
    maker.addContact(finn);
    maker.addMessage(mm, "wxid_finn", {1, kWxT0 + 30, 1, 1, "晚安"});
    maker.deleteMessage(mm, "wxid_finn", 1);
    maker.addIndexUser("wxid_finn", 3, 0);
    maker.addIndexMessage(3, 0, 1, kWxT0 + 30, "晚安");
    maker.deleteIndexMessage(0, 1, 3);
    maker.addSessionFile(WeChatAccountMaker::md5("wxid_finn") + "/session.bin",
                         WeChatAccountMaker::sessionBytes("wxid_finn", kWxT0 + 30, "Finn", "wxid_finn", "晚安"));
    maker.close();
    BackupBuilder b(dir / "backup", Layout::ManifestDb);
    maker.addToBackup(b);
    b.write();
    ASSERT_TRUE(fileIndex.Open((dir / "backup").string()));
    ASSERT_TRUE(discoverWxAccounts(fileIndex, accounts));
    auto& a = *static_cast<CWxLocalUser*>(accounts.at(0).get());
    a.cacheFolder = (dir / "cache").string();
    loadWxAccounts(fileIndex, accounts, {});

    const DBITEM_WxFriend* bob = contact(a, "wxid_bob");
    struct Case {
        const char* conversation;
        std::wstring body;
        int direction;
        const DBITEM_WxFriend* sender;
    } cases[] = {
        {"wxid_erin", L"我先走了", kWxDirectionUnknown, nullptr},  // nothing tells: not guessed
        {"wxid_erin", L"路上小心", kWxSent, &a},                     // the session's sender
        {"777@chatroom", L"群里的消息", kWxReceived, bob},           // the prefix, taken off the text
        {"777@chatroom", L"我的群消息", kWxDirectionUnknown, nullptr},
        {"gh_news", L"今日头条", kWxReceived, contact(a, "gh_news")},  // the timeline is all received
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(wideToUtf8(c.body));
        const DBITEM_WxChat* m = withBody(*contact(a, c.conversation), c.body);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->direction, c.direction);
        EXPECT_EQ(m->senderFriend(), c.sender);
    }
    ASSERT_EQ(contact(a, "wxid_finn")->members.size(), 1u);
    EXPECT_EQ(messages(*contact(a, "wxid_finn"))[0]->direction, kWxReceived);
    for (const char* restored : {"wxid_erin", "777@chatroom"})
        for (const DBITEM_WxChat* m : messages(*contact(a, restored))) EXPECT_EQ(m->deleted, 1);
    // The export says what is not known instead of calling it received.
    ExportJob chats(CategoryId::WxChatRecord);
    WriteWxChatRows(chats, a.conversations, nullptr);
    EXPECT_NE(chats.csvText().find(",\"\",,") , std::string::npos) << chats.csvText();
    EXPECT_NE(chats.csvText().find(",Unknown,\"我先走了\""), std::string::npos) << chats.csvText();
    EXPECT_NE(chats.csvText().find(",Sent,\"路上小心\""), std::string::npos) << chats.csvText();
}

TEST_F(WeChatStoryTest, TwoAccountsNameEachOther) {
    // A second account known only by its contact database, whose owner is a contact
    // of the first account.
    WeChatAccountMaker first(dir / "first", "wxid_owner");
    first.writeSettings("小明");
    WxContact other;
    other.userName = "wxid_second";
    other.nickname = "第二个号";
    other.smallHead = "http://wx.qlogo.cn/second/132";
    first.addContact(other);
    first.close();
    WeChatAccountMaker second(dir / "second", "wxid_second");
    second.addMessage("DB/MM.sqlite", "wxid_owner", {1, kWxT0, 1, 1, "hi"});
    second.close();
    BackupBuilder b(dir / "backup2", Layout::ManifestDb);
    first.addToBackup(b);
    second.addToBackup(b);
    b.write();
    ASSERT_TRUE(fileIndex.Open((dir / "backup2").string()));
    ASSERT_TRUE(discoverWxAccounts(fileIndex, accounts));
    ASSERT_EQ(accounts.size(), 2u);
    auto& unnamed = *static_cast<CWxLocalUser*>(accounts[1].get());
    EXPECT_EQ(unnamed.userName, "本地登录未知用户1");
    loadWxAccounts(fileIndex, accounts, {});
    EXPECT_EQ(unnamed.displayName, L"第二个号");
    EXPECT_EQ(unnamed.smallHeadUrl, "http://wx.qlogo.cn/second/132");
    EXPECT_EQ(findWxAccount(accounts, unnamed.md5Name), &unnamed);
    EXPECT_EQ(findWxAccount(accounts, "0"), accounts[0].get());
}

}  // namespace

namespace {

TEST_F(WeChatStoryTest, CurrentSettingsNameTheAccountAndMediaNamesStayInTheCache) {
    // No keyed archive, only the key-value settings file of current versions.
    WeChatAccountMaker maker(dir / "staging", "wxid_current");
    maker.addMessage("DB/MM.sqlite", "wxid_current", {1, kWxT0, 1, 0, "note to self"});
    // A shared file whose name would lead out of any folder it is copied to.
    WxContact peer;
    peer.userName = "wxid_peer";
    maker.addContact(peer);
    maker.addMessage("DB/MM.sqlite", "wxid_peer",
                     {10, kWxT0 + 1, 49, 1, "<msg><appmsg><title>x</title><type>6</type></appmsg></msg>"});
    maker.addMediaFile("OpenData/" + WeChatAccountMaker::md5("wxid_peer") + "/10.a/b", "payload");
    maker.close();
    BackupBuilder b(dir / "backup", Layout::ManifestDb);
    maker.addToBackup(b);
    b.addFile(kWeChatDomain, "Documents/MMappedKV/mmsetting.archive.wxid_current", "kv");
    b.write();
    ASSERT_TRUE(fileIndex.Open((dir / "backup").string()));
    ASSERT_TRUE(discoverWxAccounts(fileIndex, accounts));
    ASSERT_EQ(accounts.size(), 1u);
    auto& a = *static_cast<CWxLocalUser*>(accounts[0].get());
    EXPECT_EQ(a.userName, "wxid_current");
    a.cacheFolder = (dir / "cache").string();
    loadWxAccounts(fileIndex, accounts, {});
    const DBITEM_WxChat* shared = messages(*a.FindFriend("wxid_peer")).at(0);
    EXPECT_EQ(shared->contentKind, kWxShared);
    EXPECT_EQ(shared->mediaState, kWxMediaPresent);
    // Not copied under a name made of the phone's path: the file is used where it lies.
    EXPECT_EQ(shared->extraText.find(L".."), std::wstring::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "cache"));
    EXPECT_EQ(messages(a).at(0)->body(), L"note to self");
}

}  // namespace

namespace {

TEST_F(WeChatStoryTest, VoiceNotesConvertOnceAndLooseMessagesWithoutContacts) {
    // A loose folder with only DB/MM.sqlite: its messages are read all the same.
    WeChatAccountMaker maker(dir / "loose", "wxid_someone");
    maker.addMessage("DB/MM.sqlite", "wxid_friend", {1, kWxT0, 34, 1, "<msg><voicemsg voicelength=\"1500\"/></msg>"});
    std::ifstream silk(std::filesystem::path(QUILLMAR_SOURCE_DIR) / "tests/silk/data/zh8k.silk", std::ios::binary);
    maker.addMediaFile("Audio/" + WeChatAccountMaker::md5("wxid_friend") + "/1.aud",
                       std::string(std::istreambuf_iterator<char>(silk), {}));  // with its leading 0x02
    maker.close();
    std::filesystem::remove(dir / "loose" / "DB" / "WCDB_Contact.sqlite");
    ASSERT_TRUE(fileIndex.Open((dir / "loose").string()));
    ASSERT_TRUE(discoverWxAccounts(fileIndex, accounts));
    auto& a = *static_cast<CWxLocalUser*>(accounts.at(0).get());
    EXPECT_EQ(a.displayName, L"Unknown local user");
    a.cacheFolder = (dir / "cache").string();

    WxVoiceQueue::instance().clearQueues();  // notes queued by the tests before
    loadWxAccounts(fileIndex, accounts, {});
    ASSERT_EQ(a.conversations.size(), 1u);
    const DBITEM_WxChat* voice = messages(*static_cast<const DBITEM_WxFriend*>(a.conversations[0])).at(0);
    EXPECT_EQ(voice->contentKind, kWxVoice);
    EXPECT_EQ(voice->mediaState, kWxMediaPresent);
    WxVoiceQueue::instance().drain();
    const std::string wav = WxVoiceQueue::wavPathFor(wideToUtf8(voice->extraText), a.cacheFolder);
    ASSERT_TRUE(std::filesystem::exists(wav));
    const auto written = std::filesystem::last_write_time(wav);
    // A second load finds the WAV and converts nothing.
    AccountList again;
    ASSERT_TRUE(discoverWxAccounts(fileIndex, again));
    static_cast<CWxLocalUser*>(again[0].get())->cacheFolder = a.cacheFolder;
    loadWxAccounts(fileIndex, again, {});
    const auto* second = static_cast<CWxLocalUser*>(again[0].get());
    EXPECT_EQ(messages(*static_cast<const DBITEM_WxFriend*>(second->conversations.at(0))).at(0)->voiceState, L"converted");
    WxVoiceQueue::instance().drain();
    EXPECT_EQ(std::filesystem::last_write_time(wav), written);
}

}  // namespace
