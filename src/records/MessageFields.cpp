// Field lists of the message records.
#include "records/Fields.h"
#include "records/MessageRecords.h"

namespace {
// Unchecked downcast: the caller must pass a record whose dynamic type really is T, as each list
// below assumes for its own record type; any other record gives undefined behaviour.
template <class T>
const T& as(const BaseItem& r) {
    return static_cast<const T&>(r);
}
// Every numeric column, whatever its integer width, leaves this file as a double through this one
// helper.
FieldValue number(double v) { return v; }
}  // namespace

FieldList messageFields() {
    using M = DBITEM_Message;
    // Built once, on the first call, from the message's own columns handed to withBaseFields. Each
    // string entry returns a view into the record, so a value read from it must not outlive the
    // record.
    static const std::vector<Field> kFields = withBaseFields({
        {"ROWID", [](const BaseItem& r) { return number(as<M>(r).ROWID); }},
        {"guid", [](const BaseItem& r) -> FieldValue { return std::string_view(as<M>(r).guid); }},
        {"text", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<M>(r).text); }},
        {"handle_id", [](const BaseItem& r) { return number(as<M>(r).handle_id); }},
        {"account", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<M>(r).account); }},
        {"is_sent", [](const BaseItem& r) { return number(as<M>(r).is_sent); }},
        {"destination_caller_id",
         [](const BaseItem& r) -> FieldValue { return std::string_view(as<M>(r).destination_caller_id); }},
        {"id", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<M>(r).id); }},
        {"uncanonicalized_id",
         [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<M>(r).uncanonicalized_id); }},
        {"date_edited", [](const BaseItem& r) { return number(static_cast<double>(as<M>(r).date_edited)); }},
        {"date_retracted", [](const BaseItem& r) { return number(static_cast<double>(as<M>(r).date_retracted)); }},
        {"delete_date", [](const BaseItem& r) { return number(as<M>(r).delete_date); }},
    });
    return kFields;
}

FieldList conversationFields() {
    using C = DBITEM_MsgFriend;
    // A plain array: unlike messageFields these entries are not passed to withBaseFields. deleted
    // and time are read from the BaseItem itself with no downcast, and the other entries from the
    // conversation record.
    static const Field kFields[] = {
        {"name", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<C>(r).displayName); }},
        {"peerId", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<C>(r).peerId); }},
        {"deleted", [](const BaseItem& r) { return number(r.deleted); }},
        {"deletedCount", [](const BaseItem& r) { return number(as<C>(r).deletedCount); }},
        {"time", [](const BaseItem& r) { return number(r.time); }},
    };
    return kFields;
}
