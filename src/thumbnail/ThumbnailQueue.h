#pragma once
// Thumbnails made in the background for the rows on screen.
//
// A ThumbnailQueue owns its worker threads (one unless told otherwise), started by the
// constructor and stopped and joined by stop() or the destructor. The window asks for a
// thumbnail with request(): a source file, the box size and an opaque id of its own (a
// row, a cell). The newest request is made first: what the user scrolled to last is what
// is on screen now. Rows that left the screen are withdrawn with cancel(id), or all at
// once with retain(ids still shown); a withdrawn id is never answered.
//
// Requests for the same source and box are one piece of work, answered once per id. An id
// stands for one place on screen: a new request under an id replaces what that id waited
// for. At most `maxWaiting` pieces of work wait: when a new one comes, the oldest waiting
// is dropped and its ids are answered with ThumbnailOutcome::Dropped (ask again when the
// row comes back into view).
//
// Every answer goes to the callback on a worker thread: the window posts it to itself and
// touches nothing else there. The callback must not throw nor call stop(); it may call
// request(), cancel() and retain(). An answer already being delivered when cancel() runs
// still arrives; no other answer to that id does. stop() lets running work finish (a
// thumbnail cannot be interrupted half-way), drops the waiting work without answers, and
// joins the threads; nothing is answered after it returns.
//
// The thumbnails are made by MakeThumbnail into the cache folder (by default the user's
// cache folder, defaultThumbnailCacheDir()), named after a SHA-256 of the image's bytes
// and the box: the same picture at two paths (a library file and its restored copy, two
// backups of one phone) is made once, a file replaced in place is never shown with the
// old picture, and nothing depends on where the backup lives. Reading the bytes costs
// little beside decoding them. Broken and hostile images are answered as Failed (the
// window shows its fallback picture), within the pixel and file-size limits of
// ThumbnailLimits.
//
//   ThumbnailQueue thumbs([&](const ThumbnailAnswer& a) {
//       postToWindow(a.id, a.outcome, a.result.thumbnail);    // never touch the UI here
//   });
//   thumbs.request({photo.path, 80, rowId});
//   ...
//   thumbs.retain(visibleRowIds);     // after scrolling: forget rows that left the screen
//   thumbs.cancel(rowId);             // one row went
//   // the destructor stops the worker and joins it
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "thumbnail/Thumbnail.h"

namespace quillmar::thumbnail {

// The user's thumbnail cache: <cache folder>/thumbnails ($XDG_CACHE_HOME/quillmar or
// ~/.cache/quillmar; <QUILLMAR_HOME>/cache when that is set).
std::filesystem::path defaultThumbnailCacheDir();

struct ThumbnailRequest {
    std::filesystem::path source;
    int box = 80;          // the longer side of the thumbnail
    std::uint64_t id = 0;  // the caller's: answered back, never interpreted
};

enum class ThumbnailOutcome {
    Made,     // result.thumbnail is there
    Failed,   // not an image, broken, too large: show the fallback picture (result.error says why)
    Dropped,  // pushed out of a full queue before it was made: ask again when needed
};

struct ThumbnailAnswer {
    std::uint64_t id = 0;
    std::filesystem::path source;
    int box = 0;
    ThumbnailOutcome outcome = ThumbnailOutcome::Failed;
    ThumbnailResult result;
};

struct ThumbnailQueueOptions {
    std::filesystem::path cacheDir = defaultThumbnailCacheDir();
    int threads = 1;
    std::size_t maxWaiting = 1024;  // pieces of work (distinct source and box) waiting
    ThumbnailLimits limits;         // its box is each request's
    // How a thumbnail is made: MakeThumbnail unless replaced (tests count and hold it).
    std::function<ThumbnailResult(const std::filesystem::path& source, const std::filesystem::path& cacheDir,
                                  const ThumbnailLimits&)>
        make;
};

class ThumbnailQueue {
public:
    using Callback = std::function<void(const ThumbnailAnswer&)>;

    explicit ThumbnailQueue(Callback onAnswer, ThumbnailQueueOptions options = {});
    ~ThumbnailQueue();
    ThumbnailQueue(const ThumbnailQueue&) = delete;
    ThumbnailQueue& operator=(const ThumbnailQueue&) = delete;

    // Queues the request ahead of all waiting ones; false once stopped.
    bool request(ThumbnailRequest request);
    // Withdraws the id: it is not answered (unless its answer is already being delivered).
    void cancel(std::uint64_t id);
    // Withdraws every id not in `ids`.
    void retain(const std::unordered_set<std::uint64_t>& ids);
    // Withdraws everything waiting and running (a new backup is shown).
    void clear();
    // Waits until nothing waits, runs or is being answered.
    void waitIdle();
    // Finishes the running work, drops the waiting work unanswered, joins the threads.
    void stop();

    // Pieces of work waiting (not running).
    std::size_t waiting() const;

private:
    struct Work;
    using WorkPtr = std::shared_ptr<Work>;
    struct Pending {
        WorkPtr work;  // what the id waited for
        ThumbnailAnswer answer;
    };

    const Callback onAnswer_;
    ThumbnailQueueOptions options_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    // Waiting work by the order of its latest request (newest last).
    std::map<std::uint64_t, WorkPtr> waiting_;
    // Waiting and running work by source and box.
    std::unordered_map<std::string, WorkPtr> byKey_;
    // What each id waits for, until its answer is delivered.
    std::unordered_map<std::uint64_t, WorkPtr> byId_;
    // Ids pushed out of a full queue, answered by the next free worker.
    std::vector<Pending> dropped_;
    std::uint64_t nextOrder_ = 0;
    int busy_ = 0;  // workers making or answering
    bool stopping_ = false;
    std::vector<std::thread> workers_;

    void work();
    void withdraw(std::uint64_t id);  // mutex_ held
    void dropOldest();                // mutex_ held
};

}  // namespace quillmar::thumbnail
