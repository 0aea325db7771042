// Messages end to end on a large phone: a backup whose sms.db holds 1,000,000 messages
// in 20,000 conversations (10% of them deleted) and an address book of 5,000 contacts.
//   BM_AnalyzeShortMessage       StartAnalysis on the backup until the page message
//   BM_AnalyzeShortMessageIos17  the same phone as iOS 17 stores it: the 88-column message
//                                table, 60% of the texts only in attributedBody
//   BM_ExportShortMessage        the CSV and HTML export of every conversation
// The backups are built once and cached under the build folder (bench-cache/analyze-1m,
// bench-cache/analyze-1m-ios17).
// Counters: messages and deleted messages shown; peak resident memory of the run
// (peak_MiB, which includes the pages of the mapped database the carver reads) and the
// peak of the process's own heap and stacks (peak_anon_MiB, sampled every 5 ms).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <fstream>
#include <random>
#include <cstring>
#include <string>

#include "analysis/AnalysisRun.h"
#include "export/RowWriters.h"
#include "records/MessageRecords.h"
#include "platform/LangText.h"
#include "demo/AddressBookMaker.h"
#include "demo/BackupBuilder.h"
#include "demo/DemoBackup.h"
#include "demo/SmsDbMaker.h"

#include "bench_support.h"

namespace {

using namespace quillmar::bench;

namespace fs = std::filesystem;
using namespace quillmar::demo;

constexpr int kMessages = 1000000;
constexpr int kConversations = 20000;
constexpr int kContacts = 5000;
constexpr int kDeletedEvery = 10;  // one message in ten is deleted

fs::path gCacheRoot;

std::string phoneOf(int conversation) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "138%08d", 10000000 + conversation);
    return buf;
}

const char* const kPhrases[] = {
    "明天上午十点开会，别忘了带上报告。", "Running ten minutes late, sorry!",
    "好的，收到。", "Can you pick up some milk on the way home?",
    "周末一起去爬山吗？天气预报说是晴天。", "The package was delivered to the front desk.",
    "晚饭想吃什么？", "Thanks, see you tomorrow at the station.",
    "【银行】您尾号1234的账户于今日收到转账。", "Happy birthday! Hope you have a wonderful day.",
};

// Writes the two databases, then the backup. Skipped when the backup is already there.
fs::path largeBackup(SmsShape shape = SmsShape::Ios11) {
    const fs::path root = gCacheRoot / (shape == SmsShape::Ios17 ? "analyze-1m-ios17" : "analyze-1m");
    const fs::path backup = root / "backup";
    const fs::path done = root / "complete";
    if (fs::exists(done)) return backup;
    fs::remove_all(root);
    const fs::path staging = root / "staging";
    fs::create_directories(staging);
    std::fprintf(stderr, "building the 1,000,000-message backup in %s (once)...\n",
                 backup.string().c_str());
    {
        AddressBookMaker ab(staging / "AddressBook.sqlitedb", AddressBookShape::Legacy);
        ab.begin();
        for (int i = 0; i < kContacts; ++i) {
            AbContact c;
            c.first = "Contact" + std::to_string(i);
            c.last = i % 2 ? "王" : "Smith";
            c.phones = {phoneOf(i)};
            c.emails = {"contact" + std::to_string(i) + "@example.com"};
            ab.addContact(c);
        }
        ab.close();
    }
    {
        SmsDbMaker sms(staging / "sms.db", shape);
        std::mt19937 rng(42);
        sms.begin();
        std::vector<std::int64_t> handles;
        for (int c = 0; c < kConversations; ++c) handles.push_back(sms.addHandle("+86" + phoneOf(c)));
        std::vector<std::int64_t> doomed;
        for (int i = 0; i < kMessages; ++i) {
            SmsMessage m;
            m.handleId = handles[static_cast<size_t>(rng() % kConversations)];
            m.text = std::string(kPhrases[rng() % 10]) + " #" + std::to_string(i);
            m.date = (700000000LL + i * 30LL) * 1000000000LL;
            m.isSent = rng() % 2;
            m.account = "p:+8613912345678";
            m.textOnlyInAttributedBody = rng() % 10 < 6;  // iOS 17 only
            const auto rowid = sms.addMessage(m);
            if (i % kDeletedEvery == 3) doomed.push_back(rowid);
        }
        sms.commit();
        sms.begin();
        for (auto rowid : doomed) sms.deleteMessage(rowid);
        sms.commit();
        sms.close();
    }
    BackupBuilder b(backup, Layout::ManifestDb);
    b.addFile("HomeDomain", kAddressBookRelativePath, staging / "AddressBook.sqlitedb");
    b.addFile("HomeDomain", kSmsDbRelativePath, staging / "sms.db");
    b.write();
    fs::remove_all(staging);
    std::ofstream(done) << "ok\n";
    return backup;
}

