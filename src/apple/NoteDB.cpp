#include "apple/NoteDB.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <memory>

#include "apple/NoteBody.h"
#include "backup/FileListDB.h"
#include "extract/Carving.h"
#include "extract/Columns.h"
#include "records/TextConv.h"
#include "records/TimeText.h"

using namespace quillmar::extract;

namespace {

// The domain of the Notes app's shared files (NoteStore.sqlite and the attachments).
constexpr const char* kNotesDomain = "AppDomainGroup-group.com.apple.notes";

// Carving codes. Note bodies: the 7-column ZICNOTEDATA. Note rows: by the column count
// of ZICCLOUDSYNCINGOBJECT, the three shapes of iOS 9 to 11; every later shape is carved
// with the last code, its cells found by the live table's column names.
constexpr int kNoteRowCode106 = 14, kNoteRowCode119 = 15, kNoteRowCodeOther = 16;
constexpr int kColumns106 = 106, kColumns119 = 119, kColumns134 = 134;

constexpr std::size_t kKeyBodyChars = 256;
// Entity names of Z_PRIMARYKEY.
constexpr const char* kNoteEntity = "ICNote";
constexpr const char* kFolderEntity = "ICFolder";
// ZFOLDERTYPE of the "Recently Deleted" folder, and the start of its identifier.
constexpr std::int64_t kTrashFolderType = 1;
constexpr std::string_view kTrashFolderPrefix = "TrashFolder";

// Progress of the run (the run posts 10 when the database is found).
constexpr float kLegacyRead = 20, kStoreRowsRead = 60, kNoteDataCarved = 75, kStoreCarved = 90;

// ZICCLOUDSYNCINGOBJECT: the name in the live table; the cell in the rows of the carving
// codes of the three classic shapes (their two texts have no name of their own here).
enum ObjectColumn {
    oPk, oEnt, oOpt, oMarked, oCloudState, oNoteData, oCreation1, oCreation3, oModification1, oSnippet, oTitle1,
    oFolderTitle, oFolder, oFolderType, oNote, oIdentifier, oPasswordProtected, oMedia, oClassicText1, oClassicText2,
};
constexpr Column kObjectColumns[] = {
    {oPk, "Z_PK", 0},
    {oEnt, "Z_ENT", 1},
    {oOpt, "Z_OPT", 2},
    {oMarked, "ZMARKEDFORDELETION"},
    {oCloudState, "ZCLOUDSTATE", 10},
    {oNoteData, "ZNOTEDATA"},
    {oCreation1, "ZCREATIONDATE1"},
    // Current phones leave ZCREATIONDATE1 empty and keep the note's date here.
    {oCreation3, "ZCREATIONDATE3"},
    {oModification1, "ZMODIFICATIONDATE1", 64},
    {oSnippet, "ZSNIPPET"},
    {oTitle1, "ZTITLE1"},
    {oFolderTitle, "ZTITLE2"},
    {oFolder, "ZFOLDER"},
    {oFolderType, "ZFOLDERTYPE"},
    {oNote, "ZNOTE"},
    {oIdentifier, "ZIDENTIFIER"},
    {oPasswordProtected, "ZISPASSWORDPROTECTED"},
    {oMedia, "ZMEDIA"},
    {oClassicText1, "", 80},
    {oClassicText2, "", 82},
};
// ZICNOTEDATA, live and carved alike.
enum DataColumn { dPk, dEnt, dOpt, dNote, dCryptoIv, dCryptoTag, dData };
constexpr Column kDataColumns[] = {
    {dPk, "Z_PK", 0}, {dEnt, "Z_ENT", 1}, {dOpt, "Z_OPT", 2}, {dNote, "ZNOTE", 3},
    {dCryptoIv, "ZCRYPTOINITIALIZATIONVECTOR", 4}, {dCryptoTag, "ZCRYPTOTAG", 5}, {dData, "ZDATA", 6},
};
// notes.sqlite: ZNOTEBODY joined with ZNOTE (the first column of a name wins: the body's).
enum LegacyColumn { lPk, lEnt, lOpt, lOwner, lContent, lExternalRef, lExternalContent, lTitle, lCreation, lModification, lDeleted };
constexpr Column kLegacyColumns[] = {
    {lPk, "Z_PK"}, {lEnt, "Z_ENT"}, {lOpt, "Z_OPT"}, {lOwner, "ZOWNER"}, {lContent, "ZCONTENT"},
    {lExternalRef, "ZEXTERNALCONTENTREF"}, {lExternalContent, "ZEXTERNALREPRESENTATION"}, {lTitle, "ZTITLE"},
    {lCreation, "ZCREATIONDATE"}, {lModification, "ZMODIFICATIONDATE"}, {lDeleted, "ZDELETEDFLAG"},
};

template <class Columns, class Id>
const Column& col(const Columns& columns, Id id) {
    return columns[id];
}
const Column& oc(ObjectColumn c) { return col(kObjectColumns, c); }
const Column& dc(DataColumn c) { return col(kDataColumns, c); }
const Column& lc(LegacyColumn c) { return col(kLegacyColumns, c); }

std::wstring wide(const RowSource& row, const Column& c) { return utf8ToWide(row.text(c)); }
int32_t int32Of(const RowSource& row, const Column& c) { return static_cast<int32_t>(row.integer(c)); }

int noteRowCodeFor(int columns) {
    if (columns == kColumns106) return kNoteRowCode106;
    if (columns == kColumns119) return kNoteRowCode119;
    return kNoteRowCodeOther;
}
bool classicShape(int columns) { return columns == kColumns106 || columns == kColumns119 || columns == kColumns134; }

// A note's body from its stored bytes (the body of a locked note is encrypted).
void applyBody(DBITEM_Note& n, const RowSource& row) {
    if (!row.isNull(dc(dCryptoIv))) n.Locked = 1;
    if (n.Locked) {
        n.BodyState = NoteBodyState::Locked;
        return;
    }
    NoteBodyText body = readNoteBody(row.bytes(dc(dData)));
    n.Body = utf8ToWide(body.text);
    n.BodyState = body.state;
}

// The text with every run of white space (line breaks and no-break spaces included) as
// one blank: the snippet the phone stores has its body's words with spaces evened out.
std::wstring spacesSquashed(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size());
    bool space = true;  // leading space dropped
    for (wchar_t c : text) {
        if (std::iswspace(static_cast<wint_t>(c)) || c == L'\u00A0') {
            space = true;
            continue;
        }
        if (space && !out.empty()) out.push_back(L' ');
        space = false;
        out.push_back(c);
    }
    return out;
}

