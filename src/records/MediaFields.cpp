// Field lists of the photo, video and attachment records and their day groups.
#include "records/MediaRecords.h"

namespace {
// Unchecked downcast: the caller must pass a record whose dynamic type is T or derives from it.
template <class T>
const T& as(const BaseItem& r) {
    return static_cast<const T&>(r);
}
FieldValue number(double v) { return v; }
// Works for both photo and attachment records, because both derive from DBITEM_FileList.
const DBITEM_FileList& file(const BaseItem& r) { return as<DBITEM_FileList>(r); }

// The fields every file record has, in the order the command line prints them, then a
// kind's own. R is the record kind (its Day names the day group).
template <class R, const char* (*KindName)(int32_t)>
std::vector<Field> fileFields(std::initializer_list<Field> own) {
    // Unlike withBaseFields, these lists have no title or body field, and deleted and time sit in
    // the middle. The lambdas capture nothing, because they must convert to plain function
    // pointers. They reach KindName and R only through the template arguments. For example, a
    // photo whose fileKind is 5 prints kind "video", and one whose fileKind is 3 prints "".
    std::vector<Field> fields = {
        {"relativePath", [](const BaseItem& r) -> FieldValue { return std::wstring_view(file(r).relativePath); }},
        {"kind", [](const BaseItem& r) -> FieldValue { return std::string_view(KindName(file(r).fileKind)); }},
        {"fileKind", [](const BaseItem& r) { return number(file(r).fileKind); }},
        {"size", [](const BaseItem& r) { return number(static_cast<double>(file(r).size)); }},
        {"day", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<R>(r).Day); }},
        {"deleted", [](const BaseItem& r) { return number(r.deleted); }},
        {"time", [](const BaseItem& r) { return number(r.time); }},
        {"fileName", [](const BaseItem& r) -> FieldValue { return std::wstring_view(file(r).fileName); }},
        {"domain", [](const BaseItem& r) -> FieldValue { return std::string_view(file(r).domain); }},
        {"diskPath", [](const BaseItem& r) -> FieldValue { return std::wstring_view(file(r).diskPath); }},
        {"lastModified", [](const BaseItem& r) { return number(static_cast<double>(file(r).lastModified)); }},
    };
    // A kind's own fields follow the common ones, in the order given.
    fields.insert(fields.end(), own.begin(), own.end());
    return fields;
}

template <class Group>
std::vector<Field> dayFields() {
    // "files" is the size of members. For a root group those members are day groups, so the count
    // is days, not files (the header keeps the file total in counter). deletedCount rises only
    // when addMember adds a deleted record.
    return {
        {"day", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<Group>(r).GroupName); }},
        {"files", [](const BaseItem& r) { return number(static_cast<double>(as<Group>(r).members.size())); }},
        {"deleted", [](const BaseItem& r) { return number(r.deleted); }},
        {"deletedCount", [](const BaseItem& r) { return number(as<Group>(r).deletedCount); }},
        {"time", [](const BaseItem& r) { return number(r.time); }},
    };
}
}  // namespace

// Both video kinds print the same name. Any other number, including 0, prints the empty text.
const char* photoKindName(int32_t kind) {
    switch (kind) {
        case kPhotoKindPhoto: return "photo";
        case kPhotoKindVideo:
        case kPhotoKindOtherVideo: return "video";
        default: return "";
    }
}

const char* attachmentKindName(int32_t kind) {
    switch (kind) {
        case kAttachmentPicture: return "picture";
        case kAttachmentVideo: return "video";
        case kAttachmentVoice: return "voice";
        case kAttachmentOther: return "other";
        default: return "";
    }
}

FieldList photoFields() {
    using P = DBITEM_PhotoItem;
    // photoKindName is passed as a template argument, so each generated lambda can call it without
    // capturing anything.
    static const std::vector<Field> kFields = fileFields<P, photoKindName>({
        {"exifTime", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<P>(r).ExifTime); }},
        {"width", [](const BaseItem& r) { return number(as<P>(r).Width); }},
        {"height", [](const BaseItem& r) { return number(as<P>(r).Height); }},
        {"libraryPk", [](const BaseItem& r) { return number(as<P>(r).Pk); }},
        {"thumbnailPath", [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<P>(r).ThumbnailPath); }},
    });
    return kFields;
}

FieldList attachmentFields() {
    using A = DBITEM_Attachment;
    // Attachments add only subKind. Their Day is read through the template argument A in the
    // shared "day" field.
    static const std::vector<Field> kFields = fileFields<A, attachmentKindName>({
        {"subKind", [](const BaseItem& r) { return number(as<A>(r).subKind); }},
    });
    return kFields;
}

FieldList photoDayFields() {
    // Built once, on the first call; the span points into the static vector.
    static const std::vector<Field> kFields = dayFields<DBITEM_PhotoFriend>();
    return kFields;
}

FieldList attachmentDayFields() {
    static const std::vector<Field> kFields = dayFields<DBITEM_AttachmentFriend>();
    return kFields;
}
