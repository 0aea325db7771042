// Calls, calendar, reminders, browser history and voice memos end to end on a backup ten
// times a heavy phone: 200,000 calls, 100,000 calendar items (a fifth of them
// reminders), 500,000 visits of 50,000 pages, 5,000 voice memos with their recordings;
// one in ten of the calls, items and visits deleted.
//   BM_Analyze/<category>  StartAnalysis until the page message (peak_MiB: resident peak)
//   BM_Export/<category>   the export of every record (tables; memos: their recordings)
// The backup is built once and cached under the build folder (bench-cache/apple-10x).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>


#include "analysis/AnalysisRun.h"
#include "analysis/CategoryTable.h"
#include "platform/LangText.h"
#include "demo/AddressBookMaker.h"
#include "demo/BackupBuilder.h"
#include "demo/CalendarMaker.h"
#include "demo/CallHistoryMaker.h"
#include "demo/RecordingsMaker.h"
#include "demo/SafariHistoryMaker.h"

#include "bench_support.h"

namespace {

using namespace quillmar::bench;

namespace fs = std::filesystem;
using namespace quillmar::demo;

constexpr int kCalls = 200000;
constexpr int kCalendarItems = 100000;
constexpr int kPages = 50000;
constexpr int kVisits = 500000;
constexpr int kMemos = 5000;
constexpr int kContacts = 2000;
constexpr int kDeletedEvery = 10;
// Recordings start at this time and are spaced one hour apart; calls start here ten minutes apart,
// and visits 60.5 s apart.
constexpr double kStart = 600000000.25;  // seconds since 2001

fs::path gCacheRoot;

// Numbers wrap every 20,000 values, so phoneOf(20003) == phoneOf(3) == "+8613810000003".
std::string phoneOf(int i) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "+86138%08d", 10000000 + i % 20000);
    return buf;
}