// Whether the body holds the snippet, its spaces evened out. The phone takes the snippet
// from the body's first lines, so only the start of a long body is compared.
bool containsSnippet(const std::wstring& body, const std::wstring& snippet) {
    if (body.find(snippet) != std::wstring::npos) return true;
    constexpr std::size_t kSnippetReach = 4096;
    const std::wstring_view head = std::wstring_view(body).substr(0, snippet.size() * 2 + kSnippetReach);
    return spacesSquashed(head).find(spacesSquashed(snippet)) != std::wstring::npos;
}

}  // namespace

struct CNoteDB::Pending {
    const void* statement = nullptr;
    ColumnMap columns;
    std::int64_t noteEntity = -1, folderEntity = -1;
    std::unordered_map<int32_t, DBITEM_Note*> byPk;
    std::unordered_map<int32_t, DBITEM_Note*> byNoteData;
    struct Folder {
        std::wstring name;
        bool trash = false;
    };
    std::unordered_map<int32_t, Folder> folders;
    std::vector<std::pair<DBITEM_Note*, int32_t>> noteFolders;
    struct Attachment {
        int32_t note;
        std::string identifier;
        int32_t media;
    };
    std::vector<Attachment> attachments;
    std::unordered_map<int32_t, std::string> identifiers;  // any row's identifier (media folders)
    std::vector<std::unique_ptr<DBITEM_Note>> carved;
};

