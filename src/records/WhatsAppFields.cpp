// Field lists of the WhatsApp records.
#include "records/Fields.h"
#include "records/WhatsAppRecords.h"

namespace {
// Unchecked downcast: each list assumes the caller passes a record of that list's own type.
template <class T>
const T& as(const BaseItem& r) {
    return static_cast<const T&>(r);
}
// Integer columns all leave as doubles.
FieldValue number(double v) { return v; }
}  // namespace

FieldList whatsAppFields() {
    using M = DBITEM_WhatsApp;
    // Built once on the first call from the message columns handed to withBaseFields. String
    // entries are views into the record and must not outlive it.
    static const std::vector<Field> kFields = withBaseFields({
        {"Pk", [](const BaseItem& r) { return number(as<M>(r).Pk); }},
        {"Text", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<M>(r).Text); }},
        {"IsFromMe", [](const BaseItem& r) { return number(as<M>(r).IsFromMe); }},
        {"FromJid", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<M>(r).FromJid); }},
        {"PushName", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<M>(r).PushName); }},
        {"ToJid", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<M>(r).ToJid); }},
        {"ChatSession", [](const BaseItem& r) { return number(as<M>(r).ChatSession); }},
    });
    return kFields;
}

FieldList whatsAppChatFields() {
    using C = DBITEM_WhatsAppFriend;
    // A plain array, not passed to withBaseFields as the message list is. deleted and time come
    // straight from BaseItem, and name, partnerJid and deletedCount from the chat record.
    static const Field kFields[] = {
        {"name", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<C>(r).ChatName); }},
        {"partnerJid", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<C>(r).PartnerJid); }},
        {"deleted", [](const BaseItem& r) { return number(r.deleted); }},
        {"deletedCount", [](const BaseItem& r) { return number(as<C>(r).deletedCount); }},
        {"time", [](const BaseItem& r) { return number(r.time); }},
    };
    return kFields;
}
