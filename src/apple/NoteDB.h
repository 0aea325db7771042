#pragma once
// Notes of the Notes app, from either generation of its database:
//  - notes.sqlite (older phones): bodies as text (ZNOTEBODY), titles and dates from ZNOTE;
//  - NoteStore.sqlite (iOS 9 and later): notes, folders and attachments as rows of
//    ZICCLOUDSYNCINGOBJECT (columns read by name: their positions move with every
//    release), bodies as gzip-compressed protocol buffers in ZICNOTEDATA, notes deleted
//    from the table carved out of the file, carved copies of listed notes dropped, and
//    each note's attachment files found through the backup's file index.
//    Each table is carved with its carving code where the code's rules fit it (the body
//    code reads keys of one byte: small stores only; the row codes the three shapes of
//    iOS 9 to 11) and with the shape of its schema otherwise; a restored note row and
//    its restored body become one note. `restored` and a note in `problems` give the
//    counts per table and shape. The live bodies are inflated after carving (which maps
//    the whole file), one at a time, each stored body released as its text is made.
//
// The category reads both when present: the NoteStore extractor is given the
// notes.sqlite extractor made before it and lists its notes after its own.
//
//   CNoteDB legacy(&index, CNoteDB::Generation::NotesSqlite, nullptr);
//   legacy.load(locateDatabase(index, kNotesSqlite, folder), ctx);
//   CNoteDB store(&index, CNoteDB::Generation::NoteStore, &legacy);
//   store.load(locateDatabase(index, kNoteStore, folder), ctx);
//   for (const BaseItem* note : store.records()) ...   // deleted notes first
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extract/Extractor.h"
#include "records/NoteRecords.h"

class CFileListDB;

class CNoteDB : public quillmar::extract::Extractor {
public:
    enum class Generation { NotesSqlite, NoteStore };
    CNoteDB(CFileListDB* fileIndex, Generation generation, const CNoteDB* earlier);
    ~CNoteDB() override;

    enum TableIndex {
        kNoteBodyWithNote = 0,  // notes.sqlite: bodies joined with their notes
        kNoteBody = 1,          // notes.sqlite without a ZNOTE table: bodies alone
        kObjects = 2,           // NoteStore: ZICCLOUDSYNCINGOBJECT
        kNoteData = 3,          // NoteStore: ZICNOTEDATA
        kEntities = 4,          // NoteStore: Z_PRIMARYKEY (entity numbers by name)
    };
    void GetTableName(std::string& text, int index) override;
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query) override;
    // Reads the database of this extractor's generation. 0 when it cannot be opened.
    int Open(const std::string& path, int mode) override;

    const ItemList& records() const override { return notes; }

    // Duplicate key: the owner ("%d") directly followed by the first 256 characters of
    // the body.
    static std::wstring makeKey(const DBITEM_Note& n);

    // Every note in display order: deleted notes first (the last restored first), then
    // the earlier extractor's notes, then this one's, in table order.
    ItemList notes;
    // ZICCLOUDSYNCINGOBJECT's column count (0 before a NoteStore is read).
    int columnCount = 0;

    // What carving restored, by table and shape (also said in `problems` as a note).
    struct Restored {
        int noteData = 0;               // note bodies from ZICNOTEDATA rows
        int noteRows = 0;               // ZICCLOUDSYNCINGOBJECT rows: joined to a restored body or alone
        bool noteDataDerived = false;   // ZICNOTEDATA carved with the shape of its schema (not its code)
        int noteRowCode = 0;            // the carving code used for the note rows (0: the schema's shape)
        bool noteRowShapeFits = false;  // the note rows carved with their code (its rules fit this table)
    } restored;

private:
    struct Pending;  // what one Open collects before the notes are put together
    void readLegacyRow(CppSQLite3Query& q);
    void readObjectRow(CppSQLite3Query& q);
    void readNoteDataRow(CppSQLite3Query& q);
    void readEntities();
    int openLegacy();
    int openNoteStore();
    void assembleNotes();
    void findAttachments();
    void carveNotes();
    void carveNoteData();
    void carveNoteRows();
    void joinCarved();
    void readBodies();
    void mergeCarved();
    void reportRestored();
    void finishBodies();
    void clear();

    CFileListDB* fileIndex_;
    Generation generation_;
    const CNoteDB* earlier_;
    Pending* pending_ = nullptr;
    std::vector<DBITEM_Note*> own_;  // this extractor's live notes in table order
};