CNoteDB::CNoteDB(CFileListDB* fileIndex, Generation generation, const CNoteDB* earlier)
    : fileIndex_(fileIndex), generation_(generation), earlier_(earlier) {}

CNoteDB::~CNoteDB() = default;

void CNoteDB::clear() {
    notes.clear();
    own_.clear();
    store.clear();
    columnCount = 0;
    restored = {};
}

void CNoteDB::GetTableName(std::string& text, int index) {
    text.clear();
    if (openMode != 0) return;
    switch (index) {
        case kNoteBodyWithNote: text = "ZNOTEBODY LEFT JOIN ZNOTE ON ZNOTE.Z_PK = ZNOTEBODY.ZOWNER"; break;
        case kNoteBody: text = "ZNOTEBODY"; break;
        case kObjects: text = "ZICCLOUDSYNCINGOBJECT"; break;
        case kNoteData: text = "ZICNOTEDATA"; break;
        default: break;
    }
}

std::wstring CNoteDB::makeKey(const DBITEM_Note& n) {
    wchar_t owner[16];
    std::swprintf(owner, sizeof owner / sizeof owner[0], L"%d", n.Owner);
    std::wstring key = owner;
    key.append(n.Body, 0, kKeyBodyChars);
    return key;
}

BaseItem* CNoteDB::ReadRow(int tableIndex, CppSQLite3Query& q) {
    if (openMode != 0 || !pending_) return CDbSqlite::ReadRow(tableIndex, q);
    const std::span<const Column> described = tableIndex == kObjects    ? std::span<const Column>(kObjectColumns)
                                              : tableIndex == kNoteData ? std::span<const Column>(kDataColumns)
                                                                        : std::span<const Column>(kLegacyColumns);
    if (pending_->statement != q.statement()) {
        pending_->statement = q.statement();
        pending_->columns = ColumnMap::fromQuery(q, described);
    }
    switch (tableIndex) {
        case kNoteBodyWithNote:
        case kNoteBody: readLegacyRow(q); break;
        case kObjects: readObjectRow(q); break;
        case kNoteData: readNoteDataRow(q); break;
        default: return CDbSqlite::ReadRow(tableIndex, q);
    }
    return nullptr;
}

void CNoteDB::readLegacyRow(CppSQLite3Query& q) {
    const LiveRowSource row(q, pending_->columns);
    auto* n = store.make<DBITEM_Note>();
    n->Pk = int32Of(row, lc(lPk));
    n->Ent = int32Of(row, lc(lEnt));
    n->Opt = int32Of(row, lc(lOpt));
    n->Owner = int32Of(row, lc(lOwner));
    n->Body = wide(row, lc(lContent));
    n->Title = wide(row, lc(lTitle));
    n->CreationDate = static_cast<int64_t>(appleSecondsToUnix(row.integer(lc(lCreation))));
    n->time = appleSecondsToUnix(row.integer(lc(lModification)));
    n->deleted = row.integer(lc(lDeleted)) != 0 ? 1 : 0;
    n->BodyState = n->Body.empty() ? NoteBodyState::Empty : NoteBodyState::Read;
    own_.push_back(n);
}

