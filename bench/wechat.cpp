// WeChat end to end on a large account: 5,000 contacts, 2,000,000 messages in 3,000
// conversations (one of them 200,000 messages), a full-text index of 2,000,000 rows in
// which 10% of the messages survive only (deleted from their conversation tables).
//   BM_AnalyzeWeChat   StartAnalysis(WxChatRecord) on the backup until the page message
// The backup is built once and cached under the build folder (bench-cache/wechat-2m).
// Counters: messages and deleted messages shown, the largest conversation, the peak
// resident memory of the run, and the processor time of the load (user + system, every
// thread; a busy machine stretches the wall time far more than this).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/resource.h>
#include <string>

#include "analysis/AnalysisRun.h"
#include "platform/LangText.h"
#include "records/WxRecords.h"
#include "demo/BackupBuilder.h"
#include "demo/WeChatMaker.h"

#include "bench_support.h"

namespace {

using namespace quillmar::bench;

namespace fs = std::filesystem;
using namespace quillmar::demo;

constexpr int kContacts = 5000;
constexpr int kConversations = 3000;
constexpr int kMessages = 2000000;
constexpr int kLargestConversation = 200000;
constexpr int kDeletedEvery = 10;
constexpr int kIndexTables = 10;
constexpr std::int64_t kT0 = 1600000000;

fs::path gCacheRoot;

const char* const kPhrases[] = {
    "明天上午十点开会，别忘了带上报告。", "Running ten minutes late, sorry!", "好的，收到。",
    "周末一起去爬山吗？天气预报说是晴天。", "晚饭想吃什么？", "Thanks, see you tomorrow at the station.",
};

// Processor seconds of the process so far (user + system).
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

std::string peerOf(int c) { return "wxid_peer" + std::to_string(c); }

fs::path largeBackup() {
    const fs::path root = gCacheRoot / "wechat-2m";
    const fs::path backup = root / "backup", done = root / "complete";
    if (fs::exists(done)) return backup;
    fs::remove_all(root);
    std::fprintf(stderr, "building the 2,000,000-message WeChat backup in %s (once)...\n", backup.string().c_str());
    WeChatAccountMaker a(root / "staging", "wxid_bench_owner");
    a.writeSettings("基准测试");
    for (int i = 0; i < kContacts; ++i) {
        WxContact c;
        c.userName = peerOf(i);
        c.nickname = "联系人" + std::to_string(i);
        c.profile = {i % 3, "CN", "Zhejiang", "Hangzhou", "签名"};
        a.addContact(c);
    }
    for (int c = 0; c < kConversations; ++c) a.addIndexUser(peerOf(c), c + 1, c % kIndexTables);
    a.addIndexMessage(1, 0, 0, kT0, "warm-up");
    a.deleteIndexMessage(0, 0, 1);
    std::mt19937 rng(7);
    // Both message databases exist before the transaction starts, so that it covers them.
    a.addMessages("DB/MM.sqlite", "wxid_nobody", {});
    a.addMessages("DB/message_1.sqlite", "wxid_nobody", {});
    a.begin();
    int written = 0;
    for (int c = 0; c < kConversations; ++c) {
        const int count = c == 0 ? kLargestConversation : (kMessages - kLargestConversation) / (kConversations - 1);
        std::vector<WxMessage> live;
        live.reserve(static_cast<size_t>(count));
        for (int i = 1; i <= count; ++i, ++written) {
            WxMessage m{i, kT0 + written, 1, static_cast<int>(rng() % 2),
                        std::string(kPhrases[rng() % 6]) + " #" + std::to_string(written)};
            a.addIndexMessage(c + 1, c % kIndexTables, i, m.createTime, m.text);
            if (i % kDeletedEvery != 3) live.push_back(std::move(m));
        }
        a.addMessages(c % 2 ? "DB/MM.sqlite" : "DB/message_1.sqlite", peerOf(c), live);
    }
    a.commit();
    a.close();
    BackupBuilder b(backup, Layout::ManifestDb);
    a.addToBackup(b);
    b.write();
    fs::remove_all(root / "staging");
    std::ofstream(done) << "ok\n";
    return backup;
}


void BM_AnalyzeWeChat(benchmark::State& state) {
    const fs::path backup = largeBackup();
    NullMessageTarget target;
    size_t messages = 0, deleted = 0, largest = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeakRss();
        auto view = std::make_unique<AnalysisView>(target);
        const double cpuBefore = cpuSeconds();
        state.ResumeTiming();
        if (!StartAnalysis(*view, backup.string(), CategoryId::WxChatRecord)) {
            state.SkipWithError("no backup");
            return;
        }
        view->wait();
        state.PauseTiming();
        cpu = cpuSeconds() - cpuBefore;
        messages = deleted = largest = 0;
        for (const BaseItem* c : view->records) {
            const auto& f = *static_cast<const DBITEM_WxFriend*>(c);
            messages += f.members.size();
            deleted += static_cast<size_t>(f.deletedCount);
            largest = std::max(largest, f.members.size());
        }
        view.reset();
        state.ResumeTiming();
    }
    state.counters["messages"] = static_cast<double>(messages);
    state.counters["deleted"] = static_cast<double>(deleted);
    state.counters["largest"] = static_cast<double>(largest);
    state.counters["load_cpu_s"] = cpu;
    state.counters["peak_MiB"] = peakRss() / (1024.0 * 1024.0);
}
BENCHMARK(BM_AnalyzeWeChat)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    gCacheRoot = quillmar::bench::cacheRootOf(argv[0]);
    return quillmar::bench::runBenchmarks(argc, argv);
}
