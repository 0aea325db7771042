// The background thumbnail queue: newest requests first, withdrawn ids never answered,
// one piece of work per source, a bounded queue, stopping with work pending, and real
// broken images answered as failures.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "demo/ImageMaker.h"
#include "thumbnail/ThumbnailQueue.h"

namespace fs = std::filesystem;
using namespace quillmar::thumbnail;

namespace {

// A thumbnail maker that records what it is asked for and holds the work on sources
// named hold* until released: while they are held, the test lines up requests behind.
class HeldMaker {
public:
    // The cache folder is never written by this maker, since make is replaced. maxWaiting bounds
    // the queue for the overflow test.
    ThumbnailQueueOptions options(std::size_t maxWaiting = 1024) {
        ThumbnailQueueOptions o;
        o.cacheDir = "/nonexistent/never-written";
        o.maxWaiting = maxWaiting;
        // Runs on a worker thread. It records the request, wakes waitHeld, and blocks while the
        // source name starts with "hold" until release() is called.
        o.make = [this](const fs::path& source, const fs::path&, const ThumbnailLimits& limits) {
            std::unique_lock lock(mutex_);
            // The box is appended as "@160" only when it differs from 80, so requests of another
            // size show as separate work.
            made_.push_back(source.string() + (limits.box == 80 ? "" : "@" + std::to_string(limits.box)));
            changed_.notify_all();
            if (source.string().starts_with("hold")) changed_.wait(lock, [this] { return released_; });
            ThumbnailResult r;
            // A source whose name contains "bad" fails with the error "not a picture", to test
            // failed answers.
            r.ok = source.string().find("bad") == std::string::npos;
            if (!r.ok) r.error = "not a picture";
            r.thumbnail.file = "/thumbs/" + source.string();
            return r;
        };
        return o;
    }
    // Waits until exactly count held sources are running, so that later requests are sure to queue
    // behind them.
    void waitHeld(std::size_t count = 1) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            return std::count_if(made_.begin(), made_.end(), [](const std::string& s) { return s.starts_with("hold"); }) ==
                   static_cast<std::ptrdiff_t>(count);
        });
    }
    // Sets the flag under the lock and wakes all held workers. Once set it stays set, so later
    // hold* sources pass straight through.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> made() {
        std::lock_guard lock(mutex_);
        return made_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> made_;
    bool released_ = false;
};

// The answers in the order they came.
struct Answers {
    std::mutex mutex;
    std::vector<ThumbnailAnswer> list;
    ThumbnailQueue::Callback callback() {
        // Answers may arrive from worker threads, so the list is appended under the mutex.
        return [this](const ThumbnailAnswer& a) {
            std::lock_guard lock(mutex);
            list.push_back(a);
        };
    }
    // "id:source:outcome" per answer.
    std::vector<std::string> text() {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& a : list) {
            const char* outcome = a.outcome == ThumbnailOutcome::Made     ? "made"
                                  : a.outcome == ThumbnailOutcome::Failed ? "failed"
                                                                          : "dropped";
            out.push_back(std::to_string(a.id) + ":" + a.source.string() + ":" + outcome);
        }
        return out;
    }
};

using Strings = std::vector<std::string>;

// With the worker held on hold.jpg, a to d wait. Asking for b again moves it ahead without adding
// work, so 4 are waiting. The rest then run newest first: d, c, a.
TEST(ThumbnailQueue, NewestRequestFirstAndAskingAgainMovesAhead) {
    HeldMaker maker;
    Answers answers;
    ThumbnailQueue queue(answers.callback(), maker.options());
    queue.request({"hold.jpg", 80, 1});
    maker.waitHeld();
    for (const auto& [name, id] : std::vector<std::pair<std::string, int>>{{"a.jpg", 2}, {"b.jpg", 3}, {"c.jpg", 4}, {"d.jpg", 5}})
        ASSERT_TRUE(queue.request({name, 80, static_cast<std::uint64_t>(id)}));
    queue.request({"b.jpg", 80, 3});  // scrolled back to b
    EXPECT_EQ(queue.waiting(), 4u);
    maker.release();
    queue.waitIdle();
    EXPECT_EQ(maker.made(), (Strings{"hold.jpg", "b.jpg", "d.jpg", "c.jpg", "a.jpg"}));
    EXPECT_EQ(answers.text(), (Strings{"1:hold.jpg:made", "3:b.jpg:made", "5:d.jpg:made", "4:c.jpg:made", "2:a.jpg:made"}));
}

