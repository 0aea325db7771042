/*
 * Builds the photo list or, when isVideo_ is set, the video list from the photo library database
 * and the camera-roll files of the backup. Open makes three root groups, reads the attributes
 * table and the asset table by column name into LibraryRow records, and then indexes the backup's
 * files by a lower-cased camera-roll key, pairing each thumbnail with its original. addLibraryRows
 * turns each library asset found in the backup into an item, and addUnlistedFiles adds the files
 * left over as restored or live. addPhotoItem files every item into a day group and the roots, and
 * sortRoots orders them newest first. used_ is shared by these steps, so a file claimed by an
 * earlier step is skipped by the later ones.
 */
#include "apple/PhotoDB.h"

#include <algorithm>

#include "backup/FileListDB.h"
#include "platform/LangText.h"
#include "records/DbRecords.h"
#include "records/TextConv.h"
#include "records/TimeText.h"

using namespace quillmar::extract;
using namespace quillmar::apple;

namespace {

constexpr const char* kCameraRollDomain = "CameraRollDomain";
// A LIKE pattern matching any domain, used for videos kept by apps.
constexpr const char* kAnyDomain = "%";
constexpr const char* kAttributesTableName = "ZADDITIONALASSETATTRIBUTES";
// The asset table by release: ZASSET since iOS 14, ZGENERICASSET before.
constexpr const char* kAssetTableNames[] = {"ZASSET", "ZGENERICASSET"};
// ZKIND of an asset.
constexpr int64_t kAssetKindVideo = 1;
// ZTRASHEDSTATE of an asset in Recently Deleted.
constexpr int64_t kTrashed = 1;

// Where the phone keeps what (camera-roll keys are lower-case and '/'-separated).
constexpr std::string_view kMediaPrefix = "media/";
constexpr std::string_view kThumbnailPrefix = "media/photodata/thumbnails/v2/";
constexpr std::string_view kPosterFramePrefix = "media/photodata/metadata/";
// The folders of the camera roll's own files (live when no library can be read).
constexpr std::string_view kCameraRollFolders[] = {"media/dcim/", "media/photodata/cplassets/"};

// Photos: the formats of current phones (HEIC, PNG screenshots) and the older ones.
const std::vector<std::string> kPhotoExtensions = {"jpg", "jpeg", "png", "heic", "heif", "tiff", "tif",
                                                   "bmp", "tga", "gif"};
// Videos of the camera (kind 2) and any other video (kind 5).
const std::vector<std::string> kCameraVideoExtensions = {"mov", "m4v"};
const std::vector<std::string> kOtherVideoExtensions = {"mp4", "avi", "hevc"};

bool contains(const std::vector<std::string>& list, const std::string& ext) {
    return std::find(list.begin(), list.end(), ext) != list.end();
}
bool isVideoExtension(const std::string& ext) {
    return contains(kCameraVideoExtensions, ext) || contains(kOtherVideoExtensions, ext);
}
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A file's place in the camera roll, whatever the backup's layout: the lower-cased path
// from its "Media/" folder on ("media/dcim/100apple/img_0001.heic"); a path with no
// "Media/" folder is its whole lower-cased path.
std::string cameraRollKey(std::wstring_view relativePath) {
    // Example: "Library/Media/DCIM/x.jpg" is lower-cased, has no leading "media/", and its last
    // "/media/" is cut after the slash, giving "media/dcim/x.jpg".
    const std::string path = lowerAscii(slashPath(relativePath));
    if (startsWith(path, kMediaPrefix)) return path;
    const auto at = path.rfind("/media/");
    return at == std::string::npos ? path : path.substr(at + 1);
}
bool inCameraRollFolder(const std::string& key) {
    return std::any_of(std::begin(kCameraRollFolders), std::end(kCameraRollFolders),
                       [&](std::string_view folder) { return startsWith(key, folder); });
}
std::string withoutExtension(const std::string& key) {
    // A dot before the last slash belongs to a folder name, so "a.b/c" stays whole while
    // "dcim/img_1.mov" gives "dcim/img_1".
    const auto dot = key.rfind('.');
    const auto slash = key.rfind('/');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? key : key.substr(0, dot);
}

// ZADDITIONALASSETATTRIBUTES and the asset table, by name.
enum LibraryColumn { cPk, cAsset, cOriginalName, cOriginalSize, cOriginalHeight, cOriginalWidth, cExifTime,
                     cDirectory, cFileName, cKind, cDateCreated, cTrashed, cWidth, cHeight };
constexpr Column kAttributeColumns[] = {
    {cPk, "Z_PK"},
    {cAsset, "ZASSET"},
    {cOriginalName, "ZORIGINALFILENAME"},
    {cOriginalSize, "ZORIGINALFILESIZE"},
    {cOriginalHeight, "ZORIGINALHEIGHT"},
    {cOriginalWidth, "ZORIGINALWIDTH"},
    {cExifTime, "ZEXIFTIMESTAMPSTRING"},
};
constexpr Column kAssetColumns[] = {
    {cPk, "Z_PK"},           {cDirectory, "ZDIRECTORY"},       {cFileName, "ZFILENAME"},
    {cKind, "ZKIND"},        {cDateCreated, "ZDATECREATED"},   {cTrashed, "ZTRASHEDSTATE"},
    {cWidth, "ZWIDTH"},      {cHeight, "ZHEIGHT"},
};

// "2019:05:01 12:34:56" to "2019-05-01 12:34:56" (the first two ':' only).
std::wstring exifDateText(std::wstring text) {
    // Only two colons are replaced so that the time part keeps its own colons.
    for (int n = 0; n < 2; ++n) {
        const auto colon = text.find(L':');
        if (colon == std::wstring::npos) break;
        text[colon] = L'-';
    }
    return text;
}

// "YYYY-MM-DD hh:mm:ss" of Unix seconds in local time; empty for 0.
std::wstring dateTimeText(int64_t unixSeconds) {
    std::wstring text = unixSeconds ? FormatTimeText(unixSeconds, 0) : std::wstring();
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
}

}  // namespace

