/*
 * Runs the queue behind ThumbnailQueue.h, with one mutex guarding three views of the same Work
 * objects. waiting_ orders waiting work by request, and the newest is served first; byKey_ merges
 * requests for one source and box; byId_ records which Work each id still waits for. A worker
 * takes either the whole batch of dropped answers or the newest waiting work, and makes the
 * thumbnail with the lock released. It then delivers the answers one by one, unlocking around each
 * callback. An answer goes out only while byId_ still maps its id to that same Work, which is how
 * withdrawal, a new request under the id and stop() silence answers already computed.
 */
#include "thumbnail/ThumbnailQueue.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/Paths.h"

namespace quillmar::thumbnail {

namespace fs = std::filesystem;

fs::path defaultThumbnailCacheDir() { return platform::cacheDir() / "thumbnails"; }

struct ThumbnailQueue::Work {
    std::string key;
    fs::path source;
    int box = 0;
    std::uint64_t order = 0;
    bool running = false;
    std::vector<std::uint64_t> ids;  // answered when made, in the order they asked
};

namespace {

// The newline keeps the box digits apart from the path: box 80 with "/a.jpg" gives "80\n/a.jpg",
// while box 8 with "0/a.jpg" gives "8\n0/a.jpg".
std::string workKey(const fs::path& source, int box) { return std::to_string(box) + '\n' + source.string(); }

}  // namespace

ThumbnailQueue::ThumbnailQueue(Callback onAnswer, ThumbnailQueueOptions options)
    : onAnswer_(std::move(onAnswer)), options_(std::move(options)) {
    if (!options_.make) options_.make = MakeThumbnail;
    // At least 1, because request() calls dropOldest() once waiting_.size() reaches maxWaiting,
    // and dropOldest() reads waiting_.begin(), so a full queue must hold an entry to drop.
    options_.maxWaiting = std::max<std::size_t>(options_.maxWaiting, 1);
    const int threads = std::max(options_.threads, 1);
    workers_.reserve(static_cast<std::size_t>(threads));
    // The threads start only after every member is constructed and at once wait on wake_.
    for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

ThumbnailQueue::~ThumbnailQueue() { stop(); }

bool ThumbnailQueue::request(ThumbnailRequest request) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    const std::string key = workKey(request.source, request.box);
    // If the id waited for another source or box, it is withdrawn first, which may discard that
    // work. The same key keeps it, so repeating a request never discards its own waiting work.
    if (auto had = byId_.find(request.id); had != byId_.end() && had->second->key != key) withdraw(request.id);

    WorkPtr work;
    if (auto found = byKey_.find(key); found != byKey_.end()) {
        work = found->second;
        // Waiting work asked for again leaves waiting_ so it is put back below under a new, newest
        // order. Running work just gains the id, which is answered because the worker reads ids
        // only after relocking.
        if (!work->running) waiting_.erase(work->order);
    } else {
        // Only new work can overflow the queue; asking again for work already waiting never drops
        // anything.
        if (waiting_.size() >= options_.maxWaiting) dropOldest();
        work = std::make_shared<Work>();
        work->key = key;
        work->source = std::move(request.source);
        work->box = request.box;
        byKey_.emplace(key, work);
    }
    if (std::find(work->ids.begin(), work->ids.end(), request.id) == work->ids.end()) work->ids.push_back(request.id);
    byId_[request.id] = work;
    if (!work->running) {
        work->order = nextOrder_++;
        waiting_.emplace(work->order, work);
        wake_.notify_one();
    }
    return true;
}

void ThumbnailQueue::withdraw(std::uint64_t id) {
    const auto found = byId_.find(id);
    if (found == byId_.end()) return;
    const WorkPtr work = found->second;
    byId_.erase(found);
    std::erase(work->ids, id);
    // Waiting work nobody asks for any more goes; running, dropped or made work is left
    // to its worker.
    const auto queued = waiting_.find(work->order);
    if (work->ids.empty() && queued != waiting_.end() && queued->second == work) {
        waiting_.erase(queued);
        byKey_.erase(work->key);
    }
}

void ThumbnailQueue::dropOldest() {
    // begin() holds the smallest order, the work requested least recently.
    const WorkPtr oldest = waiting_.begin()->second;
    waiting_.erase(waiting_.begin());
    byKey_.erase(oldest->key);
    // Its ids keep pointing at it until their answer is delivered (or they are withdrawn).
    for (std::uint64_t id : oldest->ids) {
        ThumbnailAnswer answer;
        answer.id = id;
        answer.source = oldest->source;
        answer.box = oldest->box;
        answer.outcome = ThumbnailOutcome::Dropped;
        answer.result.error = "dropped from a full queue";
        dropped_.push_back({oldest, std::move(answer)});
    }
    wake_.notify_one();
}

void ThumbnailQueue::cancel(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    withdraw(id);
}

void ThumbnailQueue::retain(const std::unordered_set<std::uint64_t>& ids) {
    std::lock_guard lock(mutex_);
    std::vector<std::uint64_t> gone;
    // Ids are gathered first because withdraw() erases from byId_, which would break this loop.
    for (const auto& [id, work] : byId_)
        if (!ids.count(id)) gone.push_back(id);
    for (std::uint64_t id : gone) withdraw(id);
    std::erase_if(dropped_, [&](const Pending& p) { return !ids.count(p.answer.id); });
}

void ThumbnailQueue::clear() { retain({}); }

void ThumbnailQueue::waitIdle() {
    std::unique_lock lock(mutex_);
    // busy_ counts workers that have taken work or answers out of the containers but not finished.
    // After stop(), the second wait still lets delivering workers finish.
    idle_.wait(lock, [this] { return (waiting_.empty() && dropped_.empty() && busy_ == 0) || stopping_; });
    if (stopping_) idle_.wait(lock, [this] { return busy_ == 0; });
}

std::size_t ThumbnailQueue::waiting() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

void ThumbnailQueue::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        waiting_.clear();
        dropped_.clear();
        // Running work keeps its entries until it ends; nothing of it is answered.
        for (auto it = byKey_.begin(); it != byKey_.end();)
            it = it->second->running ? std::next(it) : byKey_.erase(it);
        // With byId_ cleared as well, running work finds no ids when it ends, so its result
        // produces no answers.
        for (auto& [key, work] : byKey_) work->ids.clear();
        byId_.clear();
    }
    wake_.notify_all();
    idle_.notify_all();
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
    workers_.clear();
}

