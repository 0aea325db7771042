#pragma once
// The WeChat tests' language texts, scratch folder and the story account: one phone
// owner with a friend, a chat room, an official account, a deleted contact, messages of
// every kind, deleted messages that survive in the full-text index (live and carved)
// and in a session file, and a conversation whose table was dropped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "platform/LangText.h"
#include "support/TestLanguage.h"
#include "demo/WeChatMaker.h"

namespace quillmar::testsupport {

inline void loadWxLanguage(const std::filesystem::path& dir) {
    loadLanguageTexts(dir,
                "Send:Sent\r\nReceive:Received\r\nUnknown:Unknown\r\n"
                "SystemMessage:System message\r\nUserOutGroup:Not a contact, in \r\n"
                "LocalUnknownUser:Unknown local user\r\n"
                "ExportHeadWxBook:Account ID,Nickname,WeChat ID,Region,Remark,Gender,Signature,Other,Group members\r\n"
                "ExportWxHeader:Conversation,Sender,Gender,Time,Direction,Text\r\n"
                "FormFormat:Table\r\nWebFormat:Web page\r\n");
}

// Times of the story (seconds since 1970).
inline constexpr std::int64_t kWxT0 = 1600000000;

// The story account below `staging` (see the file comment); returns its maker closed.
inline void writeStoryAccount(demo::WeChatAccountMaker& a) {
    using namespace demo;
    const std::string mm = "DB/MM.sqlite", m1 = "DB/message_1.sqlite";
    a.writeSettings("小明", "http://wx.qlogo.cn/mmhead/owner/132", "http://wx.qlogo.cn/mmhead/owner/0");
    WxContact alice;
    alice.userName = "wxid_alice";
    alice.nickname = "Alice";
    alice.remark = "爱丽丝同学";
    alice.alias = "alice01";
    alice.profile = {2, "CN", "Beijing", "Haidian", "Hello, world"};
    alice.smallHead = "http://wx.qlogo.cn/mmhead/alice/132";
    alice.bigHead = "http://wx.qlogo.cn/mmhead/alice/0";
    a.addContact(alice);
    WxContact room;
    room.userName = "12345@chatroom";
    room.type = 2;
    room.nickname = "家庭群";
    room.roomMembers = {{"wxid_alice", "爱丽丝在群里"}, {"wxid_bob", "Bobby"}};
    a.addContact(room);
    WxContact news;
    news.userName = "gh_news";
    news.nickname = "每日新闻";
    a.addContact(news);
    WxContact dave;
    dave.userName = "wxid_dave";
    dave.nickname = "Dave";
    a.addContact(dave);
    WxContact carol;
    carol.userName = "wxid_carol_deleted";
    carol.nickname = "Carol (deleted)";
    carol.profile = {1, "CN", "Shanghai", "Pudong", "gone"};
    a.addContact(carol);
    a.deleteContact("wxid_carol_deleted");

    // Alice: text both ways, a picture with preview, a voice note, a link, a location;
    // message 7 deleted from the table but still in the index.
    a.addMessage(mm, "wxid_alice", {1, kWxT0 + 1, 1, 0, "你好 Alice"});
    a.addMessage(mm, "wxid_alice", {2, kWxT0 + 2, 1, 1, "Hi, 小明"});
    a.addMessage(mm, "wxid_alice", {3, kWxT0 + 3, 3, 1, "<msg><img length=\"100\"/></msg>"});
    a.addMessage(mm, "wxid_alice", {4, kWxT0 + 4, 34, 1, "<msg><voicemsg voicelength=\"3000\"/></msg>"});
    a.addMessage(mm, "wxid_alice", {5, kWxT0 + 5, 49, 1,
                                    "<msg><appmsg><title>Quillmar news</title><des>All about it</des>"
                                    "<type>5</type><url>https://example.com/a</url></appmsg></msg>"});
    a.addMessage(mm, "wxid_alice", {6, kWxT0 + 6, 48, 1,
                                    "<msg><location x=\"39.9\" y=\"116.4\" label=\"北京市海淀区\" poiname=\"清华大学\"/></msg>"});
    a.addMessage(mm, "wxid_alice", {7, kWxT0 + 7, 1, 1, "这条消息被删除了"});
    a.deleteMessage(mm, "wxid_alice", 7);
    const std::string aliceMd5 = WeChatAccountMaker::md5("wxid_alice");
    a.addMediaFile("Img/" + aliceMd5 + "/3.pic_thum", "thumb-bytes");
    a.addMediaFile("Img/" + aliceMd5 + "/3.pic_hd", "full-picture-bytes");
    a.addMediaFile("Audio/" + aliceMd5 + "/4.aud", "\x02#!SILK_V3 not really");
    a.addMediaFile("Video/" + aliceMd5 + "/9.mov", "not indexed");
    // Message 11 (a picture) is only in the index; its thumbnail tells what it was.
    a.addMediaFile("Img/" + aliceMd5 + "/11.pic_thum", "thumb-of-a-deleted-picture");

    // The room: a member who is no contact, a system notice.
    a.addMessage(mm, "12345@chatroom", {1, kWxT0 + 10, 1, 1, "wxid_bob:\n大家好"});
    a.addMessage(mm, "12345@chatroom", {2, kWxT0 + 11, 10000, 1, "\"Alice\"邀请\"Bobby\"加入了群聊"});
    a.addMessage(mm, "12345@chatroom", {3, kWxT0 + 12, 1, 0, "欢迎"});
    // The official account, in the newer message database.
    a.addMessage(m1, "gh_news", {1, kWxT0 + 20, 1, 1, "今日头条"});
    // Dave's conversation: its whole table dropped.
    a.addMessage(m1, "wxid_dave", {1, kWxT0 + 30, 1, 1, "周末去爬山吗"});
    a.addMessage(m1, "wxid_dave", {2, kWxT0 + 31, 1, 0, "好啊"});
    a.dropConversation(m1, "wxid_dave");

    // The index: Alice 1, 2 and the deleted 7; Dave's two messages; a row of Alice's
    // (number 8) deleted from the index itself, to be carved.
    a.addIndexUser("wxid_alice", 1, 0);
    a.addIndexUser("wxid_dave", 3, 0);
    a.addIndexMessage(1, 0, 1, kWxT0 + 1, "你好 Alice");
    a.addIndexMessage(1, 0, 2, kWxT0 + 2, "Hi, 小明");
    a.addIndexMessage(1, 0, 7, kWxT0 + 7, "这条消息被删除了");
    a.addIndexMessage(1, 0, 11, kWxT0 + 9, "[图片]");
    a.addIndexMessage(3, 0, 1, kWxT0 + 30, "周末去爬山吗");
    a.addIndexMessage(3, 0, 2, kWxT0 + 31, "好啊");
    a.addIndexMessage(1, 0, 8, kWxT0 + 8, "撤回前的一句悄悄话，只在索引的空闲空间里");
    a.deleteIndexMessage(0, 8, 1);

    // The timeline of an official account the contact list does not hold.
    a.addTimelineMessage("gh_weather", 1, kWxT0 + 50, "明日晴");

    // Dave's session: his last message, newer than anything indexed.
    a.addSessionFile(WeChatAccountMaker::md5("wxid_dave") + "/session.bin",
                     WeChatAccountMaker::sessionBytes("wxid_dave", kWxT0 + 40, "Dave", "wxid_dave", "明天见"));
    a.close();
}

}  // namespace quillmar::testsupport
