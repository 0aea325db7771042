// Call history: live calls, calls restored from the file's free space, carved copies of
// live calls dropped, names from the row or the address book, current table shapes and
// the CSV rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <set>

#include "apple/AddressBookDB.h"
#include "apple/CallHistoryDB.h"
#include "apple/LangFixture.h"
#include "export/RowWriters.h"
#include "records/TimeText.h"
#include "demo/AddressBookMaker.h"
#include "demo/CallHistoryMaker.h"

using namespace quillmar::demo;
using quillmar::testsupport::ScratchTest;

namespace {

const DBITEM_CallHistory& call(const CCallHistoryDB& db, size_t i) {
    return *static_cast<const DBITEM_CallHistory*>(db.calls.at(i));
}

CallEntry entry(const std::string& address, double date, double duration, bool originated = false) {
    CallEntry c;
    c.address = address;
    c.date = date;
    c.duration = duration;
    c.originated = originated;
    return c;
}

class CallsTest : public ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        const auto abFile = dir / "AddressBook.sqlitedb";
        AddressBookMaker ab(abFile, AddressBookShape::Legacy);
        AbContact zhang;
        zhang.first = "伟";
        zhang.last = "张";
        zhang.phones = {"13800000000"};
        ab.addContact(zhang);
        ab.close();
        ASSERT_EQ(book.Open(abFile.string(), 0), 1);
    }

    // Live: 张伟 (incoming, 12.5 s), Bob (named in the row, dialled, not connected), an
    // unknown number (its address stored as bytes). Deleted: two calls of an unknown
    // number, and one of 张伟's calls.
    std::filesystem::path makeLog(CallHistoryShape shape) {
        const auto file = dir / "CallHistory.storedata";
        CallHistoryMaker log(file, shape);
        log.addCall(entry("+8613800000000", 600000000.25, 12.5));
        CallEntry bob = entry("+15550001", 600000100.5, 0, true);
        bob.name = "Bob, from work";
        log.addCall(bob);
        CallEntry blob = entry("+15550002", 600000200.5, 61);
        blob.addressAsBlob = true;
        log.addCall(blob);
        const auto gone1 = log.addCall(entry("+15550009", 600000300.5, 30));
        const auto gone2 = log.addCall(entry("+15550009", 600000400.5, 5, true));
        const auto gone3 = log.addCall(entry("+8613800000000", 600000500.5, 7));
        for (auto pk : {gone1, gone2, gone3}) log.deleteCall(pk);
        log.close();
        return file;
    }

    CAddressBookDB book;
};

TEST_F(CallsTest, LiveAndDeletedCallsNamedThroughTheAddressBook) {
    CCallHistoryDB db(nullptr, &book);
    ASSERT_EQ(db.Open(makeLog(CallHistoryShape::Ios9).string(), 0), 1);
    EXPECT_TRUE(db.problems.empty());
    EXPECT_EQ(db.columnCount, 21);
    EXPECT_EQ(db.restoredCount, 3u);
    ASSERT_EQ(db.calls.size(), 6u);

    // Restored calls first in carving order (the file's order), each live call once.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(call(db, i).deleted, 1) << i;
    for (size_t i = 3; i < 6; ++i) EXPECT_EQ(call(db, i).deleted, 0) << i;
    std::multiset<std::wstring> restored;
    for (size_t i = 0; i < 3; ++i) restored.insert(call(db, i).Address);
    EXPECT_EQ(restored, (std::multiset<std::wstring>{L"+15550009", L"+15550009", L"+8613800000000"}));

    const auto& zhang = call(db, 3);
    EXPECT_EQ(zhang.Address, L"+8613800000000");
    EXPECT_EQ(zhang.Name, L"张伟");
    EXPECT_DOUBLE_EQ(zhang.time, 600000000.25);
    EXPECT_FLOAT_EQ(zhang.Duration, 12.5f);
    EXPECT_EQ(call(db, 4).Name, L"Bob, from work");
    EXPECT_EQ(call(db, 4).Originated, 1);
    EXPECT_EQ(call(db, 5).Address, L"+15550002");  // stored as bytes
    EXPECT_EQ(call(db, 5).Name, L"Unknown contact");
    EXPECT_EQ(call(db, 5).UniqueId.size(), 36u);

    // A carved call is read as fully as a live one.
    for (size_t i = 0; i < 3; ++i) {
        const auto& c = call(db, i);
        if (c.Address != L"+8613800000000") continue;
        EXPECT_EQ(c.Name, L"张伟");
        EXPECT_DOUBLE_EQ(c.time, 600000500.5);
        EXPECT_FLOAT_EQ(c.Duration, 7);
        EXPECT_EQ(c.ServiceProvider, "com.apple.Telephony");
        EXPECT_EQ(c.IsoCountryCode, "us");
    }
}