// One asset as the library describes it (either table's values; the asset table's
// fill what the attributes lack).
struct CPhotoDB::LibraryRow {
    int64_t pk = 0;
    // The asset row this attributes row belongs to; it stays 0 for rows of the asset table itself,
    // which addLibraryRows uses to tell the two apart.
    int64_t asset = 0;
    std::wstring originalName;
    int64_t originalSize = 0;
    int32_t width = 0, height = 0;
    std::wstring exifTime;
    std::string directory, fileName;
    // -1 means the asset table has no ZKIND column or it was null; the file's extension then
    // decides whether it is a video.
    int64_t kind = -1;
    double dateCreated = 0;
    bool hasDate = false;
    bool trashed = false;
};

CPhotoDB::CPhotoDB(CFileListDB* fileIndex, bool isVideo) : fileIndex_(fileIndex), isVideo_(isVideo) {}

CPhotoDB::~CPhotoDB() = default;

// Names are given only in mode 0; the asset table's name stays empty until readLibrary has found
// one.
void CPhotoDB::GetTableName(std::string& text, int index) {
    text.clear();
    if (openMode != 0) return;
    if (index == kAttributesTable) text = kAttributesTableName;
    if (index == kAssetTable) text = assetTable_;
}

BaseItem* CPhotoDB::ReadRow(int tableIndex, CppSQLite3Query& query) {
    if (tableIndex != kAttributesTable && tableIndex != kAssetTable) return CDbSqlite::ReadRow(tableIndex, query);
    const bool attributes = tableIndex == kAttributesTable;
    // One column map per table, rebuilt whenever the query's statement changes, because column
    // positions differ between releases.
    QueryColumns& cols = columns_[static_cast<size_t>(tableIndex)];
    if (cols.statement != query.statement()) {
        cols.statement = query.statement();
        cols.map = attributes ? ColumnMap::fromQuery(query, kAttributeColumns)
                              : ColumnMap::fromQuery(query, kAssetColumns);
    }
    const LiveRowSource row(query, cols.map);
    auto r = std::make_unique<LibraryRow>();
    // Columns are looked up by their id alone; the names were needed only when the map was built
    // above.
    auto column = [](LibraryColumn id) { return Column{id, ""}; };
    r->pk = row.integer(column(cPk));
    if (attributes) {
        r->asset = row.integer(column(cAsset));
        r->originalName = utf8ToWide(row.text(column(cOriginalName)));
        r->originalSize = row.integer(column(cOriginalSize));
        r->height = static_cast<int32_t>(row.integer(column(cOriginalHeight)));
        r->width = static_cast<int32_t>(row.integer(column(cOriginalWidth)));
        r->exifTime = exifDateText(utf8ToWide(row.text(column(cExifTime))));
        attributes_.push_back(std::move(r));
        // Rows are kept in attributes_ and assets_ rather than returned, so ReadTable hands back
        // no items.
        return nullptr;
    }
    r->directory = std::string(row.text(column(cDirectory)));
    r->fileName = std::string(row.text(column(cFileName)));
    if (cols.map.has(column(cKind)) && !row.isNull(column(cKind))) r->kind = row.integer(column(cKind));
    if (cols.map.has(column(cDateCreated)) && !row.isNull(column(cDateCreated))) {
        // The date is read as text and parsed, which works whether the column stores a real or a
        // text value.
        r->dateCreated = std::strtod(std::string(row.text(column(cDateCreated))).c_str(), nullptr);
        r->hasDate = true;
    }
    r->trashed = row.integer(column(cTrashed)) == kTrashed;
    r->width = static_cast<int32_t>(row.integer(column(cWidth)));
    r->height = static_cast<int32_t>(row.integer(column(cHeight)));
    const int64_t pk = r->pk;
    // Keyed by Z_PK, so a repeated key keeps the last row read.
    assets_[pk] = std::move(r);
    return nullptr;
}

