// The demo phone's calls, calendar, reminders, browser history, bookmarks and voice memo
// (an iOS 11 phone: the table shapes the carving reads, the browser's history in its
// app domain and the recordings in MediaDomain).
#include "demo/CalendarMaker.h"
#include "demo/CallHistoryMaker.h"
#include "demo/DemoBackup.h"
#include "demo/RecordingsMaker.h"
#include "demo/SafariHistoryMaker.h"

namespace quillmar::demo {

namespace {
// 2024-03-01 09:00:00 UTC in seconds since 2001.
constexpr double kDay0 = 730976400;
// Seconds since 2001 for a day offset and a minute of that day; at(1, 200) = 730976400 + 86400 +
// 12000 = 731074800.
double at(int day, int minute) { return kDay0 + day * 86400.0 + minute * 60.0; }

// Adds five calls and deletes the third and fifth only after all five are written; the fractional
// parts keep every date off whole seconds.
void writeCalls(const std::filesystem::path& file) {
    CallHistoryMaker log(file, CallHistoryShape::Ios9);
    log.addCall({.address = "+8613800138000", .date = at(0, 15) + 0.37, .duration = 184.5});
    log.addCall({.address = "13912345678", .date = at(1, 200) + 0.52, .duration = 0, .originated = true});
    // gone and gone2 share one address, so once both are deleted that number has no call left in
    // the log.
    const auto gone = log.addCall({.address = "+8613700000000", .date = at(2, 30) + 0.11, .duration = 62, .originated = true});
    log.addCall({.address = "10086", .date = at(3, 60) + 0.9, .duration = 35});
    const auto gone2 = log.addCall({.address = "+8613700000000", .date = at(4, 45) + 0.25, .duration = 9});
    log.deleteCall(gone);
    log.deleteCall(gone2);
    log.close();
}

// Writes three events and three entries with entityType 3, then deletes the trip event and one of
// the entityType 3 entries after everything has been added.
void writeCalendar(const std::filesystem::path& file) {
    CalendarMaker cal(file, CalendarShape::Classic);
    const auto office = cal.addLocation("公司三楼会议室");
    CalendarEntry review{.summary = "季度评审", .description = "带上笔记本电脑", .startDate = at(5, 60), .endDate = at(5, 150)};
    // Links the review to the location row created just above.
    review.locationId = office;
    cal.addItem(review);
    cal.addItem({.summary = "Dinner with Anna", .startDate = at(6, 600), .endDate = at(6, 720)});
    const auto trip = cal.addItem({.summary = "去上海出差", .startDate = at(8, 0), .endDate = at(10, 0)});
    CalendarEntry bills{.summary = "交水电费", .startDate = at(7, 0)};
    bills.entityType = 3;
    bills.priority = 1;
    cal.addItem(bills);
    // No start date; this entry has a creation date and a completion date instead.
    CalendarEntry books{.summary = "Return library books", .startDate = std::nullopt, .creationDate = at(1, 0)};
    books.entityType = 3;
    books.completionDate = at(2, 0);
    cal.addItem(books);
    CalendarEntry gift{.summary = "买生日礼物", .startDate = at(9, 0)};
    gift.entityType = 3;
    const auto giftId = cal.addItem(gift);
    cal.deleteItem(trip);
    cal.deleteItem(giftId);
    cal.close();
}

// History pages get one visit each, and only the last visit is deleted while its page row stays.
// The bookmarks form a tree whose parents are ids returned by earlier add calls.
void writeHistory(const std::filesystem::path& history, const std::filesystem::path& bookmarks) {
    SafariHistoryMaker h(history, SafariShape::Classic);
    const auto news = h.addPage("https://news.example.cn/");
    h.addVisit(news, "新闻首页", at(0, 30) + 0.5);
    const auto weather = h.addPage("https://weather.example.cn/beijing");
    h.addVisit(weather, "北京天气", at(1, 30) + 0.25);
    const auto flights = h.addPage("https://travel.example.com/flights?from=PEK&to=SHA");
    const auto visit = h.addVisit(flights, "Flights Beijing - Shanghai", at(2, 30) + 0.75);
    h.deleteVisit(visit);
    h.close();
    SafariBookmarksMaker b(bookmarks);
    // The root has an empty title, no URL and parent 0; every later bookmark names the root or the
    // folder as parent, so parents have to be added before their children.
    const auto root = b.add({"", "", 0});
    const auto work = b.add({"工作", "", root});
    b.add({"公司邮箱", "https://mail.example.cn/", work});
    b.add({"Maps", "https://maps.example.com/", root});
    b.close();
}
}  // namespace

// Each database is written into staging first, because addFile is handed the staged file's path;
// all five get the same modification time.
void addDemoAppleData(BackupBuilder& builder, const std::filesystem::path& staging) {
    std::filesystem::create_directories(staging);
    writeCalls(staging / "CallHistory.storedata");
    writeCalendar(staging / "Calendar.sqlitedb");
    writeHistory(staging / "History.db", staging / "Bookmarks.db");
    RecordingsMaker rec(staging / "Recordings.db", RecordingsShape::Classic);
    // The recording row points at the media file that is added below under the same name.
    rec.add({"周会录音", "/var/mobile/Media/Recordings/20240304 100000.m4a", at(3, 60), 0.25});
    rec.close();

    builder.addFile("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata", staging / "CallHistory.storedata", 1709990000);
    builder.addFile("HomeDomain", "Library/Calendar/Calendar.sqlitedb", staging / "Calendar.sqlitedb", 1709990000);
    builder.addFile("AppDomain-com.apple.mobilesafari", "Library/Safari/History.db", staging / "History.db", 1709990000);
    builder.addFile("HomeDomain", "Library/Safari/Bookmarks.db", staging / "Bookmarks.db", 1709990000);
    builder.addFile("MediaDomain", "Media/Recordings/Recordings.db", staging / "Recordings.db", 1709990000);
    // A quarter second of a tone, ours (WAV data under the phone's file name).
    builder.addFile("MediaDomain", "Media/Recordings/20240304 100000.m4a", std::string_view(smallAudioFile()), 1709990000);
}

}  // namespace quillmar::demo
