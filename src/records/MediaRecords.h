#pragma once
// Records of the file categories: the photos and videos of the camera roll and the
// attachment files of the apps, each grouped by the day it was taken or written.
//
// A day group keeps its files twice: in `members` (every file, deleted ones first: what
// the command line and the exports walk) and in `kindLists`, numbered as its category
// says (photos: 0 every file, 1 live, 2 restored; attachments: 0 every file, k the files
// of kind k). Root groups list day groups in their `members`; `counter` counts the files
// under a root.
#include <array>
#include <cstdint>
#include <string>

#include "records/BaseItem.h"
#include "records/Fields.h"
#include "records/FileRecords.h"

// Kinds of photo records (fileKind): a photo, a video of the camera's own formats, any
// other video (shown without a thumbnail).
enum PhotoKind : int32_t { kPhotoKindPhoto = 1, kPhotoKindVideo = 2, kPhotoKindOtherVideo = 5 };
// Kinds of attachment records (fileKind), also the numbers of their roots.
enum AttachmentKind : int32_t { kAttachmentPicture = 1, kAttachmentVideo = 2, kAttachmentVoice = 3,
                                kAttachmentOther = 4 };
inline constexpr int32_t kAttachmentKindCount = 4;
inline constexpr int32_t kPngSubKind = 5;

// One photo or video. The file fields are those of DBITEM_FileList; `fileName` is the
// name the file is exported under (FileName).
class DBITEM_PhotoItem : public DBITEM_FileList {
public:
    DBITEM_PhotoItem() {
        titleText = &FileName;
        bodyText = &relativePath;
    }

    int32_t Pk = 0;              // Z_PK of the library row (0: not listed by the library)
    int64_t OriginalSize = 0;    // the library's file size, else the file's
    int32_t Height = 0, Width = 0;
    std::wstring ExifTime;       // "2019-05-01 12:34:56"; for unlisted files the file's birth
    std::wstring FileName;       // the library's original name, else the path's last part
    std::wstring ThumbnailPath;  // the thumbnail on disk, or diskPath when there is none
    std::wstring Day;            // "2019-05-01": the day group's name (empty: unknown day)
};

// A day group or a root group of photos (Day / the root's name in GroupName).
class DBITEM_PhotoFriend : public FriendItem {
public:
    DBITEM_PhotoFriend() {
        titleText = &GroupName;
        bodyText = &GroupName;
    }
    std::wstring GroupName;
    int32_t deletedCount = 0;
};

// One attachment file of an app.
class DBITEM_Attachment : public DBITEM_FileList {
public:
    DBITEM_Attachment() {
        titleText = &fileName;
        bodyText = &relativePath;
    }
    int32_t subKind = 0;       // 5 for png, 1 for any other file
    int32_t TimeSeconds = 0;   // `time` truncated
    std::wstring Day;          // the day group's name
};

// A day group or root group of attachments.
class DBITEM_AttachmentFriend : public FriendItem {
public:
    DBITEM_AttachmentFriend() {
        titleText = &GroupName;
        bodyText = &GroupName;
    }
    std::wstring GroupName;
    int32_t deletedCount = 0;
    int32_t fileCount = 0;
    // 0 a general count, 1 to 5 counts by subKind.
    std::array<int32_t, 6> subCounts{};
};

// Field lists. Files: relativePath, kind (its name), fileKind, size, day, deleted, ...
FieldList photoFields();
FieldList attachmentFields();
// Day groups: day, files, deleted, deletedCount, time.
FieldList photoDayFields();
FieldList attachmentDayFields();
// The kind names the field lists print ("photo", "video"; "picture", "video", "voice",
// "other"; "" for anything else).
const char* photoKindName(int32_t kind);
const char* attachmentKindName(int32_t kind);