void CPhotoDB::clearAll() {
    noDays_.clear();
    byDay_.clear();
    used_.clear();
    keys_.clear();
    attributes_.clear();
    assets_.clear();
    files_.clear();
    byKey_.clear();
    thumbnailByOriginal_.clear();
    // Resetting roots_ makes records() fall back to the empty noDays_ until Open has made new
    // roots.
    columns_ = {};
    assetTable_.clear();
    libraryRead_ = false;
    store.clear();
    roots_ = {};
}

const ItemList& CPhotoDB::records() const { return roots_[kAll] ? roots_[kAll]->members : noDays_; }

int CPhotoDB::Open(const std::string& path, int mode) {
    beginOpen(path);
    clearAll();
    // Language keys of the root groups, one row for photos and one for videos; a key without a
    // translation is shown as the key itself.
    static const char* const kRootKeys[2][kRootCount] = {{"AllPhoto", "Camera", "Restored"},
                                                         {"AllPVideo", "Camera", "OtherVideo"}};
    for (int r = 0; r < kRootCount; ++r) {
        auto* root = store.make<DBITEM_PhotoFriend>();
        root->selector = r;
        root->GroupName = GetLangText(kRootKeys[isVideo_ ? 1 : 0][r]);
        if (root->GroupName.empty()) root->GroupName = utf8ToWide(kRootKeys[isVideo_ ? 1 : 0][r]);
        roots_[static_cast<size_t>(r)] = root;
    }
    // The library is read only in mode 0; Close below runs either way, because everything after
    // works from the rows already collected.
    if (!path.empty() && CDbSqlite::Open(path, mode) && mode == 0) readLibrary();
    if (!libraryRead_)
        problems.push_back(Problem::note(
            path.empty() ? "no photo library: the camera roll's files are listed without it"
                         : "the photo library could not be read: the camera roll's files are listed without it"));
    Close();
    // Without a file index no items can be made, since every item stands for a backup file; the
    // result says only whether the library was read.
    if (!fileIndex_) return libraryRead_ ? 1 : 0;
    // Order matters: files are indexed before library rows are matched against them, and library
    // rows mark used_ before unlisted files are added.
    indexBackupFiles();
    context().report(40);
    addLibraryRows();
    context().report(60);
    addUnlistedFiles();
    context().report(90);
    sortRoots();
    return 1;
}