void ThumbnailQueue::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty() || !dropped_.empty(); });
        if (stopping_) return;
        ++busy_;
        std::vector<Pending> answers;
        if (!dropped_.empty()) {
            answers.swap(dropped_);
        } else {
            // The last entry has the highest order, the newest request.
            const WorkPtr work = std::prev(waiting_.end())->second;
            waiting_.erase(std::prev(waiting_.end()));
            work->running = true;
            ThumbnailLimits limits = options_.limits;
            limits.box = work->box;
            // The lock is released while the image is made, so requests, cancels and other workers
            // go on meanwhile.
            lock.unlock();
            ThumbnailResult result;
            try {
                result = options_.make(work->source, options_.cacheDir, limits);
            } catch (const std::exception& e) {
                result = {};
                result.error = e.what();
            }
            lock.lock();
            work->running = false;
            // Removed from byKey_ before answering, so a request arriving now starts new work
            // instead of joining work whose ids are already read.
            byKey_.erase(work->key);
            // Each id gets its own copy of the result, in the order the ids asked.
            for (std::uint64_t id : work->ids) {
                ThumbnailAnswer answer;
                answer.id = id;
                answer.source = work->source;
                answer.box = work->box;
                answer.outcome = result.ok ? ThumbnailOutcome::Made : ThumbnailOutcome::Failed;
                answer.result = result;
                answers.push_back({work, std::move(answer)});
            }
        }
        // Each answer goes out only while its id still waits for this work: withdrawn,
        // asked again for another picture, or stopped, it is not delivered.
        for (const Pending& p : answers) {
            const auto id = byId_.find(p.answer.id);
            // A dropped answer whose id was asked again for the same source points at the old
            // Work, so the pointer comparison, not the key, decides.
            if (stopping_ || id == byId_.end() || id->second != p.work) continue;
            byId_.erase(id);
            // The lock is released around the callback so it may call request(), cancel() or
            // retain(); each later answer is checked again after relocking.
            lock.unlock();
            onAnswer_(p.answer);
            lock.lock();
        }
        --busy_;
        idle_.notify_all();
    }
}

}  // namespace quillmar::thumbnail