void countMessages(const ItemList& conversations, size_t& messages, size_t& deleted) {
    messages = deleted = 0;
    for (const BaseItem* c : conversations) {
        messages += static_cast<const FriendItem*>(c)->members.size();
        deleted += static_cast<size_t>(static_cast<const DBITEM_MsgFriend*>(c)->deletedCount);
    }
}

void analyzeShortMessage(benchmark::State& state, SmsShape shape) {
    const fs::path backup = largeBackup(shape);
    NullMessageTarget target;
    size_t messages = 0, deleted = 0;
    double peak = 0, anon = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeakRss();
        AnonPeak sampler;
        auto view = std::make_unique<AnalysisView>(target);
        state.ResumeTiming();
        // Timed: from the request to the page message, when the results can be shown.
        if (!StartAnalysis(*view, backup.string(), CategoryId::ShortMessage)) {
            state.SkipWithError("no backup");
            return;
        }
        view->wait();
        state.PauseTiming();
        countMessages(view->records, messages, deleted);
        anon = std::max(anon, sampler.stop());
        peak = std::max(peak, peakRss());
        view.reset();
        state.ResumeTiming();
    }
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["deleted"] = static_cast<double>(deleted);
    state.counters["peak_MiB"] = peak / (1024.0 * 1024.0);
    state.counters["peak_anon_MiB"] = anon / (1024.0 * 1024.0);
}
void BM_AnalyzeShortMessage(benchmark::State& state) { analyzeShortMessage(state, SmsShape::Ios11); }
void BM_AnalyzeShortMessageIos17(benchmark::State& state) { analyzeShortMessage(state, SmsShape::Ios17); }
BENCHMARK(BM_AnalyzeShortMessage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_AnalyzeShortMessageIos17)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ExportShortMessage(benchmark::State& state) {
    const fs::path backup = largeBackup();
    NullMessageTarget target;
    AnalysisView view(target);
    if (!StartAnalysis(view, backup.string(), CategoryId::ShortMessage)) {
        state.SkipWithError("no backup");
        return;
    }
    view.wait();
    const fs::path out = gCacheRoot / "analyze-1m" / "export";
    double bytes = 0;
    for (auto _ : state) {
        ExportRequest req;
        req.category = CategoryId::ShortMessage;
        req.root = out;
        req.deviceName = L"Bench iPhone";
        req.source = backup;
        req.writer = [&view](ExportJob& job) { WriteMessageRows(job, view.records, nullptr); };
        const ExportOutcome o = RunExport(req);
        if (!o.ok) {
            state.SkipWithError(o.error.c_str());
            return;
        }
        bytes = static_cast<double>(fs::file_size(o.files.csvFile) + fs::file_size(o.files.htmlFile));
    }
    state.counters["output_MB"] = bytes / 1e6;
}
BENCHMARK(BM_ExportShortMessage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    gCacheRoot = quillmar::bench::cacheRootOf(argv[0]);
    return quillmar::bench::runBenchmarks(argc, argv);
}