void CPhotoDB::readLibrary() {
    OwnedItems tables;
    FindTables("Z%", tables);
    std::unordered_set<std::string> names;
    for (const auto& t : tables) names.insert(static_cast<const DBITEM_TbNameList&>(*t).name);
    const bool hasAttributes = names.count(kAttributesTableName) > 0;
    // The first present name in kAssetTableNames wins, so ZASSET is preferred when both tables
    // exist.
    for (const char* name : kAssetTableNames)
        if (assetTable_.empty() && names.count(name)) assetTable_ = name;
    if (!hasAttributes && assetTable_.empty()) return;
    OwnedItems none;
    int columns = 0;
    if (hasAttributes) columns += ReadTable(kAttributesTable, none);
    if (!assetTable_.empty()) columns += ReadTable(kAssetTable, none);
    // The library counts as read only when the reads of the tables return a positive total.
    libraryRead_ = columns > 0;
}

void CPhotoDB::indexBackupFiles() {
    files_ = backupFiles(*fileIndex_, kCameraRollDomain, "");
    keys_.reserve(files_.size());
    auto add = [this](const DBITEM_FileList* f, std::string key) {
        byKey_.emplace(key, f);
        // ".../Thumbnails/V2/DCIM/100APPLE/IMG_0001.HEIC/5003.JPG" is a thumbnail of
        // "Media/DCIM/100APPLE/IMG_0001.HEIC".
        if (startsWith(key, kThumbnailPrefix)) {
            const auto slash = key.rfind('/');
            // The slash must lie past the prefix: there must be a folder naming the original
            // between the prefix and the thumbnail's own file name.
            if (slash > kThumbnailPrefix.size())
                thumbnailByOriginal_.emplace(std::string(kMediaPrefix) +
                                                 key.substr(kThumbnailPrefix.size(), slash - kThumbnailPrefix.size()),
                                             f);
        }
        // keys_ grows alongside files_, so keys_[i] is always the key of files_[i];
        // addUnlistedFiles relies on this.
        keys_.push_back(std::move(key));
    };
    for (const auto& f : files_) add(f.get(), cameraRollKey(f->relativePath));
    if (!isVideo_) return;
    // Videos anywhere in the backup (apps keep theirs in their own domains).
    for (const auto* list : {&kCameraVideoExtensions, &kOtherVideoExtensions})
        for (const std::string& ext : *list) {
            if (context().stopRequested()) return;
            for (auto& f : backupFiles(*fileIndex_, kAnyDomain, "." + ext)) {
                if (f->domain == kCameraRollDomain) continue;
                std::string key = cameraRollKey(f->relativePath);
                // A folder without index finds the camera roll's files again.
                auto known = byKey_.find(key);
                // The same disk file reached through another domain is skipped so that it is not
                // listed twice.
                if (known != byKey_.end() && known->second->diskPath == f->diskPath) continue;
                files_.push_back(std::move(f));
                add(files_.back().get(), std::move(key));
            }
        }
}

const DBITEM_FileList* CPhotoDB::thumbnailOf(const std::string& key) const {
    auto it = thumbnailByOriginal_.find(key);
    return it == thumbnailByOriginal_.end() ? nullptr : it->second;
}

// "Media/PhotoData/Metadata/DCIM/100APPLE/IMG_0001.JPG" is the poster frame of
// "Media/DCIM/100APPLE/IMG_0001.MOV".
const DBITEM_FileList* CPhotoDB::posterFrameOf(const std::string& key) const {
    if (!startsWith(key, kMediaPrefix)) return nullptr;
    // Example: "media/dcim/100apple/img_0001.mov" looks up
    // "media/photodata/metadata/dcim/100apple/img_0001.jpg".
    auto it = byKey_.find(std::string(kPosterFramePrefix) + withoutExtension(key.substr(kMediaPrefix.size())) + ".jpg");
    return it == byKey_.end() ? nullptr : it->second;
}