TEST(ThumbnailQueue, SameSourceIsMadeOnceAndAnsweredPerId) {
    HeldMaker maker;
    Answers answers;
    ThumbnailQueue queue(answers.callback(), maker.options());
    queue.request({"hold.jpg", 80, 1});
    maker.waitHeld();
    // Id 2 joins the running hold.jpg work and is answered when it finishes.
    queue.request({"hold.jpg", 80, 2});   // joins the running work
    queue.request({"same.jpg", 80, 3});
    queue.request({"same.jpg", 80, 4});
    queue.request({"same.jpg", 80, 4});   // asked twice by one row: one answer
    queue.request({"same.jpg", 160, 5});  // another size is other work
    queue.request({"bad.jpg", 80, 6});
    queue.request({"bad.jpg", 80, 7});
    // Three pieces of work wait: same.jpg at 80 (ids 3 and 4), same.jpg at 160, and bad.jpg (ids 6
    // and 7).
    EXPECT_EQ(queue.waiting(), 3u);
    maker.release();
    queue.waitIdle();
    // bad.jpg was asked for last, so it runs first, then same@160 (id 5) and same (last asked as
    // id 4). Each piece of work answers its ids in request order.
    EXPECT_EQ(maker.made(), (Strings{"hold.jpg", "bad.jpg", "same.jpg@160", "same.jpg"}));
    EXPECT_EQ(answers.text(), (Strings{"1:hold.jpg:made", "2:hold.jpg:made", "6:bad.jpg:failed", "7:bad.jpg:failed",
                                       "5:same.jpg:made", "3:same.jpg:made", "4:same.jpg:made"}));
    for (const auto& a : answers.list) {
        if (a.outcome == ThumbnailOutcome::Failed) {
            EXPECT_EQ(a.result.error, "not a picture");
        }
    }
}

TEST(ThumbnailQueue, WithdrawnIdsAreNeverAnswered) {
    HeldMaker maker;
    Answers answers;
    ThumbnailQueue queue(answers.callback(), maker.options());
    queue.request({"hold.jpg", 80, 1});
    maker.waitHeld();
    queue.request({"a.jpg", 80, 2});
    queue.request({"b.jpg", 80, 3});
    queue.request({"c.jpg", 80, 4});
    queue.request({"c.jpg", 80, 10});
    queue.request({"d.jpg", 80, 5});
    queue.request({"e.jpg", 80, 6});
    queue.request({"f.jpg", 80, 6});   // row 6 now shows another picture
    queue.cancel(3);
    queue.cancel(10);                  // c is still wanted by row 4
    queue.cancel(99);                  // never asked: nothing happens
    // Before the cancels: a(2), b(3), c(4,10), d(5), e, f(6). Id 6 moved to f, leaving e without
    // an id. Cancel and retain remove a, b and d. Id 7 in the set was never asked.
    queue.retain({1, 4, 6, 7});        // rows 2 and 5 left the screen
    queue.cancel(1);                   // the running one: made, but not answered
    // Only f and c are left waiting, and they run newest first.
    EXPECT_EQ(queue.waiting(), 2u);
    maker.release();
    queue.waitIdle();
    EXPECT_EQ(maker.made(), (Strings{"hold.jpg", "f.jpg", "c.jpg"}));
    EXPECT_EQ(answers.text(), (Strings{"6:f.jpg:made", "4:c.jpg:made"}));

    // clear() withdraws everything, and the queue goes on serving new requests.
    HeldMaker maker2;
    Answers answers2;
    ThumbnailQueue queue2(answers2.callback(), maker2.options());
    queue2.request({"hold.jpg", 80, 1});
    maker2.waitHeld();
    queue2.request({"a.jpg", 80, 2});
    // clear() withdraws a before it runs, so only b, asked afterwards, is answered.
    queue2.clear();
    queue2.request({"b.jpg", 80, 3});
    maker2.release();
    queue2.waitIdle();
    EXPECT_EQ(answers2.text(), (Strings{"3:b.jpg:made"}));
}