// Builds each database in staging and closes it before registering it with the builder. Memo audio
// is handed over as bytes as the memos are made. largeBackup calls b.write() before it removes
// staging.
void writeDatabases(const fs::path& staging, BackupBuilder& b) {
    {
        AddressBookMaker ab(staging / "AddressBook.sqlitedb", AddressBookShape::Legacy);
        ab.begin();
        for (int i = 0; i < kContacts; ++i) {
            AbContact c;
            c.first = "Contact" + std::to_string(i);
            c.last = i % 2 ? "王" : "Smith";
            // substr(3) drops the "+86" prefix, so contact 5 is stored as "13810000005". Only the
            // first 2,000 of the 20,000 numbers have a contact.
            c.phones = {phoneOf(i).substr(3)};
            ab.addContact(c);
        }
        ab.close();
    }
    {
        CallHistoryMaker log(staging / "CallHistory.storedata", CallHistoryShape::Ios9);
        log.begin();
        std::vector<std::int64_t> doomed;
        for (int i = 0; i < kCalls; ++i) {
            // Since 7 and 20,000 share no factor, i * 7 cycles through every number: i = 3 gives
            // "+8613810000021". Durations run from 0 to 171.5 s, and every third call is
            // originated.
            const auto pk = log.addCall({.address = phoneOf(i * 7), .date = kStart + i * 600.0, .duration = (i % 50) * 3.5,
                                         .originated = i % 3 == 0});
            // The selection picks i = 3, 13, 23 and so on, which is 20,000 of the 200,000 calls.
            if (i % kDeletedEvery == 3) doomed.push_back(pk);
        }
        // Deletion starts only after every call is inserted, so the deleted rows are scattered
        // across the whole table.
        for (auto pk : doomed) log.deleteCall(pk);
        log.close();
    }
    {
        CalendarMaker cal(staging / "Calendar.sqlitedb", CalendarShape::Ios14);
        cal.begin();
        const auto office = cal.addLocation("Office, room 3");
        std::vector<std::int64_t> doomed;
        for (int i = 0; i < kCalendarItems; ++i) {
            CalendarEntry e{.summary = "Meeting number " + std::to_string(i), .description = "Agenda: item " + std::to_string(i),
                            .startDate = 600000000.0 + i * 3600.0, .endDate = 600001800.0 + i * 3600.0};
            // Every fifth item (i % 5 == 0) gets entityType 3 and the rest get 2, giving 20,000
            // and 80,000 items.
            e.entityType = i % 5 == 0 ? 3 : 2;
            // Every fourth item points at the one shared location; the rest pass 0.
            e.locationId = i % 4 == 0 ? office : 0;
            const auto row = cal.addItem(e);
            // One in ten of the events and of the reminders.
            if ((i / 5) % kDeletedEvery == 3) doomed.push_back(row);
        }
        for (auto row : doomed) cal.deleteItem(row);
        cal.close();
    }
    {
        SafariHistoryMaker h(staging / "History.db", SafariShape::Current);
        h.begin();
        std::vector<std::int64_t> pages, doomed;
        // There are 50,000 pages spread over 500 hosts; page 1234 is on site234.
        for (int i = 0; i < kPages; ++i) pages.push_back(h.addPage("https://site" + std::to_string(i % 500) + ".example.com/page/" + std::to_string(i)));
        for (int i = 0; i < kVisits; ++i) {
            // Since 13 and 50,000 share no factor, i * 13 % kPages visits every page exactly ten
            // times (500,000 / 50,000).
            const auto v = h.addVisit(pages[static_cast<size_t>(i * 13 % kPages)], "Page title " + std::to_string(i), kStart + i * 60.5);
            if (i % kDeletedEvery == 3) doomed.push_back(v);
        }
        for (auto v : doomed) h.deleteVisit(v);
        h.close();
        SafariBookmarksMaker bm(staging / "Bookmarks.db");
        // 200 bookmarks are written and none are deleted.
        for (int i = 0; i < 200; ++i) bm.add({"Bookmark " + std::to_string(i), "https://bookmark.example.com/" + std::to_string(i), 0});
        bm.close();
    }
    {
        RecordingsMaker rec(staging / "CloudRecordings.db", RecordingsShape::Cloud);
        // One audio blob is reused as the content of all 5,000 recordings.
        const std::string audio = smallAudioFile();
        for (int i = 0; i < kMemos; ++i) {
            // Names are unique per memo: i = 7 gives "2020100007.m4a". The same name is recorded
            // in the database row and used as the backup path under Recordings/.
            const std::string name = "2020" + std::to_string(100000 + i) + ".m4a";
            // Titles repeat every 1,000 memos, so each title appears five times.
            rec.add({"Memo " + std::to_string(i % 1000), name, kStart + i * 3600.0, 0.25});
            b.addFile("AppDomainGroup-group.com.apple.VoiceMemos.shared", "Recordings/" + name, std::string_view(audio));
        }
        rec.close();
    }
    b.addFile("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", staging / "AddressBook.sqlitedb");
    b.addFile("HomeDomain", "Library/CallHistoryDB/CallHistory.storedata", staging / "CallHistory.storedata");
    b.addFile("HomeDomain", "Library/Calendar/Calendar.sqlitedb", staging / "Calendar.sqlitedb");
    b.addFile("HomeDomain", "Library/Safari/History.db", staging / "History.db");
    b.addFile("HomeDomain", "Library/Safari/Bookmarks.db", staging / "Bookmarks.db");
    b.addFile("AppDomainGroup-group.com.apple.VoiceMemos.shared", "Recordings/CloudRecordings.db", staging / "CloudRecordings.db");
}

