#include "apple/NoteDB.h"

#include <algorithm>
#include <charconv>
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
#include "extract/KeyTable.h"
#include "extract/TableCarving.h"
#include "records/TextConv.h"
#include "records/TimeText.h"

using namespace quillmar::extract;

namespace {

// The domain of the Notes app's shared files (NoteStore.sqlite and the attachments).
constexpr const char* kNotesDomain = "AppDomainGroup-group.com.apple.notes";

// Carving codes. Note bodies: the 7-column ZICNOTEDATA, whose code reads Z_ENT, Z_OPT and
// ZNOTE as values of one signed byte: a store whose keys or counts outgrew that is carved
// with the shape of the table's schema. Note rows: by the column count of
// ZICCLOUDSYNCINGOBJECT, the three shapes of iOS 9 to 11; every later shape is carved with
// the shape of its schema, its cells found by name.
constexpr const char* kObjectTable = "ZICCLOUDSYNCINGOBJECT";
constexpr const char* kNoteDataTable = "ZICNOTEDATA";
constexpr int kNoteDataColumns = 7;
constexpr std::int64_t kNoteDataCodeLargestValue = 127;
constexpr int kColumns106 = 106, kColumns119 = 119, kColumns134 = 134;

constexpr std::size_t kKeyBodyChars = 256;
// Entity names of Z_PRIMARYKEY (the root entity's Z_MAX is the highest row key given out
// in ZICCLOUDSYNCINGOBJECT).
constexpr const char* kNoteEntity = "ICNote";
constexpr const char* kFolderEntity = "ICFolder";
constexpr const char* kObjectRootEntity = "ICCloudSyncingObject";
// ZFOLDERTYPE of the "Recently Deleted" folder, and the start of its identifier.
constexpr std::int64_t kTrashFolderType = 1;
constexpr std::string_view kTrashFolderPrefix = "TrashFolder";

// Progress of the run (the run posts 10 when the database is found).
constexpr float kLegacyRead = 20, kStoreRowsRead = 40, kNoteDataCarved = 55, kStoreCarved = 70, kBodiesRead = 95;
constexpr std::size_t kBodiesPerReport = 1024;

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

// A row key: carved rows of a schema's shape give it as the key cell's text.
int32_t keyOf(const RowSource& row, const Column& c) {
    const std::int64_t value = row.integer(c);
    if (value != -1) return static_cast<int32_t>(value);
    const std::string_view text = row.text(c);
    int32_t key = -1;
    std::from_chars(text.data(), text.data() + text.size(), key);
    return key;
}

undark::CarvingCode noteRowCodeFor(int columns) {
    if (columns == kColumns106) return undark::CarvingCode::Note106;
    if (columns == kColumns119) return undark::CarvingCode::Note119;
    return undark::CarvingCode::Note134;
}
bool classicShape(int columns) { return columns == kColumns106 || columns == kColumns119 || columns == kColumns134; }

// Wide text holding exactly its characters: a body stays in memory as long as its note,
// and the conversion reserves a character per UTF-8 byte.
std::wstring fittedWide(std::string_view utf8) {
    std::wstring text = utf8ToWide(utf8);
    if (text.capacity() > text.size()) text.shrink_to_fit();
    return text;
}

// A note's body from its stored bytes (the body of a locked note is encrypted).
void applyBody(DBITEM_Note& n, bool encrypted, std::string_view stored) {
    if (encrypted) n.Locked = 1;
    if (n.Locked) {
        n.BodyState = NoteBodyState::Locked;
        return;
    }
    const NoteBodyText body = readNoteBody(stored);
    n.Body = fittedWide(body.text);
    n.BodyState = body.state;
}

// A note's duplicate key as values: its owner and the first 256 characters of its body.
struct NoteKey {
    int32_t owner;
    std::wstring_view body;
    explicit NoteKey(const DBITEM_Note& n) : owner(n.Owner), body(std::wstring_view(n.Body).substr(0, kKeyBodyChars)) {}
    bool operator==(const NoteKey& o) const { return owner == o.owner && body == o.body; }
    std::uint64_t hash() const {
        KeyHash h;
        h.mix(static_cast<std::uint32_t>(owner));
        for (wchar_t c : body) h.mix(static_cast<std::uint32_t>(c));
        return h.value();
    }
};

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
    // The live bodies as stored, read once the carving (which maps the whole file) is
    // done: each note's stored bytes are released as its text is made.
    struct StoredBody {
        DBITEM_Note* note;
        bool encrypted;
        std::string bytes;
    };
    std::vector<StoredBody> bodies;
    std::unordered_multimap<std::size_t, std::size_t> bodyByHash;  // bytes hash -> index in bodies
    // The largest key and count the live rows hold where the body table's code reads one
    // byte (Z_ENT, Z_OPT and ZNOTE of ZICNOTEDATA, and the object keys ZNOTE names).
    std::int64_t largestNoteDataValue = 0;
    std::vector<std::unique_ptr<DBITEM_Note>> carved;       // bodies from ZICNOTEDATA rows
    std::vector<std::unique_ptr<DBITEM_Note>> carvedRows;   // notes from ZICCLOUDSYNCINGOBJECT rows
    std::vector<int32_t> carvedRowFolders;                  // their ZFOLDER