TEST(ThumbnailQueue, FullQueueDropsTheOldestAndSaysSo) {
    HeldMaker maker;
    Answers answers;
    // At most 2 pieces of work may wait behind the running one.
    ThumbnailQueue queue(answers.callback(), maker.options(2));
    queue.request({"hold.jpg", 80, 1});
    maker.waitHeld();
    queue.request({"a.jpg", 80, 2});
    queue.request({"a.jpg", 80, 3});
    queue.request({"b.jpg", 80, 4});
    // a and b fill the queue. c pushes out the oldest, a, and both of a's ids get a dropped
    // answer.
    queue.request({"c.jpg", 80, 5});  // a goes, for ids 2 and 3
    queue.request({"d.jpg", 80, 6});  // b goes ...
    // Asking for b again puts it back and pushes out c. The test expects no dropped answer for id
    // 4, only its made one.
    queue.request({"b.jpg", 80, 4});  // ... and is asked for again: c goes, no stale answer for 4
    EXPECT_EQ(queue.waiting(), 2u);
    maker.release();
    queue.waitIdle();
    // b, re-asked last, runs before d.
    EXPECT_EQ(maker.made(), (Strings{"hold.jpg", "b.jpg", "d.jpg"}));
    EXPECT_EQ(answers.text(), (Strings{"1:hold.jpg:made", "2:a.jpg:dropped", "3:a.jpg:dropped", "5:c.jpg:dropped",
                                       "4:b.jpg:made", "6:d.jpg:made"}));
}

TEST(ThumbnailQueue, StopWithWorkPendingFinishesTheRunningOneAndAnswersNothing) {
    HeldMaker maker;
    Answers answers;
    auto queue = std::make_unique<ThumbnailQueue>(answers.callback(), maker.options());
    queue->request({"hold.jpg", 80, 1});
    maker.waitHeld();
    for (std::uint64_t id = 2; id < 50; ++id) queue->request({"p" + std::to_string(id) + ".jpg", 80, id});
    // stop() runs on its own thread because it waits for the held hold.jpg. The loop below spins
    // until request() returns false, which shows stop() has begun.
    std::thread stopper([&] { queue->stop(); });
    // stop() waits for the running thumbnail; requests are refused from its start.
    while (queue->request({"late.jpg", 80, 99})) std::this_thread::yield();
    maker.release();
    stopper.join();
    // Only the running thumbnail was made, and even its id 1 got no answer. The 48 waiting
    // requests were discarded.
    EXPECT_EQ(maker.made(), (Strings{"hold.jpg"}));
    EXPECT_TRUE(answers.text().empty());
    EXPECT_EQ(queue->waiting(), 0u);
    queue->waitIdle();  // returns at once
    // Destroying the queue stops it a second time, which the test expects to pass quietly.
    queue.reset();      // a second stop in the destructor

    // The destructor alone, with several workers busy and work waiting.
    HeldMaker maker2;
    ThumbnailQueueOptions options = maker2.options();
    options.threads = 3;
    std::thread releaser;
    {
        ThumbnailQueue many(answers.callback(), options);
        for (std::uint64_t id = 1; id <= 3; ++id) many.request({"hold" + std::to_string(id) + ".jpg", 80, id});
        // With three workers, the three held sources all run at once before the other requests
        // queue.
        maker2.waitHeld(3);
        for (std::uint64_t id = 4; id < 50; ++id) many.request({"q" + std::to_string(id) + ".jpg", 80, id});
        // The destructor blocks on the three held workers. This thread releases them after 20 ms
        // so that it can return.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            maker2.release();
        });
    }
    releaser.join();
    // Only the three held sources were made, and none of the waiting q sources started. The
    // answers shared with the first part stay empty.
    EXPECT_EQ(maker2.made().size(), 3u);
    EXPECT_TRUE(answers.text().empty());
}