// The "complete" marker is written last. A build that stops early leaves no marker, so the next
// run deletes the partial folder and builds again.
fs::path largeBackup() {
    const fs::path root = gCacheRoot / "apple-10x";
    const fs::path backup = root / "backup";
    if (fs::exists(root / "complete")) return backup;
    fs::remove_all(root);
    const fs::path staging = root / "staging";
    fs::create_directories(staging);
    std::fprintf(stderr, "building the ten-times backup in %s (once)...\n", backup.string().c_str());
    BackupBuilder b(backup, Layout::ManifestDb);
    writeDatabases(staging, b);
    b.write();
    fs::remove_all(staging);
    std::ofstream(root / "complete") << "ok\n";
    return backup;
}


// The order must match BM_Analyze and BM_Export's DenseRange(0, 4), since state.range(0) indexes
// this array. Adding a category means widening both ranges.
constexpr CategoryId kCategories[] = {CategoryId::CallRecord, CategoryId::Calendar, CategoryId::Reminder,
                                      CategoryId::Safari, CategoryId::VoiceMemo};

void BM_Analyze(benchmark::State& state) {
    const CategoryId category = kCategories[state.range(0)];
    state.SetLabel(categoryKey(category));
    const fs::path backup = largeBackup();
    NullMessageTarget target;
    // peak keeps the largest value across iterations, while records, deleted and cpu keep the last
    // iteration's values.
    double records = 0, deleted = 0, peak = 0, cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeakRss();
        auto view = std::make_unique<AnalysisView>(target);
        // CPU time is read while the clock is paused, so it covers only StartAnalysis and wait. It
        // counts every thread of the process.
        const double cpuBefore = processCpuSeconds();
        state.ResumeTiming();
        if (!StartAnalysis(*view, backup.string(), category)) {
            state.SkipWithError("no backup");
            return;
        }
        view->wait();
        state.PauseTiming();
        cpu = processCpuSeconds() - cpuBefore;
        records = static_cast<double>(view->records.size());
        deleted = 0;
        // Each record's deleted field is added as a number, so the total is the count of records
        // marked deleted.
        for (const BaseItem* r : view->records) deleted += r->deleted;
        peak = std::max(peak, peakRss());
        // Freeing the records happens while timing is paused, so teardown is not counted.
        view.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = records;
    state.counters["deleted"] = deleted;
    state.counters["peak_MiB"] = peak / (1024.0 * 1024.0);
    state.counters["cpu_s"] = cpu;
}
// Each category gets three repetitions of a single timed analysis.
BENCHMARK(BM_Analyze)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

void BM_Export(benchmark::State& state) {
    const CategoryId category = kCategories[state.range(0)];
    state.SetLabel(categoryKey(category));
    const fs::path backup = largeBackup();
    NullMessageTarget target;
    // The analysis runs once and outside the timed loop. Every export iteration reuses the same
    // view.records.
    AnalysisView view(target);
    if (!StartAnalysis(view, backup.string(), category)) {
        state.SkipWithError("no backup");
        return;
    }
    view.wait();
    // Each category's row writer comes from the category table, so the same loop exports every
    // category.
    const auto writeRows = quillmar::analysis::categoryRow(category).output.writeRows;
    for (auto _ : state) {
        state.PauseTiming();
        // The output folder is cleared while paused, so each timed export writes into an empty
        // folder.
        const fs::path out = gCacheRoot / "apple-10x" / "export";
        fs::remove_all(out);
        state.ResumeTiming();
        ExportRequest req;
        req.category = category;
        req.root = out;
        req.deviceName = L"Bench iPhone";
        req.source = backup;
        req.writer = [&](ExportJob& job) { writeRows(job, view.records, nullptr); };
        const ExportOutcome o = RunExport(req);
        if (!o.ok) {
            state.SkipWithError(o.error.c_str());
            return;
        }
    }
    state.counters["records"] = static_cast<double>(view.records.size());
}
BENCHMARK(BM_Export)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // The cache sits in bench-cache beside the executable's parent folder, or under the current
    // folder if argv[0] cannot be resolved.
    gCacheRoot = quillmar::bench::cacheRootOf(argv[0]);
    return quillmar::bench::runBenchmarks(argc, argv);
}
