#pragma once
// SMS / iMessage records: one message, one handle row, one conversation.
#include <cstdint>
#include <string>

#include "records/BaseItem.h"
#include "records/Fields.h"

class DBITEM_Message : public BaseItem {
public:
    DBITEM_Message() {
        titleText = &uncanonicalized_id;
        bodyText = &text;
    }

    int32_t ROWID = -1;
    std::string guid;                   // UTF-8
    std::wstring text;
    int32_t handle_id = 0;
    std::wstring account;
    int32_t is_sent = 0;
    std::string destination_caller_id;  // UTF-8
    std::wstring id;                    // the peer's address (handle.id)
    std::wstring uncanonicalized_id;    // replaced by `id` when empty
    // Current phones: the last edit and the unsending of the message (raw column values,
    // 0 when it never happened), and for a message in "Recently Deleted" the time the user
    // deleted it (seconds since 1970, 0 otherwise).
    int64_t date_edited = 0;
    int64_t date_retracted = 0;
    double delete_date = 0;
};

// One row of the handle table: its uncanonicalized_id, or its id when that is empty.
class DBITEM_handle : public BaseItem {
public:
    DBITEM_handle() {
        titleText = &uncanonicalized_id;
        bodyText = &uncanonicalized_id;
    }

    std::wstring uncanonicalized_id;
};

// One SMS conversation. Its members are owned by the extractor's store.
class DBITEM_MsgFriend : public FriendItem {
public:
    DBITEM_MsgFriend() {
        titleText = &displayName;
        bodyText = &displayName;
    }

    std::wstring displayName;  // the contact's name, else the peer's address
    std::wstring peerId;       // the peer's address
    int32_t deletedCount = 0;
};

// Field lists (records/Fields.h): a message, and a conversation without its members.
FieldList messageFields();
FieldList conversationFields();