    // Whether `stored` is the body of a live row (the carving reads live rows too).
    bool isLiveBody(std::string_view stored) const {
        const auto [from, to] = bodyByHash.equal_range(std::hash<std::string_view>{}(stored));
        for (auto it = from; it != to; ++it)
            if (bodies[it->second].bytes == stored) return true;
        return false;
    }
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
    p.largestNoteDataValue = std::max<std::int64_t>(p.largestNoteDataValue, pk);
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
    for (const DataColumn c : {dEnt, dOpt, dNote})
        p.largestNoteDataValue = std::max(p.largestNoteDataValue, row.integer(dc(c)));
    // The body is made once carving is done (see readBodies).
    const std::string_view stored = row.bytes(dc(dData));
    p.bodyByHash.emplace(std::hash<std::string_view>{}(stored), p.bodies.size());
    p.bodies.push_back({n, !row.isNull(dc(dCryptoIv)), std::string(stored)});
}

void CNoteDB::readEntities() {
    try {
        CppSQLite3Query q = db->runQuery("SELECT Z_ENT, Z_NAME, Z_MAX FROM Z_PRIMARYKEY;");
        for (; !q.atEnd(); q.step()) {
            const std::string name = q.fieldString(1);
            if (name == kNoteEntity) pending_->noteEntity = q.fieldInt64(0);
            if (name == kFolderEntity) pending_->folderEntity = q.fieldInt64(0);
            if (name == kObjectRootEntity)
                pending_->largestNoteDataValue = std::max(pending_->largestNoteDataValue, q.fieldInt64(2));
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
    // Deleted notes first, the last one first.
    for (auto it = own_.rbegin(); it != own_.rend(); ++it)
        if ((*it)->deleted) notes.push_back(*it);
    for (DBITEM_Note* n : own_)
        if (!n->deleted) notes.push_back(n);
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
    readBodies();
    context().report(kBodiesRead);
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
    // Each deleted note is put in front as it comes: the last one ends up first.
    for (auto it = own_.rbegin(); it != own_.rend(); ++it)
        if ((*it)->deleted) notes.push_back(*it);
    if (earlier_) notes.insert(notes.end(), earlier_->notes.begin(), earlier_->notes.end());
    for (DBITEM_Note* n : own_)
        if (!n->deleted) notes.push_back(n);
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
    carveNoteData();
    carveNoteRows();
    joinCarved();
}

// Bodies of purged notes and earlier bodies of listed ones, from ZICNOTEDATA rows.
void CNoteDB::carveNoteData() {
    Pending& p = *pending_;
    const std::vector<std::string> names = tableColumns(kNoteDataTable);
    // The code reads the table's cells where its own columns stand and its keys and
    // counts as one byte each: a larger store is carved with the shape of its schema.
    const bool codeFits = ColumnMap::carvedCellsFit(names, kDataColumns) &&
                          p.largestNoteDataValue <= kNoteDataCodeLargestValue;
    const TableCarving how = carvingFor(database(), kNoteDataTable, undark::CarvingCode::NoteData, kNoteDataColumns,
                                        kDataColumns, static_cast<int>(names.size()), codeFits);
    restored.noteDataDerived = how.derived;
    if (!how.ok()) {
        problems.push_back(Problem::note(how.problem));
        return;
    }
    carveRows(database(), how.carver, context(), {kStoreRowsRead, kNoteDataCarved},
              undark::ViewSink([&](undark::RowView view) {
                  if (view.size() != how.rowCells) return;
                  const CarvedRowSource row(view, how.cells);
                  const std::string_view stored = row.bytes(dc(dData));
                  // A live row read again: its bytes are a listed body's, not inflated twice.
                  if (stored.empty() || p.isLiveBody(stored)) return;
                  auto n = std::make_unique<DBITEM_Note>();
                  n->deleted = 1;
                  n->FromNoteData = 1;
                  n->Pk = keyOf(row, dc(dPk));
                  n->NoteDataId = n->Pk;
                  n->Ent = int32Of(row, dc(dEnt));
                  n->Opt = int32Of(row, dc(dOpt));
                  n->Owner = int32Of(row, dc(dNote));
                  applyBody(*n, !row.isNull(dc(dCryptoIv)), stored);
                  // An earlier version of a listed note: named after it.
                  if (auto live = p.byPk.find(n->Owner); live != p.byPk.end()) {
                      n->Title = live->second->Title;
                      n->Folder = live->second->Folder;
                  }
                  p.carved.push_back(std::move(n));
              }));
}

// Notes deleted from ZICCLOUDSYNCINGOBJECT: their titles, dates and identifiers (and on
// the classic shapes their texts).
void CNoteDB::carveNoteRows() {
    Pending& p = *pending_;
    const bool classic = classicShape(columnCount);
    const undark::CarvingCode code = noteRowCodeFor(columnCount);
    const TableCarving how = carvingFor(database(), kObjectTable, code, classic ? columnCount : kColumns134,
                                        kObjectColumns, columnCount);
    restored.noteRowShapeFits = !how.derived;
    restored.noteRowCode = how.derived ? 0 : undark::codeNumber(code);
    if (!how.ok()) {
        problems.push_back(Problem::note(how.problem));
        return;
    }
    std::unordered_set<std::string> liveIds;
    std::unordered_set<std::int64_t> liveTimes;
    for (DBITEM_Note* n : own_) {
        if (!n->Identifier.empty()) liveIds.insert(n->Identifier);
        liveTimes.insert(static_cast<std::int64_t>(n->time));  // seconds since 1970
    }
    carveRows(database(), how.carver, context(), {kNoteDataCarved, kStoreCarved},
              undark::ViewSink([&](undark::RowView view) {
                  if (view.size() != how.rowCells) return;
                  const CarvedRowSource row(view, how.cells);
                  if (p.noteEntity >= 0 && how.cells.has(oc(oEnt)) && row.integer(oc(oEnt)) != p.noteEntity) return;
                  const std::string_view title = row.text(oc(oTitle1)), snippet = row.text(oc(oSnippet));
                  // Index and overflow pages can match a shape by chance: their texts are
                  // no person's text.
                  if (!isPlainText(title) || !isPlainText(snippet)) return;
                  std::string identifier(row.text(oc(oIdentifier)));
                  const auto time = static_cast<std::int64_t>(appleSecondsToUnix(row.integer(oc(oModification1))));
                  // A copy of a listed note (the scan reads live rows too).
                  if (!identifier.empty() ? liveIds.count(identifier) != 0 : liveTimes.count(time) != 0) return;
                  auto n = std::make_unique<DBITEM_Note>();
                  n->deleted = 1;
                  n->Pk = keyOf(row, oc(oPk));
                  n->Ent = int32Of(row, oc(oEnt));
                  n->Opt = int32Of(row, oc(oOpt));
                  n->Owner = int32Of(row, oc(oCloudState));
                  n->NoteDataId = int32Of(row, oc(oNoteData));
                  n->time = static_cast<double>(time);
                  n->Body = wide(row, oc(oClassicText1)) + wide(row, oc(oClassicText2));
                  n->Title = utf8ToWide(title);
                  n->Snippet = utf8ToWide(snippet);
                  n->Identifier = std::move(identifier);
                  n->Locked = row.integer(oc(oPasswordProtected)) > 0 ? 1 : 0;
                  n->CreationDate = static_cast<int64_t>(appleSecondsToUnix(row.integer(oc(oCreation3)) > 0 ? row.integer(oc(oCreation3)) : row.integer(oc(oCreation1))));
                  n->BodyState = n->Body.empty() ? NoteBodyState::Empty : NoteBodyState::Read;
                  p.carvedRowFolders.push_back(int32Of(row, oc(oFolder)));
                  p.carvedRows.push_back(std::move(n));
              }));
}

// A restored note row and the restored body it names are one note: the body takes the
// row's title, dates, identifier and folder. The keys that tie them are often lost (a
// freed cell's first bytes hold the free-space chain: its row key goes), so a row whose
// keys find no body is tied to the one restored body whose first line is its title (the
// phone takes the title from there). Rows whose body is gone are notes of their own.
void CNoteDB::joinCarved() {
    Pending& p = *pending_;
    // Copies of one body (a page and its earlier image, the file and its log) are one.
    KeyTable<const DBITEM_Note> seen;
    std::erase_if(p.carved, [&seen](const std::unique_ptr<DBITEM_Note>& body) {
        const NoteKey key(*body);
        if (seen.contains(key.hash(), [&key](const DBITEM_Note& other) { return NoteKey(other) == key; })) return true;
        seen.insert(key.hash(), body.get());
        return false;
    });
    std::unordered_map<int32_t, DBITEM_Note*> bodyByOwner, bodyByPk;
    // First line -> the one untitled body that starts with it (nullptr: more than one).
    std::unordered_map<std::wstring_view, DBITEM_Note*> bodyByFirstLine;
    for (const auto& body : p.carved) {
        if (!body->Title.empty()) continue;  // an earlier body of a listed note
        if (body->Owner > 0) bodyByOwner.emplace(body->Owner, body.get());
        if (body->Pk > 0) bodyByPk.emplace(body->Pk, body.get());
        const std::wstring_view text(body->Body);
        const std::wstring_view firstLine = text.substr(0, text.find_first_of(L"\r\n"));
        if (firstLine.empty()) continue;
        auto [it, added] = bodyByFirstLine.emplace(firstLine, body.get());
        if (!added) it->second = nullptr;
    }
    std::unordered_set<std::string> taken;  // identifiers of the rows used (copies go)
    std::vector<std::unique_ptr<DBITEM_Note>> alone;
    for (std::size_t i = 0; i < p.carvedRows.size(); ++i) {
        std::unique_ptr<DBITEM_Note>& row = p.carvedRows[i];
        if (!row->Identifier.empty() && !taken.insert(row->Identifier).second) continue;
        if (auto folder = p.folders.find(p.carvedRowFolders[i]); folder != p.folders.end()) row->Folder = folder->second.name;
        DBITEM_Note* body = nullptr;
        if (auto it = bodyByOwner.find(row->Pk); row->Pk > 0 && it != bodyByOwner.end()) body = it->second;
        else if (auto it2 = bodyByPk.find(row->NoteDataId); row->NoteDataId > 0 && it2 != bodyByPk.end()) body = it2->second;
        else if (auto it3 = bodyByFirstLine.find(row->Title); !row->Title.empty() && it3 != bodyByFirstLine.end()) body = it3->second;
        if (!body || !body->Title.empty()) {
            alone.push_back(std::move(row));
            continue;
        }
        body->Title = std::move(row->Title);
        body->Snippet = std::move(row->Snippet);
        body->Identifier = std::move(row->Identifier);
        body->Folder = std::move(row->Folder);
        body->time = row->time;
        body->CreationDate = row->CreationDate;
        if (row->Locked) {
            body->Locked = 1;
            body->BodyState = NoteBodyState::Locked;
        }
    }
    // Rows without a body go with the restored bodies, in the order they were found.
    for (auto& row : alone) p.carved.push_back(std::move(row));
    p.carvedRows.clear();
}

// The live notes' bodies, each inflated and converted once, its stored bytes released as
// soon as its text is made.
void CNoteDB::readBodies() {
    Pending& p = *pending_;
    p.bodyByHash.clear();
    const float step = (kBodiesRead - kStoreCarved) / static_cast<float>(std::max<std::size_t>(p.bodies.size(), 1));
    for (std::size_t i = 0; i < p.bodies.size(); ++i) {
        Pending::StoredBody& stored = p.bodies[i];
        applyBody(*stored.note, stored.encrypted, stored.bytes);
        std::string().swap(stored.bytes);
        if (i % kBodiesPerReport == kBodiesPerReport - 1) context().report(kStoreCarved + step * static_cast<float>(i));
    }
    p.bodies.clear();
}

void CNoteDB::mergeCarved() {
    KeyTable<const DBITEM_Note> keys;
    for (const BaseItem* item : notes) {
        const auto* n = static_cast<const DBITEM_Note*>(item);
        keys.insert(NoteKey(*n).hash(), n);
    }
    auto& carved = pending_->carved;
    // The last restored note ends up first.
    std::vector<BaseItem*> front;
    for (auto it = carved.rbegin(); it != carved.rend(); ++it) {
        DBITEM_Note& n = **it;
        if (n.Body.empty() && n.Title.empty()) continue;
        const NoteKey key(n);
        if (keys.contains(key.hash(), [&key](const DBITEM_Note& other) { return NoteKey(other) == key; })) continue;
        keys.insert(key.hash(), &n);
        // A restored body has an identifier only when its note row was restored with it.
        restored.noteData += n.FromNoteData;
        restored.noteRows += !n.FromNoteData || !n.Identifier.empty();
        front.push_back(store.adopt(std::move(*it)));
    }
    carved.clear();
    std::reverse(front.begin(), front.end());
    notes.insert(notes.begin(), front.begin(), front.end());
    reportRestored();
}

// What carving restored, by table and by the shape each table was carved with.
void CNoteDB::reportRestored() {
    if (restored.noteData == 0 && restored.noteRows == 0) return;
    problems.push_back(Problem::note(
        "deleted notes restored: bodies from " + std::string(kNoteDataTable) + ": " + std::to_string(restored.noteData) +
        " (" + carvingShapeText(restored.noteDataDerived, undark::codeNumber(undark::CarvingCode::NoteData)) +
        "), note rows from " + kObjectTable + ": " + std::to_string(restored.noteRows) + " (" +
        carvingShapeText(!restored.noteRowShapeFits, restored.noteRowCode) + ")"));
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
        if (n.Body.empty()) {
            n.Body = n.Snippet;
            continue;
        }
        // Made at its exact size: growing the body would double its room.
        constexpr std::wstring_view kBreak = L"\r\n";
        std::wstring joined;
        joined.reserve(n.Body.size() + kBreak.size() + n.Snippet.size());
        joined.append(n.Body).append(kBreak).append(n.Snippet);
        n.Body = std::move(joined);
    }
}