// A callback may ask for more: the window requests the next rows as answers come.
TEST(ThumbnailQueue, CallbackMayRequestMore) {
    HeldMaker maker;
    std::vector<std::uint64_t> seen;
    // The callback reaches the queue through self, which is set before the first request.
    ThumbnailQueue* self = nullptr;
    ThumbnailQueue queue(
        [&](const ThumbnailAnswer& a) {
            seen.push_back(a.id);
            if (a.id < 5) self->request({"n" + std::to_string(a.id + 1) + ".jpg", 80, a.id + 1});
        },
        maker.options());
    self = &queue;
    // Released first, so no n*.jpg source is held.
    maker.release();
    queue.request({"n1.jpg", 80, 1});
    queue.waitIdle();
    // Each answer requests the next id from inside the callback. waitIdle must also wait for work
    // queued that way, so all five ids arrive in order.
    EXPECT_EQ(seen, (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
}

class ThumbnailQueueFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // A random folder name per test keeps runs apart. TearDown removes it and ignores errors.
        root = fs::temp_directory_path() / ("quillmar-thumbq-" + std::to_string(rd()));
        fs::create_directories(root / "backup");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    fs::path write(const std::string& name, const std::string& bytes) {
        std::ofstream(root / "backup" / name, std::ios::binary) << bytes;
        return root / "backup" / name;
    }
    fs::path root;
};

// Real pictures, broken ones and a missing one through two workers: every request is
// answered, the good ones with a thumbnail in the cache folder, and nothing is written
// beside the backup's files.
TEST_F(ThumbnailQueueFiles, RealAndBrokenImagesAreAnswered) {
    using quillmar::demo::ImageFormat;
    using quillmar::demo::makeImage;
    const std::string jpeg = makeImage(ImageFormat::Jpeg, 640, 480, 1);
    const std::string heic = makeImage(ImageFormat::Heic, 480, 640, 2);
    const struct {
        const char* name;
        std::string bytes;
        bool good;
    } cases[] = {
        {"a.jpg", jpeg, true},
        {"b.heic", heic, true},
        {"c.png", makeImage(ImageFormat::Png, 90, 30, 3), true},
        {"cut.jpg", jpeg.substr(0, jpeg.size() / 3), false},
        {"cut.heic", heic.substr(0, heic.size() / 3), false},
        {"text.jpg", "no picture here", false},
        {"empty.heic", "", false},
    };
    std::vector<fs::path> sources;
    for (const auto& c : cases) sources.push_back(write(c.name, c.bytes));
    sources.push_back(root / "backup" / "missing.jpg");
    // The number of backup entries is counted now and compared at the end, to show that nothing
    // was written beside the sources.
    const auto backupBefore = std::distance(fs::directory_iterator(root / "backup"), fs::directory_iterator());

    Answers answers;
    ThumbnailQueueOptions options;
    options.cacheDir = root / "cache";
    options.threads = 2;
    {
        ThumbnailQueue queue(answers.callback(), options);
        // The request id is the source's index, which maps each answer back to its case.
        for (std::size_t i = 0; i < sources.size(); ++i) queue.request({sources[i], 80, i});
        queue.waitIdle();
    }
    // The list is read without the lock once the queue has been destroyed at the closing brace.
    ASSERT_EQ(answers.list.size(), sources.size());
    for (const auto& a : answers.list) {
        SCOPED_TRACE(a.source.filename().string());
        const bool good = a.id < std::size(cases) && cases[a.id].good;
        EXPECT_EQ(a.source, sources[a.id]);
        EXPECT_EQ(a.outcome, good ? ThumbnailOutcome::Made : ThumbnailOutcome::Failed) << a.result.error;
        if (good) {
            EXPECT_EQ(a.result.thumbnail.file.parent_path(), root / "cache");
            EXPECT_TRUE(fs::is_regular_file(a.result.thumbnail.file));
            // Each good picture is larger than 80 on its longer side (640, 640 and 90), so that
            // side becomes exactly 80.
            EXPECT_EQ(std::max(a.result.thumbnail.width, a.result.thumbnail.height), 80);
        } else {
            EXPECT_FALSE(a.result.error.empty());
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "backup"), fs::directory_iterator()), backupBefore);
}

TEST(ThumbnailCacheDir, UsersCacheFolder) {
    const struct {
        const char* quillmarHome;
        const char* xdgCache;
        const char* home;
        const char* expected;
    } cases[] = {
        {nullptr, "/x/cache", "/h", "/x/cache/quillmar/thumbnails"},
        {nullptr, nullptr, "/h", "/h/.cache/quillmar/thumbnails"},
        {nullptr, "relative/cache", "/h", "/h/.cache/quillmar/thumbnails"},  // not absolute: ignored
        {"/q", "/x/cache", "/h", "/q/cache/thumbnails"},
    };
    auto put = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    // The three variables are saved and restored afterwards. Ones that were unset before are unset
    // again.
    std::map<std::string, std::optional<std::string>> saved;
    for (const char* name : {"QUILLMAR_HOME", "XDG_CACHE_HOME", "HOME"})
        if (const char* v = std::getenv(name)) saved[name] = v; else saved[name] = std::nullopt;
    for (const auto& c : cases) {
        put("QUILLMAR_HOME", c.quillmarHome);
        put("XDG_CACHE_HOME", c.xdgCache);
        put("HOME", c.home);
        EXPECT_EQ(defaultThumbnailCacheDir(), fs::path(c.expected));
    }
    for (const auto& [name, value] : saved) put(name.c_str(), value ? value->c_str() : nullptr);
}

}  // namespace
