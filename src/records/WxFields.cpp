// Field lists of the WeChat records.
#include "records/Fields.h"
#include "records/WxRecords.h"

namespace {
template <class T>
const T& as(const BaseItem& r) {
    return static_cast<const T&>(r);
}
FieldValue number(double v) { return v; }
// wide and utf8 return views into the string passed in, so they must be given strings that outlive
// the value, such as record members or the static empties below.
FieldValue wide(const std::wstring& s) { return std::wstring_view(s); }
FieldValue utf8(const std::string& s) { return std::string_view(s); }
using F = DBITEM_WxFriend;
using M = DBITEM_WxChat;

// A message with no sender yields this static empty string rather than a temporary, since the
// caller wraps the result in a view that would otherwise dangle. senderFriend casts the sender
// pointer to DBITEM_WxFriend, so the sender must be one or be null.
const std::wstring& senderName(const M& m) {
    static const std::wstring kNone;
    const F* s = m.senderFriend();
    return s ? s->displayName : kNone;
}
// The same pattern for the sender's UTF-8 userName.
const std::string& senderUserName(const M& m) {
    static const std::string kNone;
    const F* s = m.senderFriend();
    return s ? s->userName : kNone;
}
}  // namespace

FieldList wxContactFields() {
    // The contacts list is not passed to withBaseFields, so only these entries appear. roomMembers
    // hands out a pointer to the record's vector of member names, not the member records.
    static const Field kFields[] = {
        {"userName", [](const BaseItem& r) { return utf8(as<F>(r).userName); }},
        {"displayName", [](const BaseItem& r) { return wide(as<F>(r).displayName); }},
        {"aliasName", [](const BaseItem& r) { return wide(as<F>(r).aliasName); }},
        {"remarkName", [](const BaseItem& r) { return wide(as<F>(r).remarkName); }},
        {"region", [](const BaseItem& r) { return utf8(as<F>(r).region); }},
        {"gender", [](const BaseItem& r) { return number(as<F>(r).gender); }},
        {"signature", [](const BaseItem& r) { return wide(as<F>(r).signature); }},
        {"friendKind", [](const BaseItem& r) { return number(as<F>(r).friendKind); }},
        {"type", [](const BaseItem& r) { return number(as<F>(r).type); }},
        {"md5Name", [](const BaseItem& r) { return utf8(as<F>(r).md5Name); }},
        {"smallHeadUrl", [](const BaseItem& r) { return utf8(as<F>(r).smallHeadUrl); }},
        {"bigHeadUrl", [](const BaseItem& r) { return utf8(as<F>(r).bigHeadUrl); }},
        {"encodeUserName", [](const BaseItem& r) { return utf8(as<F>(r).encodeUserName); }},
        {"roomMembers", [](const BaseItem& r) -> FieldValue { return &as<F>(r).roomMemberNames; }},
        {"deleted", [](const BaseItem& r) { return number(r.deleted); }},
    };
    return kFields;
}

FieldList wxConversationFields() {
    // A conversation uses the contact record type but shows fewer of its columns and adds
    // deletedCount and time. The messages held in messagesById are not exposed.
    static const Field kFields[] = {
        {"name", [](const BaseItem& r) { return wide(as<F>(r).displayName); }},
        {"userName", [](const BaseItem& r) { return utf8(as<F>(r).userName); }},
        {"remarkName", [](const BaseItem& r) { return wide(as<F>(r).remarkName); }},
        {"friendKind", [](const BaseItem& r) { return number(as<F>(r).friendKind); }},
        {"md5Name", [](const BaseItem& r) { return utf8(as<F>(r).md5Name); }},
        {"roomMembers", [](const BaseItem& r) -> FieldValue { return &as<F>(r).roomMemberNames; }},
        {"deleted", [](const BaseItem& r) { return number(r.deleted); }},
        {"deletedCount", [](const BaseItem& r) { return number(as<F>(r).deletedCount); }},
        {"time", [](const BaseItem& r) { return number(r.time); }},
    };
    return kFields;
}

FieldList wxMessageFields() {
    // sender and senderUserName follow the message's sender pointer into another record, so that
    // contact must outlive any value taken from them. text is shownText(): renderedText when it is
    // set, else the body.
    static const std::vector<Field> kFields = withBaseFields({
        {"localId", [](const BaseItem& r) { return number(as<M>(r).localId); }},
        {"type", [](const BaseItem& r) { return number(as<M>(r).type); }},
        {"direction", [](const BaseItem& r) { return number(as<M>(r).direction); }},
        {"sender", [](const BaseItem& r) { return wide(senderName(as<M>(r))); }},
        {"senderUserName", [](const BaseItem& r) { return utf8(senderUserName(as<M>(r))); }},
        {"text", [](const BaseItem& r) { return wide(as<M>(r).shownText()); }},
        {"contentKind", [](const BaseItem& r) { return number(as<M>(r).contentKind); }},
        {"mediaState", [](const BaseItem& r) { return number(as<M>(r).mediaState); }},
        {"mediaPath", [](const BaseItem& r) { return wide(as<M>(r).extraText); }},  // a file on this machine, or a URL
        {"voiceState", [](const BaseItem& r) { return wide(as<M>(r).voiceState); }},
    });
    return kFields;
}
