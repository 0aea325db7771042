#pragma once
// Notes of the Notes app: one note of either generation of its database (notes.sqlite
// with text bodies, NoteStore.sqlite with compressed protocol-buffer bodies).
#include <cstdint>
#include <string>
#include <vector>

#include "records/BaseItem.h"
#include "records/Fields.h"

// How much of a note's body could be read.
enum class NoteBodyState : int32_t {
    Read = 0,        // the whole body
    Empty = 1,       // the note has no body stored
    Damaged = 2,     // the stored body is damaged or cut short: Body holds what came before
    CutAtCap = 3,    // the body inflates past the size cap: Body holds its beginning
    Unreadable = 4,  // the stored bytes hold no note text
    Locked = 5,      // the note is locked with a password: its body is encrypted
};

// `time`: the last modification, in seconds since 1970 (0: unknown).
class DBITEM_Note : public BaseItem {
public:
    DBITEM_Note() {
        titleText = &Title;
        bodyText = &Body;
    }

    int32_t Pk = -1;           // the note's row (NoteStore: its note-data row once the body is read)
    int32_t Ent = 0;
    int32_t Opt = 0;
    int32_t Owner = 0;         // notes.sqlite: ZOWNER; NoteStore: the note's row named by its data
    std::wstring Body;
    int32_t NoteDataId = 0;    // NoteStore: the row of its body in the note-data table
    std::wstring Title;
    std::wstring Snippet;
    int64_t CreationDate = 0;  // seconds since 1970 (0: unknown)
    std::vector<std::wstring> AttachmentPaths;  // disk paths of the note's attachment files
    std::wstring Folder;       // the folder's name ("Recently Deleted" for notes deleted on the phone)
    std::string Identifier;    // the note's UUID (NoteStore)
    int32_t Locked = 0;        // 1: locked with a password
    NoteBodyState BodyState = NoteBodyState::Read;
    // 1: the body was restored from a deleted row of the body table (0: from a note row
    // or read live).
    int32_t FromNoteData = 0;
};

FieldList noteFields();