bool CPhotoDB::wantsExtension(const std::string& ext) const {
    return isVideo_ ? isVideoExtension(ext) : contains(kPhotoExtensions, ext);
}

// Copies the backup file's fields; the display name and the original size start as the file's own
// and are replaced by library values where there are any.
DBITEM_PhotoItem* CPhotoDB::makeItem(const DBITEM_FileList& file, int32_t kind) {
    auto* item = store.make<DBITEM_PhotoItem>();
    item->fileID = file.fileID;
    item->domain = file.domain;
    item->relativePath = file.relativePath;
    item->flags = file.flags;
    item->diskPath = file.diskPath;
    item->lastModified = file.lastModified;
    item->lastStatusChange = file.lastStatusChange;
    item->birth = file.birth;
    item->size = file.size;
    item->fileKind = kind;
    item->FileName = lastComponent(file.relativePath);
    item->OriginalSize = static_cast<int64_t>(file.size);
    return item;
}

void CPhotoDB::addLibraryRows() {
    // Each asset once: through its attributes row where there is one, else alone.
    std::vector<const LibraryRow*> rows;
    std::unordered_set<int64_t> withAttributes;
    for (const auto& a : attributes_) {
        rows.push_back(a.get());
        withAttributes.insert(a->asset);
    }
    for (const auto& [pk, asset] : assets_)
        if (!withAttributes.count(pk)) rows.push_back(asset.get());
    for (const LibraryRow* row : rows) {
        if (context().stopRequested()) return;
        const LibraryRow* asset = row;
        // An attribute row finds its asset through ZASSET; an asset row without attributes serves
        // as its own asset.
        if (row->asset != 0) {
            auto it = assets_.find(row->asset);
            asset = it == assets_.end() ? nullptr : it->second.get();
        }
        // The attribute row's original name is preferred; otherwise the asset's file name is used.
        const std::wstring originalName = !row->originalName.empty() ? row->originalName
                                                                      : (asset ? utf8ToWide(asset->fileName) : L"");
        if (originalName.empty()) continue;
        // Where the file is: the asset's folder and name; without them the camera's
        // first folder and the original name.
        std::string key;
        if (asset && !asset->fileName.empty())
            key = lowerAscii(std::string(kMediaPrefix) + (asset->directory.empty() ? "" : asset->directory + "/") +
                             asset->fileName);
        else
            key = lowerAscii(std::string(kMediaPrefix) + "DCIM/100APPLE/" + wideToUtf8(originalName));
        auto found = byKey_.find(key);
        if (found == byKey_.end()) continue;  // listed, but not in the backup
        if (used_.count(found->second)) continue;  // two rows for one file: the first counts
        const std::string ext = extensionOf(found->second->relativePath);
        // The library's kind decides when known (1 is video); otherwise the extension does, so a
        // photo list skips video rows and a video list skips photo rows.
        const bool video = asset && asset->kind >= 0 ? asset->kind == kAssetKindVideo : isVideoExtension(ext);
        if (video != isVideo_) continue;
        auto* item = makeItem(*found->second, video ? (contains(kOtherVideoExtensions, ext) ? kPhotoKindOtherVideo
                                                                                              : kPhotoKindVideo)
                                                    : kPhotoKindPhoto);
        item->Pk = static_cast<int32_t>(row->pk);
        item->FileName = originalName;
        if (row->originalSize > 0) item->OriginalSize = row->originalSize;
        // Attribute dimensions are used when set, the asset's otherwise.
        item->Width = row->width ? row->width : (asset ? asset->width : 0);
        item->Height = row->height ? row->height : (asset ? asset->height : 0);
        item->ExifTime = row->exifTime;
        // Time precedence: a parsable EXIF text, then the asset's creation date shifted by
        // kAppleEpochOffset into Unix seconds, then the file's birth time when there is no EXIF
        // text at all.
        int64_t seconds = 0;
        if (!item->ExifTime.empty() && parseLocalTime(item->ExifTime, seconds)) {
            item->time = static_cast<double>(seconds);
        } else if (asset && asset->hasDate) {
            item->time = asset->dateCreated + kAppleEpochOffset;
            if (item->ExifTime.empty()) item->ExifTime = dateTimeText(static_cast<int64_t>(item->time));
        } else if (item->ExifTime.empty() && item->birth != 0) {
            item->time = static_cast<double>(item->birth);
            item->ExifTime = dateTimeText(item->birth);
        }
        item->deleted = asset && asset->trashed ? 1 : 0;  // in Recently Deleted
        if (const DBITEM_FileList* thumb = thumbnailOf(key)) {
            item->ThumbnailPath = thumb->diskPath;
            used_.insert(thumb);
        }
        if (video) {
            if (const DBITEM_FileList* poster = posterFrameOf(key)) {
                used_.insert(poster);
                if (item->ThumbnailPath.empty()) item->ThumbnailPath = poster->diskPath;
            }
        }
        addPhotoItem(item, found->second);
    }
}

