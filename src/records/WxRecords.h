#pragma once
// WeChat records: a contact (also a conversation, a chat room, an official account or
// the account itself), one message, one row of the full-text index and one session file.
// Narrow strings hold UTF-8; wide strings hold display text.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "records/BaseItem.h"
#include "records/Fields.h"

class CWxLocalUser;
class DBITEM_WxChat;
struct SessionFileRecord;

// What a contact is.
enum WxFriendKind : int32_t {
    kWxUnclassified = -1,
    kWxPerson = 1,
    kWxChatRoom = 2,
    kWxOfficial = 4,
    kWxSecondary = 5,  // known only from the index, the timeline, a session or carving
};

class DBITEM_WxFriend : public FriendItem {
public:
    DBITEM_WxFriend() {
        titleText = &displayName;
        bodyText = &displayName;
    }

    int32_t friendKind = kWxUnclassified;
    bool isAccount = false;            // the record is the account itself
    int32_t deletedCount = 0;          // messages with `deleted` set (counted after a load)
    std::wstring displayName;
    std::string smallHeadUrl, bigHeadUrl;
    std::string userName;              // "wxid_...", "gh_...", "...@chatroom"
    int32_t type = -1;                 // column "type"
    std::string encodeUserName;
    std::string remarkBlob, headImageBlob, profileBlob, socialBlob, chatRoomBlob;  // bytes
    std::string region;                // country/province city
    std::wstring signature;
    int32_t gender = 0;                // 0 unknown, 1 male, 2 female
    std::string socialText10, socialText8;
    std::string brandText;
    int32_t nameId = -1, tableId = -1; // user number and table number in the full-text index
    std::string md5Name;               // lowercase hex MD5 of userName
    std::wstring inviterName;          // room data: who invited this member
    int32_t memberFlag = -1;
    std::wstring remarkName, aliasName;
    std::wstring genderText = L"未知"; // "未知", "男", "女"
    // Messages by key: localId in the high 32 bits, 0 or the index row's createTime below.
    std::unordered_map<int64_t, DBITEM_WxChat*> messagesById;
    std::vector<DBITEM_WxFriend*> roomMembers;    // chat room: its members, room-data order
    std::vector<DBITEM_WxFriend*> memberOfRooms;  // rooms that list this contact
    std::vector<std::wstring> roomMemberNames;    // displayName of each room member
    CWxLocalUser* account = nullptr;
    SessionFileRecord* session = nullptr;

    bool isRoom() const { return friendKind == kWxChatRoom; }
};

// One row of the full-text index (live or carved).
class DBITEM_WxBakChatContent : public BaseItem {
public:
    DBITEM_WxBakChatContent() { bodyText = &text; }
    int32_t docId = 0;
    int32_t nameId = -1;
    int32_t localId = -1;
    int32_t createTime = 0;
    std::wstring text;
};

// What the results view and the exports show of a message.
enum WxContentKind : int32_t {
    kWxPlain = 0,
    kWxImage = 3,
    kWxSharedFileMissing = 6,
    kWxImageWithPreview = 33,
    kWxVoice = 34,
    kWxVideo = 43,
    kWxShared = 49,
};
enum WxMediaState : int32_t { kWxNoMedia = 0, kWxMediaMissing = 1, kWxMediaPresent = 2 };
// Who wrote a message. The full-text index keeps no direction: a message restored from it
// alone stays unknown (and without sender) unless a sender prefix or the session's last
// message tells.
enum WxDirection : int32_t { kWxDirectionUnknown = -1, kWxSent = 0, kWxReceived = 1 };

class DBITEM_WxChat : public BaseItem {
public:
    DBITEM_WxChat() { bodyText = &text; }

    int32_t tableVersion = 0;
    int32_t localId = -1;
    int32_t serverId = 0;
    int32_t createTime = 0;            // seconds since 1970
    std::wstring text;                 // the text or XML payload (an image preview's path: see contentKind)
    int32_t status = 0;
    int32_t type = -1;                 // WeChat message type; -1 unknown (restored)
    int32_t direction = kWxDirectionUnknown;  // kWxSent (column "Des" 0), other values received
    std::wstring extraText;            // media file path or sticker URL
    int32_t contentKind = kWxPlain;
    int32_t mediaState = kWxNoMedia;
    std::wstring renderedText;         // readable text of a structured payload; empty: body()
    std::wstring voiceState;           // voice notes: "not converted" until a WAV exists
    std::unique_ptr<DBITEM_WxBakChatContent> indexRow;  // restored: the index row it came from
    bool indexed = false;              // live: a row of the full-text index matched it

    // What a reader sees: the rendered payload, else the body.
    const std::wstring& shownText() const { return renderedText.empty() ? body() : renderedText; }
    const DBITEM_WxFriend* senderFriend() const { return static_cast<const DBITEM_WxFriend*>(sender); }
};

// One session file: the last message of a conversation.
struct SessionFileRecord {
    int64_t time = 0;
    std::string userName, senderName, path;
    std::wstring displayName, remark, text, altText;
    bool found = false;    // the file held a text entry
    bool missing = false;  // its last message was in no table
    DBITEM_WxChat* chat = nullptr;
    std::unique_ptr<DBITEM_WxChat> ownedChat;  // a restored message no conversation took
};

// Field lists (records/Fields.h).
FieldList wxContactFields();       // a contact as the contacts list shows it
FieldList wxConversationFields();  // a conversation without its messages
FieldList wxMessageFields();       // one message
