// Notes and WhatsApp end to end on a large phone, each category from the request to the
// page message:
//   BM_AnalyzeMemo      NoteStore.sqlite with 50,000 notes (bodies of about 2 KiB
//                       compressed), one in ten purged
//   BM_AnalyzeWhatsApp  ChatStorage.sqlite with 1,000,000 messages in 5,000 chats, one
//                       in ten deleted
// The backups are built once and cached under the build folder (bench-cache/notes-wa).
// Counters: records shown, deleted records shown, peak resident memory (peak_MiB).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "analysis/AnalysisRun.h"
#include "platform/LangText.h"
#include "records/NoteRecords.h"
#include "records/WhatsAppRecords.h"
#include "demo/BackupBuilder.h"
#include "demo/ChatStorageMaker.h"
#include "demo/DemoNotesWhatsApp.h"
#include "demo/NoteStoreMaker.h"

#include "bench_support.h"

namespace {

using namespace quillmar::bench;

namespace fs = std::filesystem;
using namespace quillmar::demo;

constexpr int kNotes = 50000;
constexpr int kMessages = 1000000;
constexpr int kChats = 5000;
// A record is deleted when its index leaves remainder 3 modulo kDeletedEvery. That gives 5,000 of
// the 50,000 notes (indices 3, 13, 23, …) and 100,000 of the 1,000,000 messages.
constexpr int kDeletedEvery = 10;
constexpr std::size_t kBodyTextBytes = 5200;  // compresses to about 2 KiB

// Set in main before any benchmark runs, because cachedBackup builds every cache path from it.
fs::path gCacheRoot;

// Latin and CJK words are mixed so note bodies carry multibyte UTF-8. Because bodyText measures
// bytes, each CJK word here adds 6 bytes toward kBodyTextBytes.
const char* const kWords[] = {"meeting", "tomorrow", "milk", "report", "station", "weekend", "天气", "晚饭",
                              "budget",  "garden",   "call", "dentist", "ticket", "recipe",  "会议", "周末",
                              "flour",   "invoice",  "kids", "school",  "train",  "coffee",  "plan", "list"};

// Appends random words to the "Note i" header line until the text reaches at least kBodyTextBytes
// bytes. The text may run past that by one word, its separator and a number. About one separator
// in nine is a newline, and about one word in five is followed by a number below 10000. The
// caller's seeded rng makes every rebuild produce the same text.
std::string bodyText(std::mt19937& rng, int i) {
    std::string text = "Note " + std::to_string(i) + "\n";
    while (text.size() < kBodyTextBytes) {
        text += kWords[rng() % std::size(kWords)];
        text += (rng() % 9 == 0) ? "\n" : " ";
        if (rng() % 5 == 0) text += std::to_string(rng() % 10000) + " ";
    }
    return text;
}

// The "complete" marker is written only after the backup is fully written. A build stopped partway
// leaves no marker, so the next run wipes the folder and starts over. The staging folder is
// removed only after b.write(), because addFile was given paths inside it.
fs::path cachedBackup(const std::string& name, void (*build)(BackupBuilder&, const fs::path&)) {
    const fs::path root = gCacheRoot / "notes-wa" / name;
    if (fs::exists(root / "complete")) return root / "backup";
    fs::remove_all(root);
    fs::create_directories(root / "staging");
    std::fprintf(stderr, "building the %s backup in %s (once)...\n", name.c_str(), root.string().c_str());
    BackupBuilder b(root / "backup", Layout::ManifestDb);
    build(b, root / "staging");
    b.write();
    fs::remove_all(root / "staging");
    std::ofstream(root / "complete") << "ok\n";
    return root / "backup";
}

// Notes are added in one transaction and purged in a second one after that commit. The purged rows
// have therefore been committed before they are deleted. Seed 7 keeps the cached store identical
// across rebuilds.
void buildNotes(BackupBuilder& b, const fs::path& staging) {
    NoteStoreMaker m(staging / "NoteStore.sqlite", NoteStoreShape::Ios17);
    std::mt19937 rng(7);
    m.begin();
    const auto folder = m.addFolder("Notes");
    std::vector<std::int64_t> doomed;
    for (int i = 0; i < kNotes; ++i) {
        NoteSpec n;
        n.title = "Note " + std::to_string(i);
        n.text = bodyText(rng, i);
        // Skips the title and its newline. For i = 12 the title "Note 12" is 7 bytes long, so the
        // snippet is the 60 bytes starting at offset 8.
        n.snippet = n.text.substr(n.title.size() + 1, 60);
        n.modified = 700000000 + i * 60.0;
        n.created = n.modified - 3600;
        const auto pk = m.addNote(n, folder);
        if (i % kDeletedEvery == 3) doomed.push_back(pk);
    }
    m.commit();
    m.begin();
    for (auto pk : doomed) m.deleteNote(pk);
    m.commit();
    m.close();
    b.addFile(kNotesDomain, kNoteStoreRelativePath, staging / "NoteStore.sqlite");
}

const char* const kPhrases[] = {
    "明天上午十点开会，别忘了带上报告。", "Running ten minutes late, sorry!", "好的，收到。",
    "Can you pick up some milk on the way home?", "周末一起去爬山吗？", "See you at the station.",
};

// Each message goes to a chat picked at random, so chat sizes vary around 1,000,000 / 5,000 = 200.
// Seed 11 keeps the cache reproducible.
void buildWhatsApp(BackupBuilder& b, const fs::path& staging) {
    ChatStorageMaker m(staging / "ChatStorage.sqlite");
    std::mt19937 rng(11);
    m.begin();
    std::vector<std::string> jids;
    std::vector<std::int64_t> sessions;
    for (int c = 0; c < kChats; ++c) {
        jids.push_back("49170" + std::to_string(1000000 + c) + "@s.whatsapp.net");
        sessions.push_back(m.addSession(jids.back(), "Contact " + std::to_string(c)));
    }
    std::vector<std::int64_t> doomed;
    for (int i = 0; i < kMessages; ++i) {
        const auto c = static_cast<std::size_t>(rng() % kChats);
        WaMessage w;
        w.session = sessions[c];
        // For a sent message the chat's JID becomes the recipient. For a received one it becomes
        // the sender, and the recipient is set to one fixed JID.
        w.fromMe = rng() % 2;
        (w.fromMe ? w.toJid : w.fromJid) = jids[c];
        if (!w.fromMe) w.toJid = "8613912345678@s.whatsapp.net";
        w.date = 700000000 + i * 30;
        // The " #i" suffix makes every message text distinct even though only six phrases are
        // used.
        w.text = std::string(kPhrases[rng() % std::size(kPhrases)]) + " #" + std::to_string(i);
        const auto pk = m.addMessage(w);
        if (i % kDeletedEvery == 3) doomed.push_back(pk);
    }
    m.commit();
    m.begin();
    for (auto pk : doomed) m.deleteMessage(pk);
    m.commit();
    m.close();
    b.addFile(kWhatsAppDomain, kChatStorageRelativePath, staging / "ChatStorage.sqlite");
}


// Only StartAnalysis through view->wait() is timed. Resetting peak memory, building the view,
// counting records and destroying the view all run paused. The records and deleted counters are
// zeroed each iteration and so report the last one, while peak keeps the maximum over all
// iterations.
void analyze(benchmark::State& state, CategoryId category, const fs::path& backup, bool grouped) {
    NullMessageTarget target;
    double records = 0, deleted = 0, peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeakRss();
        auto view = std::make_unique<AnalysisView>(target);
        state.ResumeTiming();
        if (!StartAnalysis(*view, backup.string(), category)) {
            state.SkipWithError("no backup");
            return;
        }
        view->wait();
        state.PauseTiming();
        records = deleted = 0;
        for (const BaseItem* r : view->records) {
            // With grouped set, every record must be a DBITEM_WhatsAppFriend. Records then counts
            // chat members and deleted sums each chat's deletedCount, rather than counting
            // top-level records.
            if (!grouped) {
                records += 1;
                deleted += r->deleted;
                continue;
            }
            const auto& chat = *static_cast<const DBITEM_WhatsAppFriend*>(r);
            records += static_cast<double>(chat.members.size());
            deleted += chat.deletedCount;
        }
        peak = std::max(peak, peakRss());
        view.reset();
        state.ResumeTiming();
    }
    state.counters["records"] = records;
    state.counters["deleted"] = deleted;
    state.counters["peak_MiB"] = peak / (1024.0 * 1024.0);
}

void BM_AnalyzeMemo(benchmark::State& state) {
    analyze(state, CategoryId::Memo, cachedBackup("notes-50k", buildNotes), false);
}
// Each repetition runs the analysis exactly once, and there are three repetitions. Real time is
// reported because the timed span includes waiting in view->wait().
BENCHMARK(BM_AnalyzeMemo)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

void BM_AnalyzeWhatsApp(benchmark::State& state) {
    analyze(state, CategoryId::WhatsApp, cachedBackup("whatsapp-1m", buildWhatsApp), true);
}
BENCHMARK(BM_AnalyzeWhatsApp)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Must run before runBenchmarks, since the benchmarks read gCacheRoot when they call
    // cachedBackup.
    gCacheRoot = quillmar::bench::cacheRootOf(argv[0]);
    return quillmar::bench::runBenchmarks(argc, argv);
}
