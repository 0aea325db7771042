// Field list of the address-book person.
#include "records/ContactRecords.h"
#include "records/Fields.h"

namespace {
// Unchecked downcast: every getter below requires that the record really is a DBITEM_AdrBFriend.
const DBITEM_AdrBFriend& as(const BaseItem& r) { return static_cast<const DBITEM_AdrBFriend&>(r); }
// Turns int32_t members such as RowId and CreationDate into the double alternative, so each lambda
// that returns number() has FieldValue as its return type.
FieldValue number(double v) { return v; }
}  // namespace

// The base fields deleted, time, title and body come first. Because title reads DisplayName and
// body reads FirstPhonetic, those two values appear twice in the list. Phones is returned as a
// pointer to the vector and is valid only while the record lives.
FieldList contactFields() {
    // The list is built once, on the first call. The returned span points into this static vector,
    // so it stays valid for the rest of the program.
    static const std::vector<Field> kFields = withBaseFields({
        {"RowId", [](const BaseItem& r) { return number(as(r).RowId); }},
        {"DisplayName", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).DisplayName); }},
        {"First", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).First); }},
        {"Last", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).Last); }},
        {"Middle", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).Middle); }},
        {"FirstPhonetic", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).FirstPhonetic); }},
        {"MiddlePhonetic", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).MiddlePhonetic); }},
        {"LastPhonetic", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).LastPhonetic); }},
        {"Note", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).Note); }},
        {"Birthday", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).Birthday); }},
        {"JobTitle", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).JobTitle); }},
        {"CreationDate", [](const BaseItem& r) { return number(as(r).CreationDate); }},
        {"ImageURI", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).ImageURI); }},
        {"Email", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).Email); }},
        {"Url", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).Url); }},
        {"Address", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).Address); }},
        {"Remark", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).Remark); }},
        {"Phones", [](const BaseItem& r) -> FieldValue { return &as(r).Phones; }},
    });
    return kFields;
}
