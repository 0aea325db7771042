#pragma once
// The attachment categories: the files an app keeps in the backup (the Notes app's,
// Messages', WhatsApp's; WeChat's per account), each sorted by its extension into a
// kind (picture, video, voice, other) and grouped by the day it was written, under a
// root of all files and one root per kind. The files come from the backup's file index
// (every file of the app's domain is listed, whether or not the app still refers to it);
// nothing is carved.
//
//   CAttachmentDB files(&index, CategoryId::MessageAnnex);
//   files.load(locateDatabase(index, kSms, folder), ctx);   // the app's database: not read
//   for (BaseItem* day : files.records()) ...               // day groups, newest first
//   files.root(kAttachmentVideo)->members                   // the days holding videos
//
// WeChat keeps one folder per account in its domain: an extractor made with that
// folder's name lists only the files below it.
#include <array>
#include <map>
#include <string>

#include "extract/Extractor.h"
#include "records/Categories.h"
#include "records/MediaRecords.h"

class CFileListDB;

class CAttachmentDB : public quillmar::extract::Extractor {
public:
    // `accountFolder`: WeChat's account folder (the files whose relative path holds
    // "<accountFolder>/"); empty for the other apps.
    CAttachmentDB(CFileListDB* fileIndex, CategoryId category, std::string accountFolder = {});
    ~CAttachmentDB() override;

    // The domain pattern of a category's files (SQL LIKE), or null for a category that
    // has no attachments.
    static const char* domainPatternOf(CategoryId category);
    // A file's kind by its name's extension (ASCII case ignored), 0 when it is none.
    static int32_t kindOf(std::wstring_view relativePath);

    // No table of the app's database is read.
    void GetTableName(std::string& text, int index) override;
    // Lists the app's files (`path`, the app's own database, is not read). 1 when the
    // backup's file index could be asked.
    int Open(const std::string& path, int mode) override;

    const ItemList& records() const override;
    // 0: every file; kAttachmentPicture .. kAttachmentOther: the days holding that kind.
    DBITEM_AttachmentFriend* root(int32_t selector) const { return roots_[static_cast<size_t>(selector)]; }
    CategoryId category() const { return category_; }

    // Files one record under its day (the last step of listing, public for the tests of
    // the counters).
    void addAttachment(DBITEM_Attachment* record);

private:
    void clearAll();

    CFileListDB* fileIndex_;
    CategoryId category_;
    std::string accountFolder_;
    std::array<DBITEM_AttachmentFriend*, kAttachmentKindCount + 1> roots_{};
    std::map<std::wstring, DBITEM_AttachmentFriend*> byDay_;
    ItemList noDays_;
};
