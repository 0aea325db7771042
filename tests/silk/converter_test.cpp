// Conversion of voice files to WAV, one at a time and through the background converter.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "silk/SilkFile.h"
#include "silk/VoiceConverter.h"
#include "silk/WavFile.h"
#include "silk/fixture.h"

namespace {
using namespace silktest;
namespace fs = std::filesystem;

// The file is a 44-byte header plus 2 bytes per 16-bit sample. Read whole as PCM, the header
// counts as 44 / 2 = 22 extra samples. No ".tmp" file is left beside the output after success.
TEST(ConvertSilkToWav, WritesTheDecodedVoiceAsWav) {
    const auto dir = tempDir("convert");
    const auto wav = dir / "out.wav";
    std::string error;
    ASSERT_TRUE(silk::ConvertSilkToWav((dataDir() / "en16k.silk").string(), wav.string(), 24000, &error)) << error;
    const auto bytes = readBytes(wav);
    const auto want = readPcm(dataDir() / "en16k_to24k.pcm");
    ASSERT_EQ(bytes.size(), silk::kWavHeaderBytes + 2 * want.size());
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 44), silk::wavHeader(24000, 2 * want.size()));
    EXPECT_EQ(readPcm(wav).size(), want.size() + 22);   // the header read as 22 samples
    EXPECT_FALSE(fs::exists(wav.string() + ".tmp"));
}

// A missing input, a header shifted by one leading byte and an output directory that does not
// exist all fail. The error text names the cause, and neither the WAV nor its ".tmp" remains.
TEST(ConvertSilkToWav, FailuresLeaveNoWav) {
    const auto dir = tempDir("convert_fail");
    const auto wav = dir / "out.wav";
    std::string error;
    EXPECT_FALSE(silk::ConvertSilkToWav((dir / "missing.aud").string(), wav.string(), 24000, &error));
    EXPECT_NE(error.find("could not open input file"), std::string::npos) << error;

    auto file = readBytes(dataDir() / "en8k.silk");
    file.insert(file.begin(), 0x02);   // two bytes before the header
    writeBytes(dir / "two.aud", file);
    EXPECT_FALSE(silk::ConvertSilkToWav((dir / "two.aud").string(), wav.string(), 24000, &error));
    EXPECT_NE(error.find("wrong header"), std::string::npos) << error;

    EXPECT_FALSE(silk::ConvertSilkToWav((dataDir() / "en8k.silk").string(), (dir / "no/such/dir/x.wav").string(), 24000,
                                        &error));
    EXPECT_FALSE(fs::exists(wav));
    EXPECT_FALSE(fs::exists(wav.string() + ".tmp"));
}

// The name is the cache folder, the source file name in lower case, "-", a part that depends on
// the folder, then ".wav". "7.AUD" and "7.aud" in different folders differ, and Windows separators
// are split the same way.
TEST(VoiceConverter, WavNamesKeepTheFileNameAndDifferByFolder) {
    const std::string a = silk::VoiceConverter::wavPathFor("/cache", "/b/Audio/0a1b/7.AUD");
    const std::string b = silk::VoiceConverter::wavPathFor("/cache", "/b/Audio/ffee/7.aud");
    const std::string c = silk::VoiceConverter::wavPathFor("/cache", "C:\\b\\Audio\\ffee\\7.aud");
    EXPECT_EQ(a.rfind("/cache/7.aud-", 0), 0u) << a;
    EXPECT_EQ(a.substr(a.size() - 4), ".wav");
    EXPECT_NE(a, b);
    EXPECT_EQ(c.rfind("/cache/7.aud-", 0), 0u) << c;
    EXPECT_EQ(a, silk::VoiceConverter::wavPathFor("/cache", "/b/Audio/0a1b/7.AUD"));   // stable across runs
}

// Collects outcomes; the first job can be held so that later ones queue up behind it.
struct Recorder {
    std::mutex m;
    std::condition_variable cv;
    // While set, the callback blocks the worker thread inside the job it reports, so later jobs
    // can only queue.
    bool hold = false;
    std::vector<std::pair<std::uint64_t, silk::VoiceOutcome>> seen;

    silk::VoiceConverter::Done callback() {
        // Runs on the worker thread: it records the outcome under the lock, wakes waitFor and then
        // waits until release clears hold.
        return [this](const silk::VoiceJob& job, const silk::VoiceOutcome& o) {
            std::unique_lock lock(m);
            seen.emplace_back(job.tag, o);
            cv.notify_all();
            cv.wait(lock, [this] { return !hold; });
        };
    }
    void release() {
        std::lock_guard lock(m);
        hold = false;
        cv.notify_all();
    }
    void waitFor(std::size_t n) {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return seen.size() >= n; });
    }
};

