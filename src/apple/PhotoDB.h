#pragma once
// The camera roll (category Photo, or Video with isVideo): the files the photo library
// (Photos.sqlite) lists, each with its thumbnail and, for videos, its poster frame, and
// every other photo or video file of the backup, shown as restored. Files are grouped by
// the day they were taken under three roots: all, the camera roll's own, restored.
//
//   CPhotoDB photos(&index, false);
//   photos.load(locateDatabase(index, kPhotos, folder), ctx);   // an empty database is fine
//   for (BaseItem* day : photos.records()) ...                  // day groups, newest first
//   photos.root(CPhotoDB::kRestored)->members                    // days with restored files
//
// The library's tables change with every release: its asset table (ZASSET, earlier
// ZGENERICASSET) and ZADDITIONALASSETATTRIBUTES are read by column name, a missing
// column reads empty. A library that is missing or cannot be read does not stop the
// category: the files are still listed, those in the camera roll's folders as live ones
// (a note says so).
#include <array>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "apple/MediaFiles.h"
#include "extract/Columns.h"
#include "extract/Extractor.h"
#include "records/MediaRecords.h"

class CFileListDB;

class CPhotoDB : public quillmar::extract::Extractor {
public:
    CPhotoDB(CFileListDB* fileIndex, bool isVideo);
    ~CPhotoDB() override;

    enum TableIndex { kAttributesTable = 0, kAssetTable = 1 };
    enum Root { kAll = 0, kCamera = 1, kRestored = 2, kRootCount = 3 };

    // 0: ZADDITIONALASSETATTRIBUTES; 1: the asset table found in the library.
    void GetTableName(std::string& text, int index) override;
    // Keeps the row's values for the join; hands no record out.
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query) override;
    // Reads the library (when `path` opens) and lists the files. 1 when the backup's
    // files could be asked for (also when the library could not be read).
    int Open(const std::string& path, int mode) override;

    // The day groups of rootAll, newest first (an unknown day last).
    const ItemList& records() const override;
    DBITEM_PhotoFriend* root(Root r) const { return roots_[r]; }
    bool isVideo() const { return isVideo_; }
    // Whether the last load could read the library.
    bool libraryRead() const { return libraryRead_; }

private:
    struct LibraryRow;
    void clearAll();
    void readLibrary();
    void indexBackupFiles();
    void addLibraryRows();
    void addUnlistedFiles();
    void sortRoots();
    // Files an item under its day; false when it has no name.
    bool addPhotoItem(DBITEM_PhotoItem* item, const DBITEM_FileList* source);
    DBITEM_PhotoItem* makeItem(const DBITEM_FileList& file, int32_t kind);
    const DBITEM_FileList* thumbnailOf(const std::string& key) const;
    const DBITEM_FileList* posterFrameOf(const std::string& key) const;
    bool wantsExtension(const std::string& ext) const;

    CFileListDB* fileIndex_;
    bool isVideo_;
    bool libraryRead_ = false;
    std::array<DBITEM_PhotoFriend*, kRootCount> roots_{};
    ItemList noDays_;
    std::map<std::wstring, DBITEM_PhotoFriend*> byDay_;
    // The backup's files already shown: as items, thumbnails or poster frames.
    std::unordered_set<const DBITEM_FileList*> used_;

    // The library, as read.
    std::string assetTable_;
    struct QueryColumns {
        const void* statement = nullptr;
        quillmar::extract::ColumnMap map;
    };
    std::array<QueryColumns, 2> columns_;
    std::vector<std::unique_ptr<LibraryRow>> attributes_;
    std::unordered_map<int64_t, std::unique_ptr<LibraryRow>> assets_;

    // The backup's files: camera-roll keys ("media/dcim/100apple/img_0001.heic") to files.
    quillmar::apple::FileRecords files_;
    std::vector<std::string> keys_;  // each file's camera-roll key, in the order of files_
    std::unordered_map<std::string, const DBITEM_FileList*> byKey_;
    std::unordered_map<std::string, const DBITEM_FileList*> thumbnailByOriginal_;
};
