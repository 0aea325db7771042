#pragma once
// One WeChat account of a backup and everything read into it: its contacts, chat rooms
// and official accounts (one DBITEM_WxFriend each, registered through AddFriend), their
// messages live and restored (full-text index, carved index rows, session files), and
// the media files of its folder. The account owns every record it holds.
//
//   CWxLocalUser& a = ...;                     // made by discovery (WxAccounts.h)
//   a.LoadAccount(index, ctx, 10, 90);         // reads the account's databases and files
//   for (BaseItem* c : a.conversations) ...    // conversations with messages
//   for (BaseItem* c : a.contacts) ...         // the contact list
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "extract/ExtractContext.h"
#include "records/FileRecords.h"
#include "records/RecordStore.h"
#include "records/WxRecords.h"

class CFileListDB;

namespace quillmar::messenger {

// The eight media maps.
enum MediaMap : int {
    kMediaPic = 0,
    kMediaPicMid,
    kMediaPicThumb,
    kMediaPicHd,
    kMediaAudio,
    kMediaVideo,
    kMediaVideoThumb,
    kMediaOpenData,
    kMediaMapCount,
};

// One file of an account folder.
struct AccountFile {
    std::string inAccount;  // path below the account folder, "/"-separated ("DB/MM.sqlite")
    std::string diskPath;
    std::string walPath;    // the "-wal" entry of the same file, when there is one
    std::string fileID;     // 40 hex digits in an indexed backup; empty in a folder
};

// A message's key in its conversation: the local number in the high 32 bits, 0 (live)
// or the index row's creation time (restored from the index) below.
inline int64_t wxMessageKey(int32_t localId, int32_t low) {
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(localId)) << 32) |
                                (static_cast<uint64_t>(static_cast<int64_t>(low)) & 0xFFFFFFFFu));
}

}  // namespace quillmar::messenger

class CWxLocalUser : public DBITEM_WxFriend {
public:
    CWxLocalUser();
    ~CWxLocalUser() override;

    // ---- discovery
    std::string settingValue4;  // text at position 4 of the settings archive
    std::string accountFolder;  // loose folder: the account's folder, with a trailing separator
    int accountIndex = 0;
    bool looseFolder = false;

    // ---- contacts (all registered records; the account itself among them)
    std::vector<DBITEM_WxFriend*> friends;
    std::unordered_map<std::string, DBITEM_WxFriend*> friendsByUserName;
    std::unordered_map<std::string, DBITEM_WxFriend*> friendsByMd5;
    std::unordered_map<int32_t, DBITEM_WxFriend*> friendsByNameId;
    std::vector<std::string> contactColumns;  // live contact table columns in table order
    std::vector<std::unique_ptr<DBITEM_WxBakChatContent>> carvedIndexRows;
    std::vector<std::unique_ptr<SessionFileRecord>> sessionFiles;
    std::set<std::string> sessionPaths;

    // ---- media
    std::array<std::unordered_map<std::wstring, const DBITEM_FileList*>, quillmar::messenger::kMediaMapCount> mediaMaps;
    std::vector<std::unique_ptr<DBITEM_FileList>> mediaFiles;
    // Where media copies and converted voice notes go (the image cache).
    std::string cacheFolder;

    // ---- results of a load (views)
    ItemList contacts;       // every contact but the account itself, registration order
    ItemList conversations;  // contacts with messages, registration order
    quillmar::extract::Problems problems;
    bool loaded = false;     // the contact database was found and read

    // Reads the account (contacts, media, index users, messages, timeline, index
    // content, sessions, carved index rows) and reports progress from `from` to `to`.
    // False when the account has no contact database (nothing is read then).
    bool LoadAccount(CFileListDB& index, const quillmar::extract::ExtractContext& ctx, float from, float to);

    // ---- the doors records enter through
    // Registers a contact (see the class comment of WxLocalUser.cpp). 1 when `record`
    // itself was registered (the account then owns it), 0 when not: the record was
    // merged into one already known or refused; `existing` receives the known record
    // when refused for its user name.
    int AddFriend(std::unique_ptr<DBITEM_WxFriend>& record, int kind, int replace, DBITEM_WxFriend** existing);
    // The account registers itself.
    void RegisterSelf();
    DBITEM_WxFriend* FindFriend(const std::string& userName) const;
    void RemoveFriend(DBITEM_WxFriend* record);
    // Attaches a message to its conversation; 1, or 0 when its key is taken (the
    // message is then left with the caller).
    int AddMessage(DBITEM_WxFriend* conversation, std::unique_ptr<DBITEM_WxChat>& chat);
    // An index row's live message (same number and time): 1 when it is marked as indexed
    // now, 0 when a row matched it before, -1 when there is none.
    int MatchLiveMessage(DBITEM_WxFriend* conversation, int32_t localId, int32_t createTime);
    // 1 when the index row was used (matched a live message, which spends it, or
    // restored), 0 when it duplicates.
    int ReconcileIndexedMessage(std::unique_ptr<DBITEM_WxBakChatContent>& row, DBITEM_WxFriend* conversation);

    void RegisterSessionFile(const std::string& path);
    void ReadSessionFiles();
    void ReconcileCarvedIndex();
    void ScanMedia(const std::vector<quillmar::messenger::AccountFile>& files);
    const DBITEM_FileList* FindMedia(int map, const std::wstring& key) const;
    void PrepareContent(DBITEM_WxFriend* conversation, DBITEM_WxChat* chat);

    // A contact made by this account (owned by it), registered with AddFriend.
    DBITEM_WxFriend* addOwned(std::unique_ptr<DBITEM_WxFriend> record, int kind, int replace,
                              DBITEM_WxFriend** existing = nullptr);
    // Placeholder for a user number of the index that names no contact.
    DBITEM_WxFriend* unknownFriend(int32_t nameId);

    RecordStore store;  // every contact and message the account made

private:
    void decodeRemark(DBITEM_WxFriend& r);
    void decodeRoom(DBITEM_WxFriend& room);
    void finishLoad();
    std::wstring mediaKey(const DBITEM_WxFriend& conversation, int32_t localId) const;
    std::wstring copyToCache(const DBITEM_FileList& file, const std::wstring& extension) const;
};

// The sender of WeChat system messages (process-wide, never deleted).
DBITEM_WxFriend* systemMessageFriend();