// Trace: job 0 is held while messages 2 and 4 and attachment files 1 and 3 queue. Messages run
// before files, and each queue runs newest first, giving 0, 4, 2, 3, 1.
TEST(VoiceConverter, ConvertsNewestFirstMessagesBeforeAttachments) {
    const auto cache = tempDir("queue_cache");
    const auto src = tempDir("queue_src");
    for (int i = 0; i < 5; ++i) fs::copy_file(dataDir() / "en8k.silk", src / (std::to_string(i) + ".aud"));
    Recorder rec;
    rec.hold = true;
    silk::VoiceConverter conv(cache.string(), rec.callback());
    conv.QueueVoice({(src / "0.aud").string(), 0});
    // Job 0 is already running once its callback is seen, so it stays out of the order of the
    // queued jobs.
    rec.waitFor(1);   // the worker now holds job 0
    conv.QueueVoiceFile({(src / "1.aud").string(), 1});
    conv.QueueVoice({(src / "2.aud").string(), 2});
    conv.QueueVoiceFile({(src / "3.aud").string(), 3});
    conv.QueueVoice({(src / "4.aud").string(), 4});
    rec.release();
    conv.waitIdle();
    ASSERT_EQ(rec.seen.size(), 5u);
    std::vector<std::uint64_t> order;
    for (const auto& [tag, o] : rec.seen) {
        order.push_back(tag);
        EXPECT_TRUE(o.ok) << o.error;
        EXPECT_TRUE(fs::exists(o.wavPath));
        EXPECT_EQ(fs::path(o.wavPath).parent_path(), cache);
    }
    EXPECT_EQ(order, (std::vector<std::uint64_t>{0, 4, 2, 3, 1}));
    // Nothing was written beside the sources.
    EXPECT_EQ(std::distance(fs::directory_iterator(src), fs::directory_iterator()), 5);
}

// A repeat request finds the WAV already in the cache and reports reused with the same path. A
// failure reports ok false, an empty path and an error, and the next job still runs. A new
// converter on the same cache reuses the WAV too.
TEST(VoiceConverter, ReusesWavsAndGoesOnAfterFailures) {
    const auto cache = tempDir("reuse_cache");
    const auto src = tempDir("reuse_src");
    fs::copy_file(dataDir() / "zh8k.silk", src / "1.aud");
    writeBytes(src / "bad.aud", {'n', 'o', 'p', 'e'});
    Recorder rec;
    {
        silk::VoiceConverter conv(cache.string(), rec.callback());
        conv.QueueVoice({(src / "1.aud").string(), 1});
        conv.waitIdle();
        conv.QueueVoice({(src / "bad.aud").string(), 2});
        conv.waitIdle();
        conv.QueueVoice({(src / "1.aud").string(), 3});
        conv.waitIdle();
    }
    ASSERT_EQ(rec.seen.size(), 3u);
    EXPECT_TRUE(rec.seen[0].second.ok);
    EXPECT_FALSE(rec.seen[0].second.reused);
    EXPECT_FALSE(rec.seen[1].second.ok);
    EXPECT_TRUE(rec.seen[1].second.wavPath.empty());
    EXPECT_FALSE(rec.seen[1].second.error.empty());
    EXPECT_TRUE(rec.seen[2].second.ok);
    EXPECT_TRUE(rec.seen[2].second.reused);
    EXPECT_EQ(rec.seen[2].second.wavPath, rec.seen[0].second.wavPath);
    // A later run (a new converter) finds the WAV too.
    Recorder again;
    silk::VoiceConverter conv(cache.string(), again.callback());
    conv.QueueVoice({(src / "1.aud").string(), 4});
    conv.waitIdle();
    ASSERT_EQ(again.seen.size(), 1u);
    EXPECT_TRUE(again.seen[0].second.reused);
}

// running() is false until the first job starts. ClearVoiceQueues drops the queued jobs 2 to 5 of
// both kinds but not job 1, which is already in the callback. Job 9, queued after the clear, still
// runs, and after stop new jobs are not run.
TEST(VoiceConverter, ClearAndStopDropWaitingJobs) {
    const auto cache = tempDir("clear_cache");
    Recorder rec;
    rec.hold = true;
    silk::VoiceConverter conv(cache.string(), rec.callback());
    EXPECT_FALSE(conv.running());
    conv.QueueVoice({(dataDir() / "en8k.silk").string(), 1});
    rec.waitFor(1);
    EXPECT_TRUE(conv.running());
    for (int i = 2; i < 6; ++i) conv.QueueVoiceFile({(dataDir() / "en8k.silk").string(), static_cast<std::uint64_t>(i)});
    conv.ClearVoiceQueues();
    conv.QueueVoice({(dataDir() / "zh8k.silk").string(), 9});
    rec.release();
    conv.waitIdle();
    conv.stop();
    EXPECT_FALSE(conv.running());
    conv.QueueVoice({(dataDir() / "zh8k.silk").string(), 10});   // ignored after stop
    ASSERT_EQ(rec.seen.size(), 2u);
    EXPECT_EQ(rec.seen[1].first, 9u);
}

// An exception thrown from the receiver does not stop the worker, so the second job is still
// reported.
TEST(VoiceConverter, CallbackExceptionsDoNotEndTheWorker) {
    const auto cache = tempDir("throw_cache");
    std::atomic<int> calls{0};
    silk::VoiceConverter conv(cache.string(), [&](const silk::VoiceJob&, const silk::VoiceOutcome&) {
        ++calls;
        throw std::runtime_error("receiver failed");
    });
    conv.QueueVoice({(dataDir() / "en8k.silk").string(), 1});
    conv.waitIdle();
    conv.QueueVoice({(dataDir() / "zh8k.silk").string(), 2});
    conv.waitIdle();
    EXPECT_EQ(calls.load(), 2);
}

}  // namespace