void CNoteDB::readObjectRow(CppSQLite3Query& q) {
    Pending& p = *pending_;
    const LiveRowSource row(q, p.columns);
    const int32_t pk = int32Of(row, oc(oPk));
    const std::int64_t entity = row.integer(oc(oEnt));
    std::string identifier(row.text(oc(oIdentifier)));
    const int32_t noteData = int32Of(row, oc(oNoteData));
    const std::int64_t created = row.integer(oc(oCreation3)) ? row.integer(oc(oCreation3)) : row.integer(oc(oCreation1));
    // Without the entity table a note is a row with a body, or one with a creation date
    // that belongs to no other note (attachments name their note).
    const bool isNote = p.noteEntity >= 0 ? entity == p.noteEntity
                                          : noteData > 0 || (created != 0 && row.integer(oc(oNote)) <= 0);
    const bool isFolder = p.folderEntity >= 0 ? entity == p.folderEntity : !isNote && !row.isNull(oc(oFolderTitle));
    if (isFolder) {
        p.folders[pk] = {wide(row, oc(oFolderTitle)),
                         row.integer(oc(oFolderType)) == kTrashFolderType || identifier.starts_with(kTrashFolderPrefix)};
    } else if (!isNote && row.integer(oc(oNote)) > 0) {
        p.attachments.push_back({int32Of(row, oc(oNote)), identifier, int32Of(row, oc(oMedia))});
    }
    if (!identifier.empty()) p.identifiers[pk] = identifier;
    if (!isNote) return;
    auto* n = store.make<DBITEM_Note>();
    n->Pk = pk;
    n->Ent = static_cast<int32_t>(entity);
    n->Opt = int32Of(row, oc(oOpt));
    n->Owner = int32Of(row, oc(oCloudState));
    n->deleted = row.integer(oc(oMarked)) != 0 ? 1 : 0;
    n->NoteDataId = noteData;
    n->CreationDate = static_cast<int64_t>(appleSecondsToUnix(created));
    n->time = appleSecondsToUnix(row.integer(oc(oModification1)));
    n->Title = wide(row, oc(oTitle1));
    n->Snippet = wide(row, oc(oSnippet));
    n->Identifier = std::move(identifier);
    n->Locked = row.integer(oc(oPasswordProtected)) != 0 ? 1 : 0;
    n->BodyState = NoteBodyState::Empty;
    own_.push_back(n);
    p.byPk[pk] = n;
    if (noteData > 0) p.byNoteData[noteData] = n;
    p.noteFolders.emplace_back(n, int32Of(row, oc(oFolder)));
}

void CNoteDB::readNoteDataRow(CppSQLite3Query& q) {
    Pending& p = *pending_;
    const LiveRowSource row(q, p.columns);
    const int32_t pk = int32Of(row, dc(dPk));
    DBITEM_Note* n = nullptr;
    if (auto it = p.byNoteData.find(pk); it != p.byNoteData.end()) {
        n = it->second;
    } else {
        // A body whose note row is gone: listed with what the body gives.
        n = store.make<DBITEM_Note>();
        n->Pk = int32Of(row, dc(dNote));
        n->NoteDataId = pk;
        own_.push_back(n);
        p.byNoteData[pk] = n;
    }
    n->Owner = int32Of(row, dc(dNote));
    applyBody(*n, row);
}

void CNoteDB::readEntities() {
    try {
        CppSQLite3Query q = db->runQuery("SELECT Z_ENT, Z_NAME FROM Z_PRIMARYKEY;");
        for (; !q.atEnd(); q.step()) {
            const std::string name = q.fieldString(1);
            if (name == kNoteEntity) pending_->noteEntity = q.fieldInt64(0);
            if (name == kFolderEntity) pending_->folderEntity = q.fieldInt64(0);
        }
    } catch (const CppSQLite3Exception&) {
        // No entity table: notes are recognised by their columns.
    }
}

int CNoteDB::Open(const std::string& path, int mode) {
    beginOpen(path);
    if (!CDbSqlite::Open(path, mode)) return 0;
    clear();
    Pending pending;
    pending_ = &pending;
    const int ok = generation_ == Generation::NotesSqlite ? openLegacy() : openNoteStore();
    pending_ = nullptr;
    return ok;
}

int CNoteDB::openLegacy() {
    OwnedItems none;
    // Phones whose ZNOTE table is missing (or damaged) still give their bodies.
    if (ReadTable(kNoteBodyWithNote, none) == 0) {
        pending_->statement = nullptr;
        if (ReadTable(kNoteBody, none) == 0)
            problems.push_back(Problem::note("notes.sqlite has no readable ZNOTEBODY table"));
    }
    for (DBITEM_Note* n : own_) {
        if (n->deleted)
            notes.insert(notes.begin(), n);
        else
            notes.push_back(n);
    }
    finishBodies();
    context().report(kLegacyRead);
    return 1;
}

