// Field list of the note.
#include "records/Fields.h"
#include "records/NoteRecords.h"

namespace {
// Unchecked downcast to this file's one record type: every entry below relies on the caller
// passing a DBITEM_Note.
const DBITEM_Note& as(const BaseItem& r) { return static_cast<const DBITEM_Note&>(r); }
FieldValue number(double v) { return v; }
}  // namespace

FieldList noteFields() {
    // Built once on the first call. BodyState is cast because an enum class has no implicit
    // conversion to double. AttachmentPaths is handed out as a pointer to the record's vector, so,
    // like the string views, it is valid only while the note lives. Ent, Opt and FromNoteData have
    // no entry.
    static const std::vector<Field> kFields = withBaseFields({
        {"Pk", [](const BaseItem& r) { return number(as(r).Pk); }},
        {"Owner", [](const BaseItem& r) { return number(as(r).Owner); }},
        {"NoteDataId", [](const BaseItem& r) { return number(as(r).NoteDataId); }},
        {"Title", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).Title); }},
        {"Snippet", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).Snippet); }},
        {"Body", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).Body); }},
        {"CreationDate", [](const BaseItem& r) { return number(static_cast<double>(as(r).CreationDate)); }},
        {"Folder", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as(r).Folder); }},
        {"Identifier", [](const BaseItem& r) -> FieldValue { return std::string_view(as(r).Identifier); }},
        {"Locked", [](const BaseItem& r) { return number(as(r).Locked); }},
        {"BodyState", [](const BaseItem& r) { return number(static_cast<double>(as(r).BodyState)); }},
        {"AttachmentPaths", [](const BaseItem& r) -> FieldValue { return &as(r).AttachmentPaths; }},
    });
    return kFields;
}
