// The account's registration rules.
//
// AddFriend(record, kind, replace, existing) is the one door of a contact, whatever
// its source: a user name already known either refuses the record (replace 0) or lets it
// take the known record's place (replace 1); a record whose MD5 names an account found
// only by its folder is merged into that account; the remark, profile, social and
// chat-room blobs are decoded; the record is classified (kind -1) or given its kind;
// its avatars are taken from its blobs.
#include "messenger/WxLocalUser.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <pugixml.hpp>

#include "messenger/VoiceConverter.h"
#include "messenger/WxBlobs.h"
#include "messenger/WxContent.h"
#include "platform/LangText.h"
#include "records/TextConv.h"

using namespace quillmar::messenger;

namespace {

namespace fs = std::filesystem;

constexpr const char* kUnknownLocalUser = "本地登录未知用户";
constexpr std::size_t kMinProfileBytes = 4;     // longer than this: decoded
constexpr std::size_t kMinSocialBytes = 30;     // longer than this: decoded
constexpr std::size_t kMinHeadImageBytes = 10;  // longer than this: decoded
constexpr std::size_t kMinUrlChars = 5;         // a head-image entry longer than this is a URL
constexpr std::size_t kSocialAvatarEntry = 8;
constexpr std::size_t kSocialTextEntry = 10;
constexpr std::uint8_t kChatRoomDataTag = 0x32;  // '2'
constexpr int32_t kTypeOfficial = 33;
constexpr int32_t kTypeContactMax = 3;           // above: 4 for 33, else 1
constexpr int32_t kTypeWithBrand = 3;
constexpr int32_t kChatTypeVoipStatus = 64;      // a sender prefix of an unknown name makes no contact
// Texts the phone writes into a session file that are no message.
constexpr const char* kImageStates[] = {"IMG_HAS", "IMG_UPDATE", "IMG_NO"};
constexpr std::size_t kSessionNameEntries = 5;   // display names only among the first five

// Strips only ASCII spaces, not tabs or other blanks, from both ends; an empty or all-space string
// gives an empty result, so "  Ann " becomes "Ann".
std::wstring trimBlanks(std::wstring s) {
    const auto a = s.find_first_not_of(L' ');
    if (a == std::wstring::npos) return {};
    const auto b = s.find_last_not_of(L' ');
    return s.substr(a, b - a + 1);
}

// Only the characters of s are lowered, so prefix must be written in lower case; "GH_abc" matches
// "gh_", and an s shorter than the prefix fails.
bool startsWithNoCase(const std::string& s, const char* prefix) {
    for (std::size_t i = 0; prefix[i]; ++i)
        if (i >= s.size() || std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

// Two neighbouring characters with high low-bytes: the phone swapped remark and alias.
bool looksSwapped(const std::wstring& alias) {
    // Looks only at the low byte of each wide character, in adjacent pairs, so an alias of one
    // character never counts; U+4E2D has low byte 0x2D and does not count.
    for (std::size_t i = 0; i + 1 < alias.size(); ++i)
        if ((alias[i] & 0xFF) >= 0x80 && (alias[i + 1] & 0xFF) >= 0x80) return true;
    return false;
}

// A conversation's message of that time and body (a session's last message is usually
// among the last ones read, so the search runs from the end).
DBITEM_WxChat* findByTime(const DBITEM_WxFriend& f, int64_t time, const std::wstring& body) {
    // Returns the latest matching message, or nullptr when the conversation holds none with
    // exactly that time and body.
    for (auto it = f.members.rbegin(); it != f.members.rend(); ++it) {
        auto* m = static_cast<DBITEM_WxChat*>(*it);
        if (static_cast<int64_t>(m->time) == time && m->body() == body) return m;
    }
    return nullptr;
}

// Takes everything from the last dot of the whole path, dot included, and lowers it:
// "Video/ab/1.MP4" gives ".mp4". A path with no dot gives an empty string.
std::wstring lowerExtension(const std::wstring& path) {
    const auto dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return {};
    std::wstring e = path.substr(dot);
    for (wchar_t& c : e) c = static_cast<wchar_t>(std::towlower(c));
    return e;
}

// An empty path is false without touching the file system; a file-system error reported through ec
// also yields false.
bool fileExists(const std::wstring& path) {
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(fs::path(wideToUtf8(path)), ec);
}

}  // namespace

DBITEM_WxFriend* systemMessageFriend() {
    // Built once by a function-local static; the language text is preferred, the English name is
    // the fallback, and the user name is derived from whichever display name was chosen. The
    // record is never put into any account's maps.
    static DBITEM_WxFriend* system = [] {
        auto* f = new DBITEM_WxFriend;  // process-wide sender, never deleted
        f->displayName = GetLangText("SystemMessage");
        if (f->displayName.empty()) f->displayName = L"System message";
        f->userName = wideToUtf8(f->displayName);
        f->friendKind = kWxOfficial;
        return f;
    }();
    return system;
}

// The account is its own record (account points at itself), and the shared system sender is
// created here so later lookups find it ready.
CWxLocalUser::CWxLocalUser() {
    account = this;
    systemMessageFriend();
}

CWxLocalUser::~CWxLocalUser() = default;

// Exact match on the user name; nullptr when nobody is registered under it.
DBITEM_WxFriend* CWxLocalUser::FindFriend(const std::string& name) const {
    auto it = friendsByUserName.find(name);
    return it == friendsByUserName.end() ? nullptr : it->second;
}

// Every occurrence in friends and every map entry whose value is r are removed. Each map is
// scanned fully because r may sit under several keys, and erase returns the next iterator.
void CWxLocalUser::RemoveFriend(DBITEM_WxFriend* r) {
    friends.erase(std::remove(friends.begin(), friends.end(), r), friends.end());
    auto drop = [r](auto& map) {
        for (auto it = map.begin(); it != map.end();)
            it = it->second == r ? map.erase(it) : std::next(it);
    };
    drop(friendsByUserName);
    drop(friendsByNameId);
    drop(friendsByMd5);
    // The record stays in the store (nothing else points at it any more).
}

// The account goes into friends, the MD5 map and the user-name map, but not the number map. Its
// MD5 is derived from the user name only when missing. Calling this twice pushes it into friends
// twice.
void CWxLocalUser::RegisterSelf() {
    isAccount = true;
    friends.push_back(this);
    if (md5Name.empty() && !userName.empty()) md5Name = md5Hex(userName);
    friendsByMd5[md5Name] = this;
    friendsByUserName[userName] = this;
    account = this;
}

// AddFriend only inspects the holder. On success the store adopts the record and its raw pointer
// is returned. On refusal or on an MD5 merge this returns nullptr and the record is freed when the
// local unique_ptr ends.
DBITEM_WxFriend* CWxLocalUser::addOwned(std::unique_ptr<DBITEM_WxFriend> record, int kind, int replace,
                                         DBITEM_WxFriend** existing) {
    DBITEM_WxFriend* raw = record.get();
    if (!AddFriend(record, kind, replace, existing)) return nullptr;
    store.adopt(std::move(record));
    return raw;
}

// A number already known returns its contact. Otherwise a placeholder named with the fixed prefix
// and the number (42 gives prefix + "42") is registered as secondary, which marks it deleted. The
// result is nullptr if AddFriend merges it into an MD5 entry.
DBITEM_WxFriend* CWxLocalUser::unknownFriend(int32_t nameId) {
    auto known = friendsByNameId.find(nameId);
    if (known != friendsByNameId.end()) return known->second;
    auto f = std::make_unique<DBITEM_WxFriend>();
    f->nameId = nameId;
    f->userName = "未知好友_" + std::to_string(nameId);
    DBITEM_WxFriend* existing = nullptr;
    DBITEM_WxFriend* added = addOwned(std::move(f), kWxSecondary, 0, &existing);
    // A name already taken: the registered contact of that name stands for the number.
    DBITEM_WxFriend* chosen = added ? added : existing;
    // AddFriend already maps a non-negative number, so this only fills the gap when the existing
    // contact of that name stood in.
    if (chosen && !friendsByNameId.count(nameId)) friendsByNameId[nameId] = chosen;
    return chosen;
}

// Empty entries are skipped before positions are counted. With entries "Ann", "", "Bo", the
// display name is "Ann" and "Bo" becomes the remark. The remark falls back to the alias, which
// also applies after a swap.
void CWxLocalUser::decodeRemark(DBITEM_WxFriend& r) {
    std::vector<std::wstring> texts;
    for (const BlobEntry& e : decodeFieldList(r.remarkBlob))
        if (!e.text.empty()) texts.push_back(utf8ToWide(e.text));
    if (texts.size() > 0) r.displayName = trimBlanks(texts[0]);
    if (texts.size() > 1) r.remarkName = texts[1];
    if (texts.size() > 2) r.aliasName = texts[2];
    if (looksSwapped(r.aliasName)) std::swap(r.remarkName, r.aliasName);
    if (r.remarkName.empty() && !r.aliasName.empty()) r.remarkName = r.aliasName;
}

// The room keeps only the first entry carrying the data tag; its text is parsed as UTF-8 XML. Each
// element child of the root whose name begins with "Member" becomes a member record, filled from
// its UserName attribute and its Flag, InviterUserName and DisplayName children.
void CWxLocalUser::decodeRoom(DBITEM_WxFriend& room) {
    room.friendKind = kWxChatRoom;
    std::string roomData;
    for (const BlobEntry& e : decodeFieldList(room.chatRoomBlob))
        if (e.tag == kChatRoomDataTag) {
            roomData = e.text;
            break;
        }
    if (roomData.empty()) return;
    pugi::xml_document doc;
    if (!doc.load_buffer(roomData.data(), roomData.size(), pugi::parse_default, pugi::encoding_utf8)) return;
    const pugi::xml_node root = doc.document_element();
    for (pugi::xml_node m = root.first_child(); m; m = m.next_sibling()) {
        if (m.type() != pugi::node_element || std::string_view(m.name()).rfind("Member", 0) != 0) continue;
        auto member = std::make_unique<DBITEM_WxFriend>();
        member->account = this;
        member->userName = m.attribute("UserName").value();
        for (pugi::xml_node c = m.first_child(); c; c = c.next_sibling()) {
            const std::string_view name = c.name();
            if (name == "Flag") member->memberFlag = static_cast<int32_t>(textToInt64(c.child_value()));
            else if (name == "InviterUserName") member->inviterName = utf8ToWide(c.child_value());
            else if (name == "DisplayName") member->displayName = utf8ToWide(c.child_value());
        }
        if (member->userName.empty()) continue;
        // The room listed in its own member list points at itself but is not added to its own
        // memberOfRooms.
        if (member->userName == room.userName) {
            room.roomMembers.push_back(&room);
            continue;
        }
        // The account in a room's list: listed, but its name in that room does not
        // rename the account.
        DBITEM_WxFriend* known = member->userName == userName ? this : nullptr;
        // For the account, no record is registered and the parsed member is freed at the end of
        // the iteration. For others, a name already known is refused by addOwned and reported back
        // through known, so the existing record is listed unchanged.
        DBITEM_WxFriend* added = known ? nullptr : addOwned(std::move(member), kWxPerson, 0, &known);
        DBITEM_WxFriend* listed = added ? added : known;
        // Only nullptr when the member was merged into an account found by MD5; such a member is
        // not listed.
        if (!listed) continue;
        room.roomMembers.push_back(listed);
        listed->memberOfRooms.push_back(&room);
    }
}

// Returns 1 when the record is registered as its own entry. It returns 0 for null, for a refused
// duplicate, for an MD5 merge, and for the account's own row when that row carries no blob; in
// each 0 case the caller keeps ownership. A record sharing the account's name first hands its
// display name and small avatar to the account.
int CWxLocalUser::AddFriend(std::unique_ptr<DBITEM_WxFriend>& holder, int kind, int replace, DBITEM_WxFriend** existing) {
    DBITEM_WxFriend* record = holder.get();
    if (!record) return 0;
    DBITEM_WxFriend* known = FindFriend(record->userName);
    if (known == this) {
        if (!record->displayName.empty()) displayName = record->displayName;
        if (!record->smallHeadUrl.empty()) smallHeadUrl = record->smallHeadUrl;
        if (record->socialBlob.empty() && record->headImageBlob.empty() && record->remarkBlob.empty()) return 0;
    } else if (known) {
        // With replace 0, the known record wins and is handed back through existing when the
        // caller asked for it.
        if (!replace) {
            if (existing) *existing = known;
            return 0;
        }
        // With replace 1, the newcomer inherits the display name only when it has none. It always
        // inherits inviter and flag, and takes over every room membership by swapping pointers in
        // each room's member list. The old record then leaves all lists and maps but stays stored.
        if (record->displayName.empty()) record->displayName = known->displayName;
        record->inviterName = known->inviterName;
        record->memberFlag = known->memberFlag;
        for (DBITEM_WxFriend* room : known->memberOfRooms) {
            std::replace(room->roomMembers.begin(), room->roomMembers.end(), known, record);
            record->memberOfRooms.push_back(room);
        }
        RemoveFriend(known);
    }
    record->account = this;
    // The secondary kind marks a record deleted, for example the placeholders of unknownFriend.
    if (kind == kWxSecondary) record->deleted = 1;

    // Registration by MD5.
    DBITEM_WxFriend* current = record;
    bool merged = false;
    // A record arriving with its MD5 is registered under it directly; it overwrites whoever held
    // that MD5 and is never merged.
    if (!record->md5Name.empty()) {
        friendsByMd5[record->md5Name] = record;
        friends.push_back(record);
    } else {
        record->md5Name = md5Hex(record->userName);
        // operator[] creates an empty slot on first use, so an empty slot means no record with
        // this MD5 yet.
        DBITEM_WxFriend*& slot = friendsByMd5[record->md5Name];
        if (!slot) {
            friends.push_back(record);
            slot = record;
        } else {
            // An account found only by its folder meets its own contact row.
            DBITEM_WxFriend* e = slot;
            // The folder-found entry's old user-name mapping is dropped only if it still points at
            // that entry. The entry then takes the row's fields; its display name is kept when the
            // row has none, while remark and blobs are copied even when empty.
            if (friendsByUserName.count(e->userName) && friendsByUserName[e->userName] == e)
                friendsByUserName.erase(e->userName);
            e->userName = record->userName;
            e->remarkBlob = record->remarkBlob;
            if (!record->displayName.empty()) e->displayName = record->displayName;
            e->remarkName = record->remarkName;
            e->nameId = record->nameId;
            e->socialBlob = record->socialBlob;
            e->chatRoomBlob = record->chatRoomBlob;
            e->headImageBlob = record->headImageBlob;
            e->bigHeadUrl = record->bigHeadUrl;
            e->profileBlob = record->profileBlob;
            e->type = record->type;
            current = e;
            merged = true;
        }
    }
    DBITEM_WxFriend& r = *current;
    // Maps the user name to the surviving record, which is the new record or the merged entry.
    friendsByUserName[r.userName] = current;

    if (!r.remarkBlob.empty()) decodeRemark(r);
    // Example: a row "wxid_abc" with no remark blob and no display name is shown as "wxid_abc". A
    // name containing the unknown-local-user text is replaced the same way.
    if (r.displayName.empty() || r.displayName.find(utf8ToWide(kUnknownLocalUser)) != std::wstring::npos)
        r.displayName = !r.remarkName.empty() ? r.remarkName : utf8ToWide(r.userName);
    // Negative numbers are never registered in the number map.
    if (r.nameId >= 0) friendsByNameId[r.nameId] = current;

    if (r.profileBlob.size() > kMinProfileBytes) {
        const ProfileFields p = decodeProfile(r.profileBlob);
        r.gender = p.gender;
        r.region = utf8ToAnsi(p.region);
        if (!p.signature.empty()) r.signature = utf8ToWide(p.signature);
    }
    if (r.socialBlob.size() > kMinSocialBytes) {
        const std::vector<BlobEntry> social = decodeSocialList(r.socialBlob);
        if (social.size() > kSocialAvatarEntry + 1) r.socialText8 = social[kSocialAvatarEntry].text;
        if (social.size() > kSocialTextEntry) r.socialText10 += social[kSocialTextEntry].text;
    }
    // decodeRoom sets the room kind, but the classification below runs after it and decides the
    // final kind.
    if (!r.chatRoomBlob.empty()) decodeRoom(r);

    // Rules apply in order. "gh_x" is official and "1@chatroom" is a room. Type 33 is official and
    // type 5 a person, checked before the "wxid_" prefix. Type 3 is official only with brand text,
    // and anything else is official.
    if (kind != kWxUnclassified) {
        r.friendKind = kind;
    } else if (startsWithNoCase(r.userName, "gh_")) {
        r.friendKind = kWxOfficial;
    } else if (r.userName.find("@chatroom") != std::string::npos) {
        r.friendKind = kWxChatRoom;
    } else if (r.type > kTypeContactMax) {
        r.friendKind = r.type == kTypeOfficial ? kWxOfficial : kWxPerson;
    } else if (startsWithNoCase(r.userName, "wxid_")) {
        r.friendKind = kWxPerson;
    } else if (r.type == kTypeWithBrand) {
        r.friendKind = r.brandText.empty() ? kWxPerson : kWxOfficial;
    } else {
        r.friendKind = kWxOfficial;
    }

    // Avatars are filled only when no small URL is known. Entry 0 gives the small URL and entry 1
    // the big one if that is still empty, and texts of five characters or fewer are ignored. The
    // social entry 8 is the last fallback.
    if (r.smallHeadUrl.empty()) {
        if (r.headImageBlob.size() > kMinHeadImageBytes) {
            const std::vector<BlobEntry> head = decodeHeadImageList(r.headImageBlob);
            if (!head.empty() && head[0].text.size() > kMinUrlChars) r.smallHeadUrl = head[0].text;
            if (r.bigHeadUrl.empty() && head.size() > 1 && head[1].text.size() > kMinUrlChars)
                r.bigHeadUrl = head[1].text;
        }
        if (r.smallHeadUrl.empty() && !r.socialText8.empty()) r.smallHeadUrl = r.socialText8;
    }
    // A gender outside 0..2 shows the text at index 0.
    static const std::wstring kGenders[] = {L"未知", L"男", L"女"};
    r.genderText = kGenders[r.gender >= 0 && r.gender <= 2 ? r.gender : 0];
    // A merge reports 0 so addOwned frees the incoming record, whose data now lives in the merged
    // entry.
    return merged ? 0 : 1;
}

// ---------------------------------------------------------------- messages

int CWxLocalUser::AddMessage(DBITEM_WxFriend* f, std::unique_ptr<DBITEM_WxChat>& holder) {
    // The holder must own a message; its time starts as its creation time.
    DBITEM_WxChat& chat = *holder;
    chat.time = chat.createTime;
    // Key and text: a live message by its number; one restored from the index by the
    // row's number and time, with the row's text (which may carry a sender prefix).
    int64_t key = 0;
    // An index row's text is moved out of the row into the message, and the message takes the
    // row's number.
    if (chat.localId != -1) {
        key = wxMessageKey(chat.localId, 0);
    } else if (chat.indexRow) {
        chat.text = std::move(chat.indexRow->text);
        chat.localId = chat.indexRow->localId;
        key = wxMessageKey(chat.localId, chat.indexRow->createTime);
    }
    // bodyText points into the message itself; adopting the unique_ptr later moves only the
    // pointer, so this stays valid.
    chat.bodyText = &chat.text;
    // A message of unknown direction has no sender unless its prefix names one.
    const bool unknown = chat.direction == kWxDirectionUnknown;
    // For unknown direction the conversation is withheld, so a person or official chat gets a null
    // sender here; a room or secondary chat can still get a sender from its prefix.
    DBITEM_WxFriend* const conversation = unknown ? nullptr : f;
    if (chat.direction == kWxSent) {
        // Sent messages of a secondary placeholder are attributed to that placeholder, since it
        // stands for the chat's own owner.
        chat.sender = f->friendKind == kWxSecondary ? static_cast<DBITEM_WxFriend*>(f) : static_cast<DBITEM_WxFriend*>(this);
    } else if (!chat.sender) {
        if (f->friendKind == kWxPerson || f->friendKind == kWxOfficial) {
            chat.sender = conversation;
        } else if (f->friendKind == kWxChatRoom || f->friendKind == kWxSecondary) {
            // A room text "wxid_a:\nhello" names sender wxid_a and keeps "hello"; the two
            // characters of ":\n" are erased with the prefix.
            const std::size_t at = chat.text.find(L":\n");
            if (at != std::wstring::npos) {
                const std::string name = wideToUtf8(chat.text.substr(0, at));
                DBITEM_WxFriend* s = FindFriend(name);
                // An unknown prefix name becomes an outsider contact whose display name joins a
                // language text and the room's name. A VoIP status message creates none and leaves
                // the sender null.
                if (!s && chat.type != kChatTypeVoipStatus) {
                    auto outsider = std::make_unique<DBITEM_WxFriend>();
                    outsider->userName = name;
                    outsider->displayName = GetLangText("UserOutGroup") + f->displayName;
                    s = addOwned(std::move(outsider), kWxPerson, 0);
                }
                chat.sender = s;
                chat.text.erase(0, at + 2);
                // Direction is inferred from the prefix only for messages whose direction was
                // unknown.
                if (unknown) chat.direction = s == this ? kWxSent : kWxReceived;
            } else if (f->friendKind == kWxSecondary) {
                chat.deleted = 1;
                chat.sender = conversation;
            } else {
                // Type -1 keeps the conversation as sender; any other unnamed message in a room
                // comes from the system sender.
                chat.sender = chat.type == -1 ? conversation : systemMessageFriend();
            }
        } else {
            chat.sender = chat.type == -1 ? conversation : systemMessageFriend();
        }
    }
    // A repeated key is refused with 0 and the holder still owns the message, although its sender
    // and text have already been adjusted. ReconcileIndexedMessage relies on this to take its row
    // back.
    if (f->messagesById.count(key)) return 0;
    PrepareContent(f, &chat);
    DBITEM_WxChat* raw = store.adopt(std::move(holder));
    f->messagesById.emplace(key, raw);
    f->members.push_back(raw);
    raw->owner = f;
    // The conversation's time follows its newest message.
    if (raw->time > f->time) f->time = raw->time;
    return 1;
}

// Returns -1 when no live message has this number and time. It returns 0 when one does but was
// already matched, and 1 on the first match, which marks it indexed.
int CWxLocalUser::MatchLiveMessage(DBITEM_WxFriend* f, int32_t localId, int32_t createTime) {
    auto live = f->messagesById.find(wxMessageKey(localId, 0));
    if (live == f->messagesById.end() || live->second->createTime != createTime) return -1;
    if (live->second->indexed) return 0;
    live->second->indexed = true;
    return 1;
}

int CWxLocalUser::ReconcileIndexedMessage(std::unique_ptr<DBITEM_WxBakChatContent>& row, DBITEM_WxFriend* f) {
    // A live message with the same number and time holds the same text: the row is spent.
    if (const int matched = MatchLiveMessage(f, row->localId, row->createTime); matched >= 0) {
        // Only the first matching row is consumed; a second row for the same live message returns
        // 0 and keeps the row.
        if (matched) row.reset();
        return matched;
    }
    // A message already restored under this number and time consumes the row as well.
    if (f->messagesById.count(wxMessageKey(row->localId, row->createTime))) {
        row.reset();
        return 1;
    }
    // A row carved out of the index after the sessions were read: the session may have
    // restored this very message (the conversation's last, same time and text) already.
    if (const SessionFileRecord* s = f->session; s && s->missing && s->chat && s->chat->owner == f &&
                                                 s->chat->createTime == row->createTime && s->chat->body() == row->text) {
        row.reset();
        return 1;
    }
    // The row becomes a deleted message; on refusal the row is handed back to the caller's holder.
    auto chat = std::make_unique<DBITEM_WxChat>();
    chat->createTime = row->createTime;
    chat->deleted = 1;
    chat->indexRow = std::move(row);
    if (!AddMessage(f, chat)) {
        row = std::move(chat->indexRow);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- sessions

void CWxLocalUser::RegisterSessionFile(const std::string& path) {
    std::error_code ec;
    // Non-regular files are skipped, and paths are deduplicated as exact strings.
    if (!fs::is_regular_file(path, ec)) return;
    if (!sessionPaths.insert(path).second) return;
    auto s = std::make_unique<SessionFileRecord>();
    s->path = path;
    sessionFiles.push_back(std::move(s));
}

void CWxLocalUser::ReadSessionFiles() {
    for (auto& holder : sessionFiles) {
        SessionFileRecord& s = *holder;
        std::string bytes;
        std::error_code ec;
        const auto size = fs::file_size(s.path, ec);
        // 64u << 20 is 64 MiB; larger files and size errors skip the file.
        if (ec || size > (64u << 20)) continue;  // session files are kilobytes
        if (FILE* f = std::fopen(s.path.c_str(), "rb")) {
            bytes.resize(size);
            // A short read shrinks the buffer to the bytes actually read.
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
            std::fclose(f);
        } else {
            continue;
        }
        const SessionData d = decodeSession(bytes);
        s.time = d.time;
        s.found = d.found;
        DBITEM_WxFriend* conversation = nullptr;
        for (std::size_t i = 0; i < d.entries.size(); ++i) {
            const BlobEntry& e = d.entries[i];
            switch (e.tag) {
                case kSessionUserName:
                    // Only the first user-name entry names the conversation; later ones are
                    // ignored.
                    if (conversation) break;
                    s.userName = e.text;
                    conversation = FindFriend(e.text);
                    if (!conversation) {
                        auto f = std::make_unique<DBITEM_WxFriend>();
                        f->userName = e.text;
                        f->deleted = 1;
                        // An unknown name becomes a deleted contact classified by AddFriend's
                        // rules. If AddFriend returns nullptr and the name is the account's own,
                        // the account is the conversation.
                        conversation = addOwned(std::move(f), kWxUnclassified, 1);
                        if (!conversation && e.text == userName) conversation = this;
                    }
                    break;
                case kSessionDisplayName:
                    // i counts entries of every tag, so a display name found sixth or later is
                    // ignored.
                    if (i < kSessionNameEntries) s.displayName = utf8ToWide(e.text);
                    break;
                case kSessionRemark: s.remark = utf8ToWide(e.text); break;
                case kSessionSignature:
                    if (conversation && conversation->signature.empty()) conversation->signature = utf8ToWide(e.text);
                    break;
                case kSessionSender: s.senderName = e.text; break;
                case kSessionText: s.text = utf8ToWide(e.text); break;
                case kSessionAltText:
                    // Image-state markers are not message text and are never kept as the
                    // alternative text.
                    if (std::none_of(std::begin(kImageStates), std::end(kImageStates),
                                     [&](const char* t) { return e.text == t; }))
                        s.altText = utf8ToWide(e.text);
                    break;
                case kSessionAltText2:
                    // Used only while no alternative text is set, so a later primary entry still
                    // overwrites it.
                    if (s.altText.empty()) s.altText = utf8ToWide(e.text);
                    break;
                case kSessionHeadUrl:
                case kSessionHeadUrl2:
                    if (conversation && conversation->smallHeadUrl.empty()) conversation->smallHeadUrl = e.text;
                    break;
                default: break;
            }
        }
        // A session that names no conversation stays unattached.
        if (!conversation) continue;
        // Session names fill only a missing display name or one equal to the user name; the remark
        // is filled only when missing or equal to the display name.
        if (conversation->displayName.empty() || conversation->displayName == utf8ToWide(conversation->userName))
            if (!s.displayName.empty()) conversation->displayName = s.displayName;
        if (conversation->remarkName.empty() || conversation->remarkName == conversation->displayName)
            if (!s.remark.empty()) conversation->remarkName = s.remark;
        if (s.text.empty()) s.text = s.altText;
        // The session is attached even when it has no text.
        conversation->session = &s;
        if (s.text.empty()) continue;
        std::wstring text = s.text;
        const std::size_t prefix = text.find(L":\n");
        if (prefix != std::wstring::npos) text.erase(0, prefix + 2);
        // Who wrote the last message: the session names its sender.
        DBITEM_WxFriend* sender = s.senderName == userName ? this : FindFriend(s.senderName);
        // The sender is the account, a registered contact, or failing both the conversation
        // itself.
        if (!sender) sender = conversation;
        if (DBITEM_WxChat* known = findByTime(*conversation, s.time, text)) {
            s.chat = known;
            // A message restored from the index alone learns its direction here.
            if (known->direction == kWxDirectionUnknown && !s.senderName.empty()) {
                known->sender = sender;
                known->direction = sender == this ? kWxSent : kWxReceived;
            }
            continue;
        }
        // No stored message matches, so the session's last message is restored as a deleted
        // message. If AddMessage refuses it, the session keeps ownership so s.chat stays valid.
        s.missing = true;
        auto chat = std::make_unique<DBITEM_WxChat>();
        DBITEM_WxChat* raw = chat.get();
        chat->createTime = static_cast<int32_t>(s.time);
        chat->text = text;
        chat->deleted = 1;
        chat->sender = sender;
        chat->direction = sender == this ? kWxSent : kWxReceived;
        if (!AddMessage(conversation, chat)) s.ownedChat = std::move(chat);
        s.chat = raw;
    }
}

void CWxLocalUser::ReconcileCarvedIndex() {
    // Rows whose user number names nobody: a session's missing last message with the
    // same text tells whose they are.
    for (std::size_t i = carvedIndexRows.size(); i-- > 0;) {
        auto& row = carvedIndexRows[i];
        if (!row || friendsByNameId.count(row->nameId) || row->text.empty()) continue;
        for (DBITEM_WxFriend* f : friends) {
            SessionFileRecord* s = f->session;
            if (!s || !s->missing || !s->chat || s->chat->body() != row->text) continue;
            // When both times are known and differ, the search for this row stops at this contact
            // instead of trying other contacts.
            if (s->chat->createTime != 0 && row->createTime != 0 && s->chat->createTime != row->createTime) break;
            // The contact adopts the row's number, so later rows with that number find it in the
            // second pass.
            f->nameId = row->nameId;
            s->chat->time = row->time;
            friendsByNameId[row->nameId] = f;
            row.reset();
            break;
        }
    }
    for (std::size_t i = carvedIndexRows.size(); i-- > 0;) {
        auto& row = carvedIndexRows[i];
        if (!row) continue;
        auto it = friendsByNameId.find(row->nameId);
        // Remaining rows go to the contact of their number or to a placeholder made by
        // unknownFriend.
        DBITEM_WxFriend* f = it != friendsByNameId.end() ? it->second : unknownFriend(row->nameId);
        if (!f) continue;
        ReconcileIndexedMessage(row, f);
    }
    // Rows not consumed by either pass are discarded.
    carvedIndexRows.clear();
}

// ---------------------------------------------------------------- content and media

std::wstring CWxLocalUser::mediaKey(const DBITEM_WxFriend& f, int32_t localId) const {
    // Example: MD5 folder "ab12" and local id 17 give "ab12/17", the same key ScanMedia builds
    // from "Img/ab12/17.pic".
    return utf8ToWide(f.md5Name) + L"/" + std::to_wstring(localId);
}

const DBITEM_FileList* CWxLocalUser::FindMedia(int map, const std::wstring& key) const {
    // A map index outside the table yields nullptr.
    if (map < 0 || map >= kMediaMapCount) return nullptr;
    auto it = mediaMaps[static_cast<std::size_t>(map)].find(key);
    return it == mediaMaps[static_cast<std::size_t>(map)].end() ? nullptr : it->second;
}

std::wstring CWxLocalUser::copyToCache(const DBITEM_FileList& file, const std::wstring& extension) const {
    // Only names this program makes: the file ID's hex digits and a plain extension.
    if (cacheFolder.empty() || file.fileID.size() != 40 ||
        !std::all_of(file.fileID.begin(), file.fileID.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return file.diskPath;
    if (extension.size() < 2 || extension.size() > 12 ||
        !std::all_of(extension.begin() + 1, extension.end(), [](wchar_t c) { return std::iswalnum(c) || c == L'_'; }))
        return file.diskPath;
    // The copy is named by file ID plus extension and overwrites an earlier copy of the same name.
    const fs::path target = fs::path(cacheFolder) / (file.fileID + wideToUtf8(extension));
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    fs::copy_file(fs::path(wideToUtf8(file.diskPath)), target, fs::copy_options::overwrite_existing, ec);
    return utf8ToWide(target.string());
}

void CWxLocalUser::PrepareContent(DBITEM_WxFriend* f, DBITEM_WxChat* chat) {
    // Only messages of unknown type and the media types look into the media maps.
    static const int kMediaTypes[] = {-1, kWxTypeImage, kWxTypeVoice, kWxTypeVideo, kWxTypeApp};
    // The media key is built only for these types; other types keep an empty key.
    const bool mayHaveMedia = std::find(std::begin(kMediaTypes), std::end(kMediaTypes), chat->type) != std::end(kMediaTypes);
    const std::wstring key = mayHaveMedia ? mediaKey(*f, chat->localId) : std::wstring();
    // A live message of unknown type takes the type of the first map, in map order, that holds its
    // key; the table gives the message type for each map index.
    if (chat->type == -1 && chat->localId != -1) {
        static const int kTypeOfMap[kMediaMapCount] = {kWxTypeImage, kWxTypeImage, kWxTypeImage, kWxTypeImage,
                                                      kWxTypeVoice, kWxTypeVideo, kWxTypeVideo, kWxTypeApp};
        for (int m = 0; m < kMediaMapCount; ++m)
            if (FindMedia(m, key)) {
                chat->type = kTypeOfMap[m];
                break;
            }
    }
    const DBITEM_FileList* toCopy = nullptr;
    std::wstring extension;
    switch (chat->type) {
        case kWxTypeImage: {
            chat->contentKind = kWxImage;
            // The HD picture is the full image, and the preview is sought in the plain, mid and
            // thumbnail maps in that order.
            const DBITEM_FileList* full = FindMedia(kMediaPicHd, key);
            const DBITEM_FileList* preview = FindMedia(kMediaPic, key);
            if (!preview) preview = FindMedia(kMediaPicMid, key);
            if (!preview) preview = FindMedia(kMediaPicThumb, key);
            if (full) {
                chat->extraText = full->diskPath;
                // With both an HD file and an existing preview on disk, the message text becomes
                // the preview's path (copied to the cache unless the folder is loose).
                if (preview && fileExists(preview->diskPath)) {
                    chat->renderedText = L"[图片]";
                    chat->text = looseFolder ? preview->diskPath : copyToCache(*preview, L".jpg");
                    chat->contentKind = kWxImageWithPreview;
                }
            } else if (preview) {
                chat->extraText = preview->diskPath;
            }
            break;
        }
        case kWxTypeVoice: {
            chat->contentKind = kWxVoice;
            chat->mediaState = kWxMediaMissing;
            if (const DBITEM_FileList* audio = FindMedia(kMediaAudio, key)) {
                chat->extraText = audio->diskPath;
                // A voice counts as present only for an .aud file that exists; it is then queued
                // for conversion and the queue's state is kept.
                if (audio->relativePath.find(L".aud") != std::wstring::npos && fileExists(audio->diskPath)) {
                    chat->mediaState = kWxMediaPresent;
                    chat->voiceState = WxVoiceQueue::instance().queueVoice(*chat, cacheFolder);
                }
            }
            break;
        }
        case kWxTypeVideo: {
            chat->contentKind = kWxVideo;
            const DBITEM_FileList* video = FindMedia(kMediaVideo, key);
            if (!video) {
                // Without the video itself, its thumbnail is shown as an image.
                chat->contentKind = kWxImage;
                video = FindMedia(kMediaVideoThumb, key);
            }
            if (video) {
                chat->extraText = video->diskPath;
                toCopy = video;
                extension = lowerExtension(video->relativePath);
            }
            break;
        }
        case kWxTypeApp: {
            if (appSubType(chat->body()) != kWxAppFile) break;
            const DBITEM_FileList* file = FindMedia(kMediaOpenData, key);
            if (!file) {
                chat->contentKind = kWxSharedFileMissing;
                break;
            }
            chat->extraText = file->diskPath;
            toCopy = file;
            extension = lowerExtension(file->relativePath);
            // The first four characters decide the kind: ".jpeg" gives ".jpe" and becomes a shared
            // file, while ".pic_hd" gives ".pic" and becomes an image.
            const std::wstring four = extension.substr(0, 4);
            if (four == L".mp3" || four == L".mp2" || four == L".wav") chat->contentKind = kWxVoice;
            else if (four == L".jpg" || four == L".pic" || four == L".bmp" || four == L".png") chat->contentKind = kWxImage;
            else if (four == L".mp4" || four == L".avi" || four == L".mov") chat->contentKind = kWxVideo;
            else chat->contentKind = kWxShared;
            break;
        }
        default: {
            const std::wstring url = stickerUrl(chat->body());
            if (!url.empty()) {
                chat->extraText = url;
                chat->contentKind = kWxImage;
                chat->mediaState = kWxMediaPresent;
            }
        }
    }
    // Voice is excluded because its state was set above from the .aud check.
    if (!chat->extraText.empty() && chat->type != kWxTypeVoice)
        chat->mediaState = fileExists(chat->extraText) ? kWxMediaPresent : kWxMediaMissing;
    // Only files found on disk are copied, and never when the account folder is loose.
    if (toCopy && chat->mediaState == kWxMediaPresent && !looseFolder) chat->extraText = copyToCache(*toCopy, extension);
    chat->kind = chat->mediaState;

    // What a reader sees.
    if (chat->renderedText.empty()) {
        // If rendering leaves the body unchanged, a description by type is tried. The result is
        // stored only when it differs from the body, so a plain text keeps an empty renderedText.
        std::wstring shown = RenderWxMessage(chat->body());
        if (shown == chat->body()) shown = describeWxMessage(chat->type, chat->body());
        if (chat->type == kWxTypeVoice && !chat->voiceState.empty()) shown += L" (" + chat->voiceState + L")";
        if (shown != chat->body()) chat->renderedText = std::move(shown);
    }
}

// ---------------------------------------------------------------- media

void CWxLocalUser::ScanMedia(const std::vector<AccountFile>& files) {
    // Clearing the maps and files drops every earlier file record, so pointers from a previous
    // scan are no longer valid.
    for (auto& m : mediaMaps) m.clear();
    mediaFiles.clear();
    struct Folder {
        const char* prefix;
        int firstMap;
    };
    static const Folder kFolders[] = {{"Img/", kMediaPic}, {"Audio/", kMediaAudio}, {"Video/", kMediaVideo}, {"OpenData/", kMediaOpenData}};
    for (const AccountFile& file : files) {
        const Folder* folder = nullptr;
        std::size_t at = std::string::npos;
        for (const Folder& fo : kFolders) {
            // The folder counts at the start of the path or after a slash, and the first folder in
            // table order wins. at ends up at the folder name, past any slash.
            at = file.inAccount.rfind(fo.prefix, 0) == 0 ? 0 : file.inAccount.find(std::string("/") + fo.prefix);
            if (at == std::string::npos) continue;
            if (at != 0) ++at;
            folder = &fo;
            break;
        }
        if (!folder) continue;
        const std::string rest = file.inAccount.substr(at + std::strlen(folder->prefix));
        const std::size_t dot = rest.rfind('.');
        // The key is the rest up to its last dot. A rest without a dot loses only its last
        // character, so "ab12/17x" gives "ab12/17".
        const std::string key = dot == std::string::npos ? rest.substr(0, rest.empty() ? 0 : rest.size() - 1) : rest.substr(0, dot);
        const std::string ext = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
        int map = -1;
        switch (folder->firstMap) {
            case kMediaPic:
                if (ext == "pic") map = kMediaPic;
                else if (ext == "pic_mid") map = kMediaPicMid;
                else if (ext == "pic_thum") map = kMediaPicThumb;
                else if (ext == "pic_hd") map = kMediaPicHd;
                break;
            case kMediaAudio: map = kMediaAudio; break;
            case kMediaVideo:
                if (ext == "mp4") map = kMediaVideo;
                else if (ext == "video_thum") map = kMediaVideoThumb;
                break;
            // Any file under OpenData/ goes to the open-data map, whatever its extension.
            default: map = kMediaOpenData;
        }
        if (map < 0) continue;
        auto record = std::make_unique<DBITEM_FileList>();
        record->fileID = file.fileID;
        record->relativePath = utf8ToWide(file.inAccount);
        record->diskPath = utf8ToWide(file.diskPath);
        record->fileName = utf8ToWide(rest);
        // A later file with the same key replaces the map entry, but every record stays owned in
        // mediaFiles.
        mediaMaps[static_cast<std::size_t>(map)][utf8ToWide(key)] = record.get();
        mediaFiles.push_back(std::move(record));
    }
}
