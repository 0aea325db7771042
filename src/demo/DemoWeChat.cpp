/*
 * Builds one WeChat account with WeChatAccountMaker: settings, five contacts with one deleted, and
 * messages stored in DB/MM.sqlite under each contact's user name. Media files live in folders
 * named by the md5 of the chat's user name and carry the message's number. A full-text index and a
 * session file follow, then the account is closed and its files are added to the backup. The index
 * is written after message 4 is deleted and repeats that message's text.
 */
#include "demo/DemoWeChat.h"

#include "demo/ImageMaker.h"
#include "demo/WeChatMaker.h"

namespace quillmar::demo {

void addDemoWeChat(BackupBuilder& builder, const std::filesystem::path& staging) {
    // Base time; every message and file time is an offset from it, the last at t + 86400.
    constexpr std::int64_t t = 1709800000;
    const std::string mm = "DB/MM.sqlite";
    WeChatAccountMaker a(staging / "wechat", "wxid_linxiaoyu");
    a.writeSettings("林小雨", "http://wx.qlogo.cn/mmhead/lin/132", "http://wx.qlogo.cn/mmhead/lin/0");
    WxContact mom;
    mom.userName = "wxid_mama1965";
    mom.nickname = "妈妈";
    mom.remark = "老妈";
    mom.profile = {2, "CN", "Zhejiang", "Hangzhou", "平安是福"};
    a.addContact(mom);
    WxContact teacher;
    teacher.userName = "wxid_wangls";
    teacher.nickname = "王老师";
    teacher.profile = {1, "CN", "Zhejiang", "Hangzhou", ""};
    a.addContact(teacher);
    WxContact room;
    room.userName = "20240301@chatroom";
    room.type = 2;
    room.nickname = "高三(2)班同学群";
    room.roomMembers = {{"wxid_wangls", "王老师"}, {"wxid_zhangwei", "张伟"}, {"wxid_linxiaoyu", "小雨"}};
    a.addContact(room);
    WxContact news;
    news.userName = "gh_hzweather";
    news.nickname = "杭州天气";
    a.addContact(news);
    WxContact ex;
    ex.userName = "wxid_chenhao";
    ex.nickname = "陈浩";
    a.addContact(ex);
    a.deleteContact("wxid_chenhao");

    // The first field numbers messages within one chat and starts again at 1 in each chat; the
    // second is the time.
    a.addMessage(mm, "wxid_mama1965", {1, t + 60, 1, 1, "周末回家吃饭吗？"});
    a.addMessage(mm, "wxid_mama1965", {2, t + 120, 1, 0, "回的，周六中午到"});
    a.addMessage(mm, "wxid_mama1965", {3, t + 180, 1, 1, "好，给你做红烧肉"});
    a.addMessage(mm, "wxid_mama1965", {4, t + 240, 1, 0, "别告诉爸爸我考试的事"});
    // Deletes message 4 of this chat by its per-chat number, after it was written.
    a.deleteMessage(mm, "wxid_mama1965", 4);
    // In the chat room each text starts with the sender's user name and a newline.
    a.addMessage(mm, "20240301@chatroom", {1, t + 300, 1, 1, "wxid_wangls:\n明天早上七点半集合"});
    a.addMessage(mm, "20240301@chatroom", {2, t + 360, 1, 1, "wxid_zhangwei:\n收到！"});
    a.addMessage(mm, "gh_hzweather", {1, t + 400, 1, 1, "明天小雨转多云，气温8-15℃"});
    // Media: a photo and a voice note from Mom, a video in the class group, each file
    // written when its message came.
    const std::string momMd5 = WeChatAccountMaker::md5("wxid_mama1965");
    const std::string classMd5 = WeChatAccountMaker::md5("20240301@chatroom");
    a.addMessage(mm, "wxid_mama1965", {5, t + 420, 3, 1, "<msg><img length=\"2048\" hdlength=\"8192\"/></msg>"});
    a.addMediaFile("Img/" + momMd5 + "/5.pic_thum", makeImage(ImageFormat::Jpeg, 80, 60, 51), t + 420);
    a.addMediaFile("Img/" + momMd5 + "/5.pic", makeImage(ImageFormat::Jpeg, 320, 240, 51), t + 420);
    a.addMessage(mm, "wxid_mama1965", {6, t + 480, 34, 1, "<msg><voicemsg voicelength=\"2000\"/></msg>"});
    a.addMediaFile("Audio/" + momMd5 + "/6.aud", WeChatAccountMaker::emptyVoiceNote(2000), t + 480);
    a.addMessage(mm, "20240301@chatroom",
                 {3, t + 86400, 43, 1, "wxid_zhangwei:\n<msg><videomsg length=\"4096\" playlength=\"3\"/></msg>"});
    a.addMediaFile("Video/" + classMd5 + "/3.mp4", makeMovie(31), t + 86400);
    a.addMediaFile("Video/" + classMd5 + "/3.video_thum", makeImage(ImageFormat::Jpeg, 80, 60, 31), t + 86400);
    // The two indexed texts are messages 1 and 4, including the deleted one.
    a.addIndexUser("wxid_mama1965", 1, 0);
    a.addIndexMessage(1, 0, 1, t + 60, "周末回家吃饭吗？");
    a.addIndexMessage(1, 0, 4, t + 240, "别告诉爸爸我考试的事");
    a.addSessionFile(WeChatAccountMaker::md5("wxid_mama1965") + "/session.bin",
                     WeChatAccountMaker::sessionBytes("wxid_mama1965", t + 540, "妈妈", "wxid_mama1965", "路上注意安全"));
    // The account is closed before its files are added to the builder.
    a.close();
    a.addToBackup(builder);
}

}  // namespace quillmar::demo
