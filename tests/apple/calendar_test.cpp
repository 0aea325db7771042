// Calendar and reminders: one database, two categories split by entity type; start and
// end fall back to creation and modification dates; locations; items restored from free
// space (copies of live ones dropped); the iOS 14.3 table; the CSV rows of both.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "apple/CalendarDB.h"
#include "apple/LangFixture.h"
#include "export/RowWriters.h"
#include "demo/CalendarMaker.h"

using namespace quillmar::demo;
using quillmar::testsupport::ScratchTest;

namespace {

// at() throws on an index out of range, so a list shorter than expected fails the test instead of
// reading past its end.
const DBITEM_CalendarFriend& item(const ItemList& list, size_t i) {
    return *static_cast<const DBITEM_CalendarFriend*>(list.at(i));
}

class CalendarTest : public ScratchTest {
protected:
    // UTC keeps the CSV times fixed: 600000000 then reads as 2020-01-06 10:40:00.
    void SetUp() override {
        ScratchTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // Events: a dentist visit at a location, a lunch, and a deleted "Job interview".
    // Reminders: "Buy milk" (no start date, high priority, completed), "Call mum"
    // (priority 5), and a deleted "Pay rent".
    std::filesystem::path makeCalendar(CalendarShape shape) {
        // Entity type 3 marks a reminder, the rest are events. The dentist keeps the entry's
        // default dates, which the CSV shows as 10:40 to 11:40 on 2020-01-06; the lunch's end of 0
        // and the milk's missing start exercise the fall-backs.
        const auto file = dir / "Calendar.sqlitedb";
        CalendarMaker cal(file, shape);
        const auto clinic = cal.addLocation("Dental clinic, 5th floor");
        CalendarEntry dentist{.summary = "Dentist", .description = "bring the x-ray, and the card"};
        dentist.locationId = clinic;
        cal.addItem(dentist);
        cal.addItem({.summary = "Lunch with Li", .startDate = 600100000, .endDate = 0, .lastModified = 600050000});
        const auto interview = cal.addItem({.summary = "Job interview", .startDate = 600200000, .endDate = 600207200});
        CalendarEntry milk{.summary = "Buy milk", .startDate = std::nullopt, .creationDate = 599000000};
        milk.entityType = 3;
        milk.priority = 1;
        milk.completionDate = 599500000;
        cal.addItem(milk);
        CalendarEntry mum{.summary = "Call mum", .startDate = 600300000};
        mum.entityType = 3;
        mum.priority = 5;
        cal.addItem(mum);
        CalendarEntry rent{.summary = "Pay rent", .startDate = 600400000};
        rent.entityType = 3;
        rent.priority = 1;
        const auto gone = cal.addItem(rent);
        cal.deleteItem(interview);
        cal.deleteItem(gone);
        cal.close();
        return file;
    }
};

TEST_F(CalendarTest, EventsAndRemindersSplitByEntityTypeWithRestoredItems) {
    const auto file = makeCalendar(CalendarShape::Classic);
    CCalendarDB events(nullptr, kCalendarEventEntity);
    ASSERT_EQ(events.Open(file.string(), 0), 1);
    EXPECT_TRUE(events.problems.empty());
    // The classic table has 67 columns; the iOS 14 shape below has 76.
    EXPECT_EQ(events.columnCount, 67);
    // restoredCount covers deleted items of both entity types and calendarItems holds all six,
    // while shown keeps only the three of the requested type, the restored one first.
    EXPECT_EQ(events.restoredCount, 2u);  // one event, one reminder
    EXPECT_EQ(events.calendarItems.size(), 6u);
    ASSERT_EQ(events.shown.size(), 3u);

    EXPECT_EQ(item(events.shown, 0).Summary, L"Job interview");
    EXPECT_EQ(item(events.shown, 0).deleted, 1);
    EXPECT_DOUBLE_EQ(item(events.shown, 0).time, 600200000);
    EXPECT_DOUBLE_EQ(item(events.shown, 0).EndDate, 600207200);
    const auto& dentist = item(events.shown, 1);
    EXPECT_EQ(dentist.Summary, L"Dentist");
    EXPECT_EQ(dentist.LocationTitle, L"Dental clinic, 5th floor");
    EXPECT_EQ(dentist.deleted, 0);
    // No end date: the last modification stands in.
    EXPECT_DOUBLE_EQ(item(events.shown, 2).EndDate, 600050000);

    CCalendarDB reminders(nullptr, kReminderEntity);
    ASSERT_EQ(reminders.Open(file.string(), 0), 1);
    ASSERT_EQ(reminders.shown.size(), 3u);
    EXPECT_EQ(item(reminders.shown, 0).Summary, L"Pay rent");
    EXPECT_EQ(item(reminders.shown, 0).deleted, 1);
    EXPECT_EQ(item(reminders.shown, 0).Priority, 1);
    // No start date: the creation date stands in.
    EXPECT_DOUBLE_EQ(item(reminders.shown, 1).time, 599000000);
    // Shown items carry KindMark 0; the three events read here with the reminders carry -1.
    for (const BaseItem* r : reminders.shown) EXPECT_EQ(static_cast<const DBITEM_CalendarFriend*>(r)->KindMark, 0);
    size_t hidden = 0;
    for (const BaseItem* r : reminders.calendarItems) hidden += static_cast<const DBITEM_CalendarFriend*>(r)->KindMark == -1;
    EXPECT_EQ(hidden, 3u);
}

// The deleted interview still comes back from the 76-column table, so carving follows the table's
// own width.
TEST_F(CalendarTest, CurrentTableIsReadAndCarvedWithItsOwnWidth) {
    CCalendarDB events(nullptr, kCalendarEventEntity);
    ASSERT_EQ(events.Open(makeCalendar(CalendarShape::Ios14).string(), 0), 1);
    EXPECT_TRUE(events.problems.empty());
    EXPECT_EQ(events.columnCount, 76);
    ASSERT_EQ(events.shown.size(), 3u);
    EXPECT_EQ(item(events.shown, 0).Summary, L"Job interview");
    EXPECT_EQ(item(events.shown, 0).deleted, 1);
}

TEST_F(CalendarTest, TheRealIos143CalendarReadsWithoutError) {
    // The shared phone data lies beside the project (a worktree is one level deeper).
    const std::filesystem::path relative = "shared/data/mvt_ios_backup_ios14.3/20/2041457d5fe04d39d0ab481178355df6781e6858";
    // The data is looked for one level above the source folder, then two; the test is skipped when
    // neither exists.
    std::filesystem::path file = std::filesystem::path(QUILLMAR_SOURCE_DIR) / ".." / relative;
    if (!std::filesystem::exists(file)) file = std::filesystem::path(QUILLMAR_SOURCE_DIR) / "../.." / relative;
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "shared phone data not present: " << file;
    // A copy: SQLite must not leave anything beside the shared file.
    std::filesystem::copy_file(file, dir / "Calendar.sqlitedb");
    CCalendarDB events(nullptr, kCalendarEventEntity);
    ASSERT_EQ(events.Open((dir / "Calendar.sqlitedb").string(), 0), 1);
    EXPECT_TRUE(events.problems.empty());
    EXPECT_EQ(events.columnCount, 76);
    ASSERT_EQ(events.shown.size(), 1u);  // its entity type is NULL: an event
    EXPECT_EQ(item(events.shown, 0).Summary, L"Super interesting meeting");
    EXPECT_EQ(item(events.shown, 0).Description, L"very very interesting things");
}

TEST_F(CalendarTest, BadDatabasesGiveAClearProblem) {
    // 4096 bytes of 'x' are not an SQLite file; Open's result is not checked, only that no item is
    // shown and one blocking problem is reported.
    quillmar::testsupport::writeText(dir / "junk.sqlitedb", std::string(4096, 'x'));
    CCalendarDB db(nullptr, kCalendarEventEntity);
    db.Open((dir / "junk.sqlitedb").string(), 0);
    EXPECT_TRUE(db.shown.empty());
    ASSERT_EQ(db.problems.size(), 1u);
    EXPECT_TRUE(db.problems[0].blocks());
}

TEST_F(CalendarTest, CsvRowsOfEventsAndReminders) {
    const auto file = makeCalendar(CalendarShape::Classic);
    CCalendarDB events(nullptr, kCalendarEventEntity);
    ASSERT_EQ(events.Open(file.string(), 0), 1);
    ExportJob eventJob(CategoryId::Calendar);
    WriteCalendarRows(eventJob, events.shown, nullptr);
    // Text fields are quoted, times are unquoted with a trailing space, and rows follow shown, the
    // restored item first. The lunch ends at 2020-01-07 00:33:20, before its start, because its
    // last modification, 600050000, stands in for the end of 0.
    EXPECT_EQ(eventJob.csvText(),
              "Title,Starts,Ends,Location,Description\r\n"
              "\"Job interview\",2020-01-08 18:13:20 ,2020-01-08 20:13:20 ,\"\",\"\"\r\n"
              "\"Dentist\",2020-01-06 10:40:00 ,2020-01-06 11:40:00 ,\"Dental clinic, 5th floor\","
              "\"bring the x-ray, and the card\"\r\n"
              "\"Lunch with Li\",2020-01-07 14:26:40 ,2020-01-07 00:33:20 ,\"\",\"\"\r\n");

    CCalendarDB reminders(nullptr, kReminderEntity);
    ASSERT_EQ(reminders.Open(file.string(), 0), 1);
    ExportJob job(CategoryId::Reminder);
    WriteReminderRows(job, reminders.shown, nullptr);
    // Status follows the completion date, priority 1 shows as High and 5 as Normal, and the milk's
    // time is its creation date, 599000000, that is 2019-12-25 20:53:20.
    EXPECT_EQ(job.csvText(),
              "Title,Type,Status,Time,Location,Priority,Notes\r\n"
              "\"Pay rent\",Reminder,Not completed,2020-01-11 01:46:40 ,\"\",High,\"\"\r\n"
              "\"Buy milk\",Reminder,Completed,2019-12-25 20:53:20 ,\"\",High,\"\"\r\n"
              "\"Call mum\",Reminder,Not completed,2020-01-09 22:00:00 ,\"\",Normal,\"\"\r\n");
}

}  // namespace