void CPhotoDB::addUnlistedFiles() {
    // Originals first, so that a thumbnail finds the file it belongs to.
    std::unordered_set<std::string> restoredFromThumbnail;
    for (int pass = 0; pass < 2; ++pass) {
        // Runs from the last file to the first, so files appended from other domains are met
        // before camera-roll files.
        for (size_t i = files_.size(); i-- > 0;) {
            if (context().stopRequested()) return;
            const DBITEM_FileList& file = *files_[i];
            if (used_.count(&file)) continue;
            const std::string& key = keys_[i];
            const bool thumbnail = startsWith(key, kThumbnailPrefix);
            // Pass 0 takes originals and pass 1 thumbnails; a thumbnail already claimed by its
            // original in pass 0 is skipped by the used_ check above.
            if (thumbnail != (pass == 1)) continue;
            const std::string ext = extensionOf(file.relativePath);
            if (thumbnail) {
                // The thumbnail of a file that is gone: the restored photo is its thumbnail.
                const auto slash = key.rfind('/');
                const std::string original =
                    slash > kThumbnailPrefix.size()
                        ? std::string(kMediaPrefix) + key.substr(kThumbnailPrefix.size(), slash - kThumbnailPrefix.size())
                        : std::string();
                // A video list never restores from thumbnails, and a thumbnail is used only when
                // its original's extension is one this list wants.
                if (original.empty() || isVideo_ || !wantsExtension(extensionOf(utf8ToWide(original)))) continue;
                // Several sizes of one thumbnail: the first stands for the photo.
                if (!restoredFromThumbnail.insert(original).second) continue;
                auto* item = makeItem(file, kPhotoKindPhoto);
                // The folder holding the thumbnail is named after the original:
                // ".../IMG_0001.HEIC/5003.JPG" gives FileName "IMG_0001.HEIC".
                const std::wstring folder = file.relativePath.substr(0, file.relativePath.find_last_of(L"/\\"));
                item->FileName = lastComponent(folder);
                // Exported under the original's name with the thumbnail's own extension.
                const auto dot = item->FileName.rfind(L'.');
                // The export name keeps the original's stem and takes the thumbnail's extension,
                // or "jpg" when it has none.
                item->fileName = item->FileName.substr(0, dot) + L"." + utf8ToWide(ext.empty() ? "jpg" : ext);
                item->deleted = 1;
                item->time = static_cast<double>(file.birth);
                item->ExifTime = dateTimeText(file.birth);
                addPhotoItem(item, &file);
                continue;
            }
            if (!wantsExtension(ext)) continue;
            if (startsWith(key, kPosterFramePrefix)) {
                // A video's poster frame is no photo of its own while its video is there.
                const std::string stem = withoutExtension(key.substr(kPosterFramePrefix.size()));
                // The poster frame's stem is tried under the media prefix with each camera video
                // extension.
                const bool videoThere = std::any_of(
                    kCameraVideoExtensions.begin(), kCameraVideoExtensions.end(),
                    [&](const std::string& v) { return byKey_.count(std::string(kMediaPrefix) + stem + "." + v) > 0; });
                if (videoThere) continue;
            }
            const int32_t kind = !isVideo_ ? kPhotoKindPhoto
                                 : contains(kOtherVideoExtensions, ext) ? kPhotoKindOtherVideo
                                                                        : kPhotoKindVideo;
            auto* item = makeItem(file, kind);
            // Not listed by a library that was read: restored. Without a library, the
            // camera roll's own folders hold live files.
            const bool otherDomain = !file.domain.empty() && file.domain != kCameraRollDomain;
            // Once a library was read, a file it did not list is restored; without a library only
            // files outside the camera roll's domain or folders are counted as restored.
            item->deleted = libraryRead_ || otherDomain || !inCameraRollFolder(key) ? 1 : 0;
            item->time = static_cast<double>(file.birth);
            item->ExifTime = dateTimeText(file.birth);
            if (const DBITEM_FileList* thumb = thumbnailOf(key)) {
                item->ThumbnailPath = thumb->diskPath;
                used_.insert(thumb);
            }
            if (isVideo_)
                if (const DBITEM_FileList* poster = posterFrameOf(key)) {
                    used_.insert(poster);
                    if (item->ThumbnailPath.empty()) item->ThumbnailPath = poster->diskPath;
                }
            addPhotoItem(item, &file);
        }
    }
}

