// Notes: a NoteStore of each current shape read by column name (live notes, notes marked
// for deletion and in "Recently Deleted", locked notes, bodies that are damaged), the
// bodies of purged notes carved out of the file, carved copies of listed notes dropped,
// notes.sqlite read alone and before a NoteStore, the CSV rows, and the iOS 17.3 NoteStore
// of a real phone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "apple/LangFixture.h"
#include "apple/NoteDB.h"
#include "export/RowWriters.h"
#include "records/TimeText.h"
#include "demo/NoteStoreMaker.h"

namespace fs = std::filesystem;
using namespace quillmar::demo;
using quillmar::testsupport::ScratchTest;

namespace {

fs::path sharedData() {
    const char* env = std::getenv("QUILLMAR_SHARED_DATA");
    return env ? fs::path(env) : fs::path(QUILLMAR_SHARED_DATA);
}

const DBITEM_Note& note(const CNoteDB& db, size_t i) { return *static_cast<const DBITEM_Note*>(db.notes.at(i)); }
const DBITEM_Note* byTitle(const CNoteDB& db, const std::wstring& title) {
    for (const BaseItem* n : db.notes)
        if (static_cast<const DBITEM_Note*>(n)->Title == title) return static_cast<const DBITEM_Note*>(n);
    return nullptr;
}

NoteSpec noteOf(std::string title, std::string text, double modified) {
    NoteSpec n;
    n.title = std::move(title);
    n.text = std::move(text);
    n.modified = modified;
    n.created = modified - 100;
    return n;
}

class NotesTest : public ScratchTest, public ::testing::WithParamInterface<NoteStoreShape> {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // Folders "Notes" and "Recently Deleted". Notes: a long recipe (a text over 127 bytes),
    // a note in Recently Deleted, one marked for deletion, a locked note, a note whose
    // body is not gzip, and two purged notes whose bodies stay in the file.
    fs::path makeStore(NoteStoreShape shape) {
        const auto file = dir / "NoteStore.sqlite";
        NoteStoreMaker m(file, shape);
        const auto notes = m.addFolder("Notes");
        const auto trash = m.addFolder("Recently Deleted", true);
        auto recipe = noteOf("Pancakes", "Pancakes\n" + std::string(200, '-') + "\nflour, milk, eggs", 700000300);
        recipe.snippet = "flour, milk, eggs";
        m.addNote(recipe, notes);
        m.addNote(noteOf("Old plans", "Old plans\nsell the bike", 700000200), trash);
        auto marked = noteOf("Marked", "Marked\nabout to go", 700000250);
        marked.markedForDeletion = true;
        m.addNote(marked, notes);
        auto locked = noteOf("Bank PIN", "1234", 700000400);
        locked.locked = true;
        m.addNote(locked, notes);
        auto broken = noteOf("Broken body", "", 700000500);
        broken.storedBody = std::string("not a gzip stream at all");
        broken.snippet = "what the list shows";
        m.addNote(broken, notes);
        const auto gone = m.addNote(noteOf("Secret diary", "Secret diary\nDear diary, today I deleted this.", 700000600), notes);
        const auto gone2 = m.addNote(noteOf("Gift ideas", "Gift ideas\na kite", 700000700), notes);
        m.deleteNote(gone);
        m.deleteNote(gone2);
        m.close();
        return file;
    }
};

TEST_P(NotesTest, NoteStoreStory) {
    CNoteDB db(nullptr, CNoteDB::Generation::NoteStore, nullptr);
    ASSERT_EQ(db.Open(makeStore(GetParam()).string(), 0), 1);
    EXPECT_EQ(db.columnCount, NoteStoreMaker::columnCount(GetParam()));
    // A small store keeps its keys within a byte: its bodies are carved with their code.
    EXPECT_FALSE(db.restored.noteDataDerived);
    EXPECT_FALSE(db.restored.noteRowShapeFits);
    ASSERT_EQ(db.problems.size(), 1u);
    EXPECT_EQ(db.problems[0].text,
              "deleted notes restored: bodies from ZICNOTEDATA: 2 (carving code 5), note rows from "
              "ZICCLOUDSYNCINGOBJECT: 2 (the shape of its schema)");

    // Five live notes (one in Recently Deleted, one marked for deletion) and the two purged
    // bodies carved back; nothing listed twice.
    ASSERT_EQ(db.notes.size(), 7u);
    EXPECT_EQ(db.restored.noteData, 2);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(note(db, i).deleted, 1) << i;
    for (size_t i = 4; i < db.notes.size(); ++i) EXPECT_EQ(note(db, i).deleted, 0) << i;
    // Restored bodies first (in file order: the later row lies lower in its page), then the
    // notes deleted on the phone.
    EXPECT_EQ(note(db, 0).Body, L"Gift ideas\na kite");
    EXPECT_EQ(note(db, 0).FromNoteData, 1);
    // The purged note's row is joined to its body: title, dates and folder come back too.
    EXPECT_EQ(note(db, 0).Title, L"Gift ideas");
    EXPECT_EQ(note(db, 0).time, 700000700 + kAppleEpochOffset);
    EXPECT_EQ(note(db, 0).Folder, L"Notes");
    EXPECT_EQ(note(db, 1).Body, L"Secret diary\nDear diary, today I deleted this.");
    EXPECT_EQ(note(db, 1).Title, L"Secret diary");
    EXPECT_EQ(note(db, 2).Title, L"Marked");
    EXPECT_EQ(note(db, 3).Title, L"Old plans");
    EXPECT_EQ(note(db, 3).Folder, L"Recently Deleted");
    EXPECT_EQ(note(db, 4).Title, L"Pancakes");

    const DBITEM_Note& recipe = *byTitle(db, L"Pancakes");
    EXPECT_EQ(recipe.Body, L"Pancakes\n" + std::wstring(200, L'-') + L"\nflour, milk, eggs");
    EXPECT_EQ(recipe.time, 700000300 + kAppleEpochOffset);
    EXPECT_EQ(recipe.CreationDate, 700000200 + 978307200);  // from ZCREATIONDATE3: ZCREATIONDATE1 is empty
    EXPECT_EQ(recipe.Folder, L"Notes");
    EXPECT_EQ(recipe.BodyState, NoteBodyState::Read);

    const DBITEM_Note& locked = *byTitle(db, L"Bank PIN");
    EXPECT_EQ(locked.Locked, 1);
    EXPECT_EQ(locked.BodyState, NoteBodyState::Locked);
    EXPECT_TRUE(locked.Body.empty());

    const DBITEM_Note& broken = *byTitle(db, L"Broken body");
    EXPECT_EQ(broken.BodyState, NoteBodyState::Unreadable);
    EXPECT_EQ(broken.Body, L"what the list shows");  // the snippet stands in
}

TEST_P(NotesTest, EarlierBodiesOfALiveNoteAreRestoredUnderItsTitle) {
    const auto file = dir / "NoteStore.sqlite";
    {
        NoteStoreMaker m(file, GetParam());
        const auto folder = m.addFolder("Notes");
        const auto pk = m.addNote(noteOf("Todo", "Todo\nbuy paint", 700000000), folder);
        m.deleteBody(pk);  // the phone replaced the body: the old one is free space now
    }
    CNoteDB db(nullptr, CNoteDB::Generation::NoteStore, nullptr);
    ASSERT_EQ(db.Open(file.string(), 0), 1);
    ASSERT_EQ(db.notes.size(), 2u);
    EXPECT_EQ(note(db, 0).deleted, 1);
    EXPECT_EQ(note(db, 0).Title, L"Todo");
    EXPECT_EQ(note(db, 0).Body, L"Todo\nbuy paint");
    EXPECT_EQ(note(db, 1).BodyState, NoteBodyState::Empty);
}

TEST_P(NotesTest, PurgedNotesOfALargeStoreComeBackWhole) {
    // Past 127 rows the keys no longer fit the one byte the body table's code reads:
    // bodies and note rows alike are carved with the shapes of their schemas, purged
    // notes of small and large keys come back whole (their keys were lost under the free
    // space chain: rows and bodies are tied by title), copies of live rows do not. (The
    // notes lie in full pages: a delete that empties the last page rewrites its bytes.)
    constexpr int kNotes = 300;
    const auto file = dir / "NoteStore.sqlite";
    std::vector<std::int64_t> pks;
    {
        NoteStoreMaker m(file, GetParam());
        m.begin();
        const auto folder = m.addFolder("Notes");
        for (int i = 0; i < kNotes; ++i)
            pks.push_back(m.addNote(noteOf("Note " + std::to_string(i), "Note " + std::to_string(i) + "\nbody of " +
                                                                         std::to_string(i), 700000000 + i * 60.0),
                                    folder));
        m.commit();
        m.deleteNote(pks[60]);
        m.deleteNote(pks[150]);
        m.close();
    }
    ASSERT_GT(pks[150], 127);
    CNoteDB db(nullptr, CNoteDB::Generation::NoteStore, nullptr);
    ASSERT_EQ(db.Open(file.string(), 0), 1);
    EXPECT_TRUE(db.restored.noteDataDerived);
    EXPECT_FALSE(db.restored.noteRowShapeFits);
    EXPECT_EQ(db.restored.noteData, 2);
    EXPECT_EQ(db.restored.noteRows, 2);
    ASSERT_EQ(db.notes.size(), static_cast<size_t>(kNotes));
    ASSERT_EQ(db.problems.size(), 1u);
    EXPECT_EQ(db.problems[0].text,
              "deleted notes restored: bodies from ZICNOTEDATA: 2 (the shape of its schema), note rows from "
              "ZICCLOUDSYNCINGOBJECT: 2 (the shape of its schema)");
    for (const int i : {60, 150}) {
        const DBITEM_Note* n = byTitle(db, L"Note " + std::to_wstring(i));
        ASSERT_NE(n, nullptr) << i;
        EXPECT_EQ(n->deleted, 1);
        EXPECT_EQ(n->FromNoteData, 1);
        EXPECT_EQ(n->Owner, pks[static_cast<size_t>(i)]);
        EXPECT_EQ(n->Body, L"Note " + std::to_wstring(i) + L"\nbody of " + std::to_wstring(i));
        EXPECT_EQ(n->time, 700000000 + i * 60.0 + kAppleEpochOffset);
        EXPECT_FALSE(n->Identifier.empty());
    }
    for (size_t i = 2; i < db.notes.size(); ++i) EXPECT_EQ(note(db, i).deleted, 0) << i;
}

INSTANTIATE_TEST_SUITE_P(Shapes, NotesTest, ::testing::Values(NoteStoreShape::Ios15, NoteStoreShape::Ios17),
                         [](const auto& info) { return info.param == NoteStoreShape::Ios15 ? "Ios15" : "Ios17"; });

TEST_F(NotesTest, NotesSqliteAloneAndBeforeANoteStore) {
    const auto legacyFile = dir / "notes.sqlite";
    {
        NotesSqliteMaker m(legacyFile);
        m.addNote({"Groceries", "<div>Groceries</div><div>apples</div>", 300000000, 300000500, false});
        m.addNote({"Draft", "<div>Draft</div>", 300000000, 300000600, true});
    }
    CNoteDB legacy(nullptr, CNoteDB::Generation::NotesSqlite, nullptr);
    ASSERT_EQ(legacy.Open(legacyFile.string(), 0), 1);
    ASSERT_EQ(legacy.notes.size(), 2u);
    EXPECT_EQ(note(legacy, 0).Title, L"Draft");
    EXPECT_EQ(note(legacy, 0).deleted, 1);
    EXPECT_EQ(note(legacy, 1).Body, L"<div>Groceries</div><div>apples</div>");
    EXPECT_EQ(note(legacy, 1).time, 300000500 + kAppleEpochOffset);

    CNoteDB store(nullptr, CNoteDB::Generation::NoteStore, &legacy);
    ASSERT_EQ(store.Open(makeStore(NoteStoreShape::Ios17).string(), 0), 1);
    ASSERT_EQ(store.notes.size(), 9u);
    // Deleted notes of the NoteStore first, then the older notes, then the current ones.
    EXPECT_EQ(note(store, 4).Title, L"Draft");
    EXPECT_EQ(note(store, 5).Title, L"Groceries");
    EXPECT_EQ(note(store, 6).Title, L"Pancakes");

    // A file that is no database: nothing listed, said why, nothing thrown.
    quillmar::testsupport::writeText(dir / "junk.sqlite", std::string(4096, 'j'));
    CNoteDB junk(nullptr, CNoteDB::Generation::NoteStore, nullptr);
    junk.Open((dir / "junk.sqlite").string(), 0);
    EXPECT_TRUE(junk.notes.empty());
    EXPECT_FALSE(junk.problems.empty());
}

TEST_F(NotesTest, CsvRows) {
    const auto file = dir / "NoteStore.sqlite";
    {
        NoteStoreMaker m(file, NoteStoreShape::Ios17);
        const auto folder = m.addFolder("Notes");
        m.addNote(noteOf("Trip, day 1", "Trip, day 1\nLisbon", 700000000), folder);
        m.addNote(noteOf("", "a note without any title line", 700000060), folder);
        // Dates since 2024 are large enough to pass for Unix seconds of 1993.
        m.addNote(noteOf("2024", "2024", 740000000), folder);
    }
    CNoteDB db(nullptr, CNoteDB::Generation::NoteStore, nullptr);
    ASSERT_EQ(db.Open(file.string(), 0), 1);
    ExportJob job(CategoryId::Memo);
    WriteNoteRows(job, db.notes, nullptr);
    EXPECT_EQ(job.csvText(),
              "Title,Time,Text\r\n"
              "\"Trip, day 1\",2023-03-08 20:26:40 ,\"Trip, day 1\nLisbon\"\r\n"
              "\"a note without a\",2023-03-08 20:27:40 ,\"a note without any title line\"\r\n"
              "\"2024\",2024-06-13 19:33:20 ,\"2024\"\r\n");
    EXPECT_FALSE(job.hasDeleted());
}

TEST_F(NotesTest, RealNoteStoreOfIos17) {
    const fs::path file = sharedData() / "ios_dbs" / "notestore_ios17.3_josh" / "NoteStore.sqlite";
    if (!fs::exists(file)) GTEST_SKIP() << "shared data not present: " << file;
    CNoteDB db(nullptr, CNoteDB::Generation::NoteStore, nullptr);
    ASSERT_EQ(db.Open(file.string(), 0), 1);
    EXPECT_EQ(db.columnCount, 201);
    // What the main file holds (the newest changes may be in its write-ahead log): 14
    // notes, the two in Recently Deleted first, six locked.
    ASSERT_EQ(db.notes.size(), 14u);
    EXPECT_EQ(note(db, 0).deleted, 1);
    EXPECT_EQ(note(db, 1).deleted, 1);
    EXPECT_EQ(note(db, 1).Title, L"New Note");
    EXPECT_EQ(note(db, 1).Folder, L"Recently Deleted");
    int locked = 0;
    for (const BaseItem* n : db.notes) locked += static_cast<const DBITEM_Note*>(n)->Locked;
    EXPECT_EQ(locked, 6);
    const DBITEM_Note* first = byTitle(db, L"My First Note");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Body.rfind(L"My First Note\n\nThis is my first note.", 0), 0u);
    EXPECT_EQ(first->CreationDate, 607048608 + 978307200);
    const DBITEM_Note* ios17 = byTitle(db, L"My iOS 17 Note");
    ASSERT_NE(ios17, nullptr);
    EXPECT_EQ(ios17->Body, L"My iOS 17 Note\nTest note 1");
    EXPECT_EQ(ios17->Folder, L"Notes");
    EXPECT_FALSE(db.restored.noteRowShapeFits);
}

}  // namespace
