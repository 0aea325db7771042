/*
 * Lists an app's files from the backup's file index as attachments: each path's extension picks a
 * kind, and addAttachment files each record under a day group that hangs under the all-files root
 * and under its kind's root. Open builds the roots first, then asks the index for the category's
 * domain (or, in a folder of loose files, for its folder or path marker), filters by account
 * folder and kind, and last sorts every root's days newest first.
 */
#include "apple/AttachmentDB.h"

#include <algorithm>
#include <filesystem>

#include "apple/MediaFiles.h"
#include "backup/FileListDB.h"
#include "platform/LangText.h"
#include "records/TextConv.h"

using namespace quillmar::extract;
using namespace quillmar::apple;

namespace {

// The file index's openMode for a folder of loose files; Open then looks for the app's folder on
// disk instead of matching a domain pattern.
constexpr int kFolderMode = 2;

// The extensions of each kind (whole extension, ASCII case ignored). Current phones add
// HEIC/HEIF pictures, M4V/HEVC videos and CAF voice messages to the older lists.
struct KindExtensions {
    int32_t kind;
    std::initializer_list<const char*> extensions;
};
// kindOf returns the first kind whose list holds the whole extension, so "video_thum" counts as a
// picture and "mp4_temp" as a video.
const KindExtensions kKinds[] = {
    {kAttachmentPicture, {"jpg", "jpeg", "png", "heic", "heif", "bmp", "pic", "pic_thum", "pic_hd", "thumb",
                          "video_thum"}},
    {kAttachmentVideo, {"avi", "mp4", "mov", "mpg", "mkv", "mp4_temp", "m4v", "hevc"}},
    {kAttachmentVoice, {"mp3", "opus", "aud", "caf"}},
    {kAttachmentOther, {"pdf", "xlsx", "record_thumb", "tmp", "dat"}},
};

struct CategoryFiles {
    CategoryId category;
    const char* domainPattern;  // SQL LIKE over the index's domains
    const char* looseFolder;    // a folder without index: the sub-folder of the app's files,
    const char* looseMarker = "";  // or else the files whose path holds this folder
};
const CategoryFiles kCategoryFiles[] = {
    {CategoryId::MemoAnnex, "%AppDomainGroup-group.com.apple.notes%", "AppDomainGroup-group.com.apple.notes",
     "Accounts/"},
    {CategoryId::MessageAnnex, "%MediaDomain%", "MediaDomain", "Library/SMS/Attachments/"},
    {CategoryId::WxAnnex, "%.tencent.xin%", "AppDomain-com.tencent.xin", "Documents/"},
    {CategoryId::WhatsAppAnnex, "%net.whatsapp%", "AppDomainGroup-group.net.whatsapp.WhatsApp.shared",
     "Message/Media/"},
};
const CategoryFiles* filesOf(CategoryId category) {
    for (const CategoryFiles& c : kCategoryFiles)
        if (c.category == category) return &c;
    return nullptr;
}

// Index 0 names the all-files root, the rest the kind roots; a key with no translation is shown as
// the key itself.
constexpr const char* kRootKeys[kAttachmentKindCount + 1] = {"AllFiles", "Picture", "Video", "Voice", "Other"};

}  // namespace

CAttachmentDB::CAttachmentDB(CFileListDB* fileIndex, CategoryId category, std::string accountFolder)
    : fileIndex_(fileIndex), category_(category), accountFolder_(std::move(accountFolder)) {}

CAttachmentDB::~CAttachmentDB() = default;

const char* CAttachmentDB::domainPatternOf(CategoryId category) {
    const CategoryFiles* c = filesOf(category);
    return c ? c->domainPattern : nullptr;
}

int32_t CAttachmentDB::kindOf(std::wstring_view relativePath) {
    const std::string ext = extensionOf(relativePath);
    if (ext.empty()) return 0;
    for (const KindExtensions& k : kKinds)
        for (const char* e : k.extensions)
            if (ext == e) return k.kind;
    return 0;
}

void CAttachmentDB::GetTableName(std::string& text, int) { text.clear(); }

const ItemList& CAttachmentDB::records() const { return roots_[0] ? roots_[0]->members : noDays_; }

// store owns every root, day and record, so the maps and roots_ are reset together with it.
void CAttachmentDB::clearAll() {
    byDay_.clear();
    noDays_.clear();
    store.clear();
    roots_ = {};
}