int CNoteDB::openNoteStore() {
    readEntities();
    OwnedItems none;
    columnCount = ReadTable(kObjects, none);
    if (columnCount == 0) {
        problems.push_back(Problem::blocking("the note table ZICCLOUDSYNCINGOBJECT could not be read"));
        return 1;
    }
    pending_->statement = nullptr;
    ReadTable(kNoteData, none);
    assembleNotes();
    findAttachments();
    context().report(kStoreRowsRead);
    if (!context().stopRequested()) carveNotes();
    context().report(kStoreCarved);
    mergeCarved();
    finishBodies();
    return 1;
}

// Folders named, notes in the "Recently Deleted" folder counted as deleted, and the
// list put together: deleted notes first, the earlier extractor's notes, then these.
void CNoteDB::assembleNotes() {
    for (auto& [n, folderPk] : pending_->noteFolders) {
        auto it = pending_->folders.find(folderPk);
        if (it == pending_->folders.end()) continue;
        n->Folder = it->second.name;
        if (it->second.trash) n->deleted = 1;
    }
    if (earlier_) notes = earlier_->notes;
    std::vector<BaseItem*> deleted;
    for (DBITEM_Note* n : own_) {
        if (n->deleted)
            deleted.push_back(n);
        else
            notes.push_back(n);
    }
    // Each deleted note is put in front as it comes: the last one ends up first.
    for (BaseItem* n : deleted) notes.insert(notes.begin(), n);
}

// Each attachment's files: those named by the attachment's identifier (previews,
// drawings) and by its media's identifier (the file itself, in a folder of that name),
// when the backup holds them.
void CNoteDB::findAttachments() {
    if (!fileIndex_) return;
    for (const auto& a : pending_->attachments) {
        auto note = pending_->byPk.find(a.note);
        if (note == pending_->byPk.end()) continue;
        std::vector<std::string> ids;
        if (!a.identifier.empty()) ids.push_back(a.identifier);
        if (auto media = pending_->identifiers.find(a.media); a.media > 0 && media != pending_->identifiers.end())
            ids.push_back(media->second);
        for (const std::string& id : ids) {
            std::vector<std::string> paths;
            fileIndex_->findFilePaths("%" + id + "%", kNotesDomain, paths);
            for (const std::string& path : paths) {
                // A file the index lists but the backup lacks is no attachment to show.
                std::error_code ec;
                if (!std::filesystem::is_regular_file(path, ec)) continue;
                std::wstring p = utf8ToWide(path);
                auto& list = note->second->AttachmentPaths;
                if (std::find(list.begin(), list.end(), p) == list.end()) list.push_back(std::move(p));
            }
        }
    }
}