TEST_F(CallsTest, CurrentTableShapeIsReadByNameAndCarvedByItsSchema) {
    CCallHistoryDB db(nullptr, &book);
    ASSERT_EQ(db.Open(makeLog(CallHistoryShape::Current).string(), 0), 1);
    EXPECT_EQ(db.columnCount, 44);
    // The 44-column table would be misread by the 21-column carving: it is carved with
    // the shape of its own schema, so its deleted calls come back too, first.
    ASSERT_EQ(db.calls.size(), 6u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(call(db, i).deleted, 1) << i;
    EXPECT_EQ(call(db, 3).Name, L"张伟");
    EXPECT_FLOAT_EQ(call(db, 3).Duration, 12.5f);
    EXPECT_EQ(call(db, 4).Name, L"Bob, from work");
    EXPECT_EQ(call(db, 5).Address, L"+15550002");
    EXPECT_TRUE(db.problems.empty());
}

TEST_F(CallsTest, BadDatabasesGiveAClearProblemAndNoCalls) {
    quillmar::testsupport::writeText(dir / "junk.storedata", std::string(8192, 'j'));
    {
        SqliteFileWriter other(dir / "other.storedata");
        other.exec("CREATE TABLE ZCALLDBPROPERTIES (Z_PK INTEGER PRIMARY KEY)");
    }
    for (const char* name : {"junk.storedata", "other.storedata"}) {
        CCallHistoryDB db(nullptr, nullptr);
        db.Open((dir / name).string(), 0);
        EXPECT_TRUE(db.calls.empty()) << name;
        ASSERT_EQ(db.problems.size(), 1u) << name;
        EXPECT_TRUE(db.problems[0].blocks()) << name;
    }
    CCallHistoryDB missing(nullptr, nullptr);
    EXPECT_EQ(missing.Open((dir / "none.storedata").string(), 0), 0);
}

TEST_F(CallsTest, CsvRows) {
    CCallHistoryDB db(nullptr, nullptr);
    ASSERT_EQ(db.Open(makeLog(CallHistoryShape::Ios9).string(), 0), 1);
    ItemList chosen(db.calls.begin() + 3, db.calls.end());
    chosen.push_back(db.calls.front());
    ExportJob job(CategoryId::CallRecord);
    WriteCallRows(job, chosen, nullptr);
    // 600000000 seconds since 2001 is 2020-01-06 10:40:00 UTC; a duration is written
    // with six decimals and the seconds text, a call never connected says so.
    const std::string csv = job.csvText();
    EXPECT_EQ(csv.rfind("Name,Number,Time,Type,Duration\r\n"
                        "\"Unknown contact\",\"+8613800000000\",2020-01-06 10:40:00 ,Incoming call,12.500000s\r\n"
                        "\"Bob, from work\",\"+15550001\",2020-01-06 10:41:40 ,Outgoing call,Not connected\r\n"
                        "\"Unknown contact\",\"+15550002\",2020-01-06 10:43:20 ,Incoming call,61.000000s\r\n",
                        0),
              0u)
        << csv;
    EXPECT_TRUE(job.hasDeleted());
    // Calls of 2024 and later are dates of their own year, not of 1993.
    EXPECT_EQ(FormatAppleTimeText(730976400, 0), L"2024-03-01 09:00:00 ");
    EXPECT_EQ(FormatAppleTimeText(0, 0), L"");
}

}  // namespace