int CAttachmentDB::Open(const std::string& path, int) {
    beginOpen(path);
    clearAll();
    // The roots are made before the early returns, so root(selector) is not null after Open even
    // when it returns 0.
    for (int32_t r = 0; r <= kAttachmentKindCount; ++r) {
        auto* root = store.make<DBITEM_AttachmentFriend>();
        root->selector = r;
        root->GroupName = GetLangText(kRootKeys[r]);
        if (root->GroupName.empty()) root->GroupName = utf8ToWide(kRootKeys[r]);
        roots_[static_cast<size_t>(r)] = root;
    }
    const CategoryFiles* where = filesOf(category_);
    if (!fileIndex_ || !where) return 0;

    std::string domain = where->domainPattern;
    std::string marker;  // in a folder without index: what the app's files' paths hold
    if (fileIndex_->openMode == kFolderMode) {
        // A folder of loose files: the app's sub-folder when there is one, else the
        // files below the app's own folder anywhere in it.
        std::error_code ec;
        const bool hasDomainFolder =
            std::filesystem::is_directory(std::filesystem::path(fileIndex_->dbDir) / where->looseFolder, ec);
        // Example: for MessageAnnex without a MediaDomain folder, the domain is empty and the
        // marker test below keeps only files whose path holds "Library/SMS/Attachments/".
        domain = hasDomainFolder ? where->looseFolder : "";
        if (!hasDomainFolder) marker = where->looseMarker;
    }
    bool lookupOk = false;
    FileRecords files = backupFiles(*fileIndex_, domain, "", &lookupOk);
    // An unreadable index is a blocking problem; an index that lists no files still gives 1 with
    // empty roots.
    if (!lookupOk) {
        problems.push_back(Problem::blocking("the backup's file index could not be read"));
        return 0;
    }
    // The slash makes the folder name end at a separator, though the match may start anywhere in
    // the UTF-8 path.
    const std::string accountPart = accountFolder_.empty() ? std::string() : accountFolder_ + "/";
    context().report(50);
    for (const auto& f : files) {
        if (context().stopRequested()) break;
        if (!accountPart.empty() && wideToUtf8(f->relativePath).find(accountPart) == std::string::npos) continue;
        if (!marker.empty() && slashPath(f->relativePath).find(marker) == std::string::npos) continue;
        const int32_t kind = kindOf(f->relativePath);
        if (kind == 0) continue;
        auto* r = store.make<DBITEM_Attachment>();
        r->fileID = f->fileID;
        r->domain = f->domain;
        r->relativePath = f->relativePath;
        r->flags = f->flags;
        r->diskPath = f->diskPath;
        r->fileName = lastComponent(f->relativePath);
        r->lastModified = f->lastModified;
        r->lastStatusChange = f->lastStatusChange;
        r->birth = f->birth;
        r->size = f->size;
        r->fileKind = kind;
        // Only PNG files get kPngSubKind; every other file, of any kind, is sub-kind 1.
        r->subKind = extensionOf(f->relativePath) == "png" ? kPngSubKind : 1;
        r->time = static_cast<double>(f->birth);
        r->TimeSeconds = static_cast<int32_t>(f->birth);
        addAttachment(r);
    }
    // Days sort by their midnight time; stable_sort keeps equal times, such as days at 0 whose
    // text did not parse, in filing order.
    for (DBITEM_AttachmentFriend* root : roots_)
        std::stable_sort(root->members.begin(), root->members.end(),
                         [](const BaseItem* a, const BaseItem* b) { return a->time > b->time; });
    context().report(90);
    return 1;
}

void CAttachmentDB::addAttachment(DBITEM_Attachment* record) {
    // Kind 0, kinds outside picture..other and records filed before Open are dropped without being
    // counted.
    if (!roots_[0] || record->fileKind < kAttachmentPicture || record->fileKind > kAttachmentOther) return;
    record->Day = dayText(static_cast<int64_t>(record->time));
    // The reference into byDay_ lets the first record of a Day text create the group; later
    // records of that day reuse it.
    DBITEM_AttachmentFriend*& day = byDay_[record->Day];
    if (!day) {
        day = store.make<DBITEM_AttachmentFriend>();
        day->GroupName = record->Day;
        int64_t midnight = 0;
        day->time = parseLocalTime(record->Day, midnight) ? static_cast<double>(midnight) : 0;
        roots_[0]->members.push_back(day);
    }
    const size_t kind = static_cast<size_t>(record->fileKind);
    // A day joins a kind root only with its first file of that kind, so it appears there once.
    if (day->kindLists[kind].empty()) roots_[kind]->members.push_back(day);
    // addMember may change the group's time; it is restored so the day stays at its midnight for
    // sorting.
    const double dayTime = day->time;
    addMember(*day, record);
    day->time = dayTime;
    day->kindLists[0].push_back(record);
    day->kindLists[kind].push_back(record);
    day->fileCount += 1;

    DBITEM_AttachmentFriend& all = *roots_[0];
    all.fileCount += 1;
    // Example: a PNG adds 1 to all.subCounts[0] and [kPngSubKind], the day's [kPngSubKind], and
    // the picture root's [0] and [kPngSubKind]; a JPEG goes to [1] in each instead, plus the day's
    // [0]; other kinds update no kind-root sub-count.
    all.subCounts[0] += 1;
    all.subCounts[static_cast<size_t>(record->subKind)] += 1;
    if (record->subKind == kPngSubKind) {
        day->subCounts[kPngSubKind] += 1;
    } else {
        day->subCounts[0] += 1;
        if (record->fileKind == kAttachmentPicture) day->subCounts[1] += 1;
    }
    DBITEM_AttachmentFriend& byKind = *roots_[kind];
    byKind.fileCount += 1;
    if (record->fileKind == kAttachmentPicture) {
        byKind.subCounts[0] += 1;
        byKind.subCounts[static_cast<size_t>(record->subKind)] += 1;
    }
}
