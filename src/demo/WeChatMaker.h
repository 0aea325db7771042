#pragma once
// Writes WeChat account folders as the phone keeps them below
// Documents/<md5 of the user name>/: the settings archive (mmsetting.archive, a keyed
// archive), DB/WCDB_Contact.sqlite (Friend with its blob columns), message databases
// (DB/MM.sqlite, DB/message_N.sqlite with Chat_<md5> and Hello_<md5> tables),
// fts/fts_message.db in the layout of one content table per number range or the single
// table of current versions, session files and media files. Deleted rows are deleted
// with secure_delete off, so their bytes stay in the files as on a phone.
//
//   WeChatAccountMaker a(stagingFolder, "wxid_owner");
//   a.writeSettings("小明");
//   a.addContact({.userName = "wxid_alice", .nickname = "Alice"});
//   a.addMessage("DB/MM.sqlite", "wxid_alice", {.localId = 1, .createTime = t, .text = "hi"});
//   a.close();
//   a.addToBackup(builder);          // files under AppDomain-com.tencent.xin
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "demo/BackupBuilder.h"
#include "demo/SqliteFileWriter.h"

namespace quillmar::demo {

inline constexpr const char* kWeChatDomain = "AppDomain-com.tencent.xin";

struct WxProfile {
    int gender = 0;
    std::string country, province, city, signature;
};

struct WxContact {
    std::string userName;
    int type = 1;
    std::string nickname, remark, alias;  // written into dbContactRemark
    WxProfile profile;
    std::string smallHead, bigHead;       // written into dbContactHeadImage
    // Chat rooms: members as (user name, display name in the room).
    std::vector<std::pair<std::string, std::string>> roomMembers;
    std::string encodeUserName;
    std::string brand;
};

struct WxMessage {
    std::int64_t localId = 0;  // 0: the next number of the table
    std::int64_t createTime = 0;
    int type = 1;
    int des = 1;               // 0 sent by the account
    std::string text;
};

enum class WxIndexLayout { PerRange, Single };

class WeChatAccountMaker {
public:
    WeChatAccountMaker(std::filesystem::path staging, std::string userName,
                       WxIndexLayout layout = WxIndexLayout::PerRange);
    ~WeChatAccountMaker();

    static std::string md5(const std::string& text);
    // The blobs of the contact table.
    static std::string remarkBlob(const std::string& nickname, const std::string& remark, const std::string& alias);
    static std::string profileBlob(const WxProfile& p);
    static std::string headImageBlob(const std::string& small, const std::string& big);
    static std::string chatRoomBlob(const std::string& roomDataXml);
    static std::string roomDataXml(const std::vector<std::pair<std::string, std::string>>& members);
    // A session file: user name, time, display name, sender and last text.
    static std::string sessionBytes(const std::string& userName, std::int64_t time, const std::string& displayName,
                                    const std::string& sender, const std::string& text);
    // A voice note as the phone stores it (".aud": a SILK v3 stream after a 0x02 byte)
    // whose packets of 20 ms all arrived empty: it decodes to `milliseconds` of the
    // decoder's concealment (near silence).
    static std::string emptyVoiceNote(int milliseconds);

    // mmsetting.archive with the user name at 2, the nickname at 3 and avatar URLs at 40 on.
    void writeSettings(const std::string& nickname, const std::string& smallHead = {}, const std::string& bigHead = {});
    void addContact(const WxContact& c);
    void addRawContact(const std::string& userName, const std::string& remarkBlob, const std::string& profileBlob,
                       const std::string& chatRoomBlob);
    void deleteContact(const std::string& userName);

    // Messages: `db` is the database below the account folder ("DB/MM.sqlite").
    std::int64_t addMessage(const std::string& db, const std::string& peer, const WxMessage& m);
    std::int64_t addGreeting(const std::string& db, const std::string& peer, const WxMessage& m);
    void deleteMessage(const std::string& db, const std::string& peer, std::int64_t localId);
    // Many messages of one conversation through one statement (large fixtures).
    void addMessages(const std::string& db, const std::string& peer, const std::vector<WxMessage>& messages);
    // Groups the writes of every database opened so far into one transaction each.
    void begin();
    void commit();
    void dropConversation(const std::string& db, const std::string& peer);

    // The official-account timeline (brandTimelineMsg/message.db).
    void addTimelineMessage(const std::string& userName, std::int64_t localId, std::int64_t createTime,
                            const std::string& text);

    // The full-text index.
    void addIndexUser(const std::string& userName, int nameId, int tableId);
    void addIndexMessage(int nameId, int tableId, std::int64_t localId, std::int64_t createTime, const std::string& text);
    void deleteIndexMessage(int tableId, std::int64_t localId, int nameId);

    void addSessionFile(const std::string& relativeName, const std::string& bytes);
    // A file of the account folder; `written` (seconds since 1970, 0: the backup's
    // default) is the time the backup's index gives it.
    void addMediaFile(const std::string& relativePath, const std::string& bytes, std::int64_t written = 0);

    // Closes every database (the files are complete afterwards).
    void close();
    // Adds every file of the folder to the backup under Documents/<md5>/.
    void addToBackup(BackupBuilder& b) const;

    const std::filesystem::path& folder() const { return folder_; }
    const std::string& userName() const { return userName_; }
    std::string accountMd5() const { return md5(userName_); }

private:
    SqliteFileWriter& database(const std::string& db);
    SqliteFileWriter& index();
    std::string contentTable(int tableId) const;
    void ensureChatTable(const std::string& db, const std::string& table);

    std::filesystem::path folder_;
    std::string userName_;
    WxIndexLayout layout_;
    std::map<std::string, std::unique_ptr<SqliteFileWriter>> dbs_;
    std::map<std::string, bool> tables_;
    std::map<std::string, std::int64_t> fileTimes_;  // path below the folder -> time written
};

}  // namespace quillmar::demo
