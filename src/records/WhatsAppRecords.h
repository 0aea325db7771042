#pragma once
// WhatsApp: one message of ChatStorage.sqlite and one chat (the messages exchanged with
// one partner: a person or a group).
#include <cstdint>
#include <string>

#include "records/BaseItem.h"
#include "records/Fields.h"

// `time`: when the message was sent or received, in seconds since 1970.
class DBITEM_WhatsApp : public BaseItem {
public:
    DBITEM_WhatsApp() {
        titleText = &ToJid;
        bodyText = &Text;
    }

    int32_t Pk = -1;
    std::wstring Text;
    int32_t IsFromMe = 0;   // 1: written on this phone
    std::wstring FromJid;   // the author's identifier ("Unknown user" text when none is stored)
    std::wstring PushName;  // the author's chosen name, when stored as text
    std::wstring ToJid;     // the addressee's identifier
    int32_t ChatSession = 0;  // the row of the chat in the chat-session table (0: unknown)
};

class DBITEM_WhatsAppFriend : public FriendItem {
public:
    DBITEM_WhatsAppFriend() {
        titleText = &ChatName;
        bodyText = &ChatName;
    }

    std::wstring ChatName;    // the partner's name when the chat list has one, else PartnerJid
    std::wstring PartnerJid;  // the identifier of the person or group the chat is with
    int32_t deletedCount = 0;
};

FieldList whatsAppFields();
FieldList whatsAppChatFields();
