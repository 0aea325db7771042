#pragma once
// Writes the Notes app's databases with the table shapes of real phones:
//  - NoteStore.sqlite (iOS 9 and later): notes, folders and attachments as rows of
//    ZICCLOUDSYNCINGOBJECT, bodies gzip-compressed protocol buffers in ZICNOTEDATA (made
//    by noteBodyBlob, our own writer), entity numbers in Z_PRIMARYKEY;
//  - notes.sqlite (older phones): ZNOTE and ZNOTEBODY with HTML bodies.
// Deleted rows keep their bytes in the file (secure_delete off), as on the phone.
//
//   NoteStoreMaker m(dir / "NoteStore.sqlite", NoteStoreShape::Ios17);
//   auto folder = m.addFolder("Notes");
//   auto pk = m.addNote({.title = "Shopping", .text = "Shopping\nmilk"}, folder);
//   m.deleteNote(pk);   // the note and its body are gone from the tables, not from the file
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "demo/SqliteFileWriter.h"

namespace quillmar::demo {

enum class NoteStoreShape {
    Ios15,  // ZICCLOUDSYNCINGOBJECT: 182 columns
    Ios17,  // 201 columns (the account and folder columns moved again)
};

struct NoteSpec {
    std::string title;
    std::string snippet;
    std::string text;  // the note's text (a body is made of it unless `storedBody` is set)
    double created = 700000000;   // seconds since 2001
    double modified = 700000100;
    bool markedForDeletion = false;
    bool locked = false;          // password-protected: the stored body is opaque bytes
    std::string identifier;       // empty: a generated UUID
    std::optional<std::string> storedBody;  // ZDATA exactly as given (bad-input tests)
};

class NoteStoreMaker {
public:
    NoteStoreMaker(const std::filesystem::path& file, NoteStoreShape shape);

    std::int64_t addFolder(const std::string& name, bool recentlyDeleted = false);
    // Returns the note's row (Z_PK of ZICCLOUDSYNCINGOBJECT).
    std::int64_t addNote(const NoteSpec& note, std::int64_t folder);
    // An attachment of a note and its media row (whose identifier names the folder of the
    // file in the backup). Returns the attachment's row.
    std::int64_t addAttachment(std::int64_t note, const std::string& identifier, const std::string& mediaIdentifier);
    // Deletes the note row and its body row as the phone does when it purges a note.
    void deleteNote(std::int64_t note);
    // Deletes only the note's body row (an edited note's earlier body).
    void deleteBody(std::int64_t note);
    void begin() { db_.begin(); }
    void commit() { db_.commit(); }
    void close() { db_.close(); }

    static int columnCount(NoteStoreShape shape);
    // The protocol buffer of a note body holding `text`, gzip-compressed.
    static std::string noteBodyBlob(const std::string& text);
    static std::string noteBodyProtobuf(const std::string& text);
    static std::string gzip(const std::string& bytes);

    // Entity numbers written to Z_PRIMARYKEY (those of the iOS 17 phone).
    static constexpr int kAttachmentEntity = 5, kMediaEntity = 10, kNoteEntity = 11, kFolderEntity = 14,
                         kNoteDataEntity = 18;

private:
    std::int64_t addObject(const std::vector<std::pair<std::string, SqlValue>>& values);
    SqliteFileWriter db_;
    NoteStoreShape shape_;
    std::uint64_t uuidSeed_ = 1000;
    std::int64_t nextNoteData_ = 1;
};

struct LegacyNote {
    std::string title;
    std::string html;  // ZCONTENT
    double created = 300000000;
    double modified = 300000100;
    bool deletedFlag = false;
};

class NotesSqliteMaker {
public:
    explicit NotesSqliteMaker(const std::filesystem::path& file);
    std::int64_t addNote(const LegacyNote& note);  // returns the note's row in ZNOTE
    void close() { db_.close(); }

private:
    SqliteFileWriter db_;
};

}  // namespace quillmar::demo