void CNoteDB::carveNotes() {
    Pending& p = *pending_;
    // Note bodies.
    {
        const ColumnMap cells = ColumnMap::carvedCells(kDataColumns);
        const std::size_t width = static_cast<std::size_t>(cells.width());
        carveRows(database(), undark::Carver(undark::CarvingCode::NoteData, cells.width()), context(), {kStoreRowsRead, kNoteDataCarved},
                  undark::ViewSink([&](undark::RowView view) {
                      if (view.size() != width) return;
                      const CarvedRowSource row(view, cells);
                      auto n = std::make_unique<DBITEM_Note>();
                      n->deleted = 1;
                      n->FromNoteData = 1;
                      n->Pk = int32Of(row, dc(dPk));
                      n->Ent = int32Of(row, dc(dEnt));
                      n->Opt = int32Of(row, dc(dOpt));
                      n->Owner = int32Of(row, dc(dNote));
                      applyBody(*n, row);
                      // An earlier version of a listed note: named after it.
                      if (auto live = p.byPk.find(n->Owner); live != p.byPk.end()) {
                          n->Title = live->second->Title;
                          n->Folder = live->second->Folder;
                      }
                      p.carved.push_back(std::move(n));
                  }));
    }
    // Note rows.
    std::vector<std::string> names;
    try {
        CppSQLite3Query q = db->runQuery("SELECT * FROM ZICCLOUDSYNCINGOBJECT LIMIT 0;");
        for (int i = 0; i < q.columnCount(); ++i) names.emplace_back(q.columnName(i));
    } catch (const CppSQLite3Exception&) {
    }
    restored.noteRowCode = noteRowCodeFor(columnCount);
    restored.noteRowShapeFits = classicShape(columnCount);
    // The classic shapes' cells are known; later shapes are read by the live table's
    // column names (the carving code's rules still are those of the last classic shape).
    const ColumnMap cells =
        restored.noteRowShapeFits ? ColumnMap::carvedCells(kObjectColumns) : ColumnMap::fromNames(names, kObjectColumns);
    const std::size_t width = static_cast<std::size_t>(columnCount);
    std::unordered_set<std::string> liveIds;
    std::unordered_set<std::int64_t> liveTimes;
    for (DBITEM_Note* n : own_) {
        if (!n->Identifier.empty()) liveIds.insert(n->Identifier);
        liveTimes.insert(static_cast<std::int64_t>(n->time));  // seconds since 1970
    }
    carveRows(database(), undark::Carver(restored.noteRowCode, columnCount), context(), {kNoteDataCarved, kStoreCarved},
              undark::ViewSink([&](undark::RowView view) {
                  if (view.size() != width) return;
                  const CarvedRowSource row(view, cells);
                  if (p.noteEntity >= 0 && cells.has(oc(oEnt)) && row.integer(oc(oEnt)) != p.noteEntity) return;
                  std::string identifier(row.text(oc(oIdentifier)));
                  const auto time = static_cast<std::int64_t>(appleSecondsToUnix(row.integer(oc(oModification1))));
                  // A copy of a listed note (the scan reads live rows too).
                  if (!identifier.empty() ? liveIds.count(identifier) != 0 : liveTimes.count(time) != 0) return;
                  auto n = std::make_unique<DBITEM_Note>();
                  n->deleted = 1;
                  n->Pk = int32Of(row, oc(oPk));
                  n->Ent = int32Of(row, oc(oEnt));
                  n->Opt = int32Of(row, oc(oOpt));
                  n->Owner = int32Of(row, oc(oCloudState));
                  n->time = static_cast<double>(time);
                  n->Body = wide(row, oc(oClassicText1)) + wide(row, oc(oClassicText2));
                  n->Title = wide(row, oc(oTitle1));
                  n->Snippet = wide(row, oc(oSnippet));
                  n->Identifier = std::move(identifier);
                  n->CreationDate = static_cast<int64_t>(appleSecondsToUnix(row.integer(oc(oCreation3)) ? row.integer(oc(oCreation3)) : row.integer(oc(oCreation1))));
                  n->BodyState = n->Body.empty() ? NoteBodyState::Empty : NoteBodyState::Read;
                  p.carved.push_back(std::move(n));
              }));
}

void CNoteDB::mergeCarved() {
    std::unordered_set<std::wstring> keys;
    for (const BaseItem* item : notes) keys.insert(makeKey(*static_cast<const DBITEM_Note*>(item)));
    auto& carved = pending_->carved;
    for (auto it = carved.rbegin(); it != carved.rend(); ++it) {
        DBITEM_Note& n = **it;
        if (n.Body.empty() && n.Title.empty()) continue;
        if (!keys.insert(makeKey(n)).second) continue;
        (n.FromNoteData ? restored.noteData : restored.noteRows) += 1;
        notes.insert(notes.begin(), store.adopt(std::move(*it)));
    }
    carved.clear();
}

// The snippet (what the note list shows) is added where the body lacks it: a note whose
// body could not be read still shows its first words. A note without title is listed by
// its body.
void CNoteDB::finishBodies() {
    for (BaseItem* item : notes) {
        auto& n = *static_cast<DBITEM_Note*>(item);
        // A note without title (a restored body, an old note) is listed by its body.
        if (n.Title.empty()) n.titleText = &n.Body;
        if (n.Snippet.empty() || containsSnippet(n.Body, n.Snippet)) continue;
        n.Body = n.Body.empty() ? n.Snippet : n.Body + L"\r\n" + n.Snippet;
    }
}
