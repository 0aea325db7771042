#pragma once
// The files of WeChat (its attachments): one file list per account of the backup, each
// holding the files below that account's folder (pictures, videos, voice notes, other
// files) grouped by day. Voice notes (SILK ".aud" files) are handed to the voice queue;
// one whose WAV is in the cache folder already is listed as that WAV ("4.wav"), the
// others as they lie. The file lists themselves are made by the caller's maker (the
// backup's file-list extractor, restricted to a folder), so that this module needs no
// knowledge of how the backup's index is asked.
//
//   CWxAnnexFiles files(index, [&](const std::string& folder) {
//       return std::make_unique<CAttachmentDB>(&index, CategoryId::WxAnnex, folder); });
//   files.load(database, ctx);                       // discovers the accounts, lists their files
//   for (BaseItem* day : files.records()) ...        // day groups, account after account
//   for (const auto& a : files.accounts) a.files->records() ...   // one account's days
//
// When the export copies the files, convertedVoiceDays() swaps in the WAVs made since.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "extract/Extractor.h"
#include "records/RecordStore.h"

class CFileListDB;

class CWxAnnexFiles : public quillmar::extract::Extractor {
public:
    // Makes the file list of one account folder (its MD5 name; "" for every WeChat file).
    using FileListMaker = std::function<std::unique_ptr<quillmar::extract::Extractor>(const std::string& folder)>;
    // `cacheFolder`: where voice notes are converted (empty: the program's image cache).
    CWxAnnexFiles(CFileListDB& index, FileListMaker makeFileList, std::string cacheFolder = {});
    ~CWxAnnexFiles() override;

    struct AccountFiles {
        std::string userName;     // the account's user name as discovery knows it
        std::string folder;       // its folder's MD5 name ("" : every WeChat file)
        std::wstring displayName;
        std::unique_ptr<quillmar::extract::Extractor> files;
    };
    std::vector<AccountFiles> accounts;  // discovery order

    void GetTableName(std::string& text, int index) override;
    // Discovers the accounts and lists the files of each (`path` is not read). Without
    // any account found, every file of WeChat's domain is listed as one list. 1 when a
    // list could be made.
    int Open(const std::string& path, int mode) override;
    const ItemList& records() const override { return days_; }

private:
    void takeConvertedVoice(const ItemList& days);

    CFileListDB& index_;
    FileListMaker makeFileList_;
    std::string cacheFolder_;
    ItemList days_;
};

namespace quillmar::messenger {

// Day groups of attachments as the export should copy them: a voice note whose WAV now
// lies in `cacheFolder` is copied as that WAV (its name ending in ".wav"); other files
// and days are the records given. Substitute records are kept in `substitutes`.
ItemList convertedVoiceDays(const ItemList& days, RecordStore& substitutes, const std::string& cacheFolder);

}  // namespace quillmar::messenger