bool CPhotoDB::addPhotoItem(DBITEM_PhotoItem* item, const DBITEM_FileList* source) {
    // An item without a display name is not added, and its source file is not marked as used.
    if (item->FileName.empty()) return false;
    if (item->fileName.empty()) item->fileName = item->FileName;
    used_.insert(source);
    // With no thumbnail found, the file itself is shown as its own thumbnail.
    if (item->ThumbnailPath.empty()) item->ThumbnailPath = item->diskPath;
    // The day the photo was taken: its EXIF date, else the day of its time; an EXIF text
    // that holds no date and no other time names its group by its first characters.
    int64_t exifSeconds = 0;
    // Example: EXIF "2019-05-01 12:34:56" parses and gives the day "2019-05-01"; an unparsable
    // EXIF text with a time gives that time's day; one with time 0 gives its first ten characters.
    if (item->ExifTime.empty() || parseLocalTime(item->ExifTime, exifSeconds) || item->time == 0)
        item->Day = item->ExifTime.substr(0, std::min<size_t>(10, item->ExifTime.size()));
    else
        item->Day = dayText(static_cast<int64_t>(item->time));
    // One group per Day text, made on first use and listed under the All root.
    DBITEM_PhotoFriend*& day = byDay_[item->Day];
    if (!day) {
        day = store.make<DBITEM_PhotoFriend>();
        day->GroupName = item->Day;
        int64_t midnight = 0;
        // The group's time is midnight of its day, or 0 when the day text does not parse.
        day->time = parseLocalTime(item->Day, midnight) ? static_cast<double>(midnight) : 0;
        roots_[kAll]->members.push_back(day);
    }
    const double dayTime = day->time;
    addMember(*day, item);
    // addMember may change the group's time, so the day's own midnight is put back.
    day->time = dayTime;  // a day group keeps its own day's time
    // List 0 takes every item, and the item also goes to the list indexed by its restored or
    // camera root.
    day->kindLists[0].push_back(item);
    day->kindLists[item->deleted ? kRestored : kCamera].push_back(item);
    // A day joins the Restored root once, at its first restored item.
    if (item->deleted && !day->deleted) {
        day->deleted = 1;
        roots_[kRestored]->members.push_back(day);
    }
    roots_[kAll]->counter += 1;
    roots_[item->deleted ? kRestored : kCamera]->counter += 1;
    return true;
}

void CPhotoDB::sortRoots() {
    // Days holding no restored file are the camera roll's own.
    for (BaseItem* day : roots_[kAll]->members)
        if (!day->deleted) roots_[kCamera]->members.push_back(day);
    // Newest first; the sort is stable so equal times keep the order in which they were added, and
    // groups with time 0 go last.
    for (DBITEM_PhotoFriend* root : roots_)
        std::stable_sort(root->members.begin(), root->members.end(),
                         [](const BaseItem* a, const BaseItem* b) { return a->time > b->time; });
}
