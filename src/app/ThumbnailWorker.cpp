#include "app/ThumbnailWorker.h"

#include <QMetaObject>

namespace quillmar::app {

namespace {
constexpr int kThumbnailBox = 80;
}

ThumbnailWorker::ThumbnailWorker(std::filesystem::path cacheDir, QObject* parent)
    : QObject(parent), cacheDir_(std::move(cacheDir)) {
    thumbnail::ThumbnailQueueOptions options;
    options.cacheDir = cacheDir_;
    // Answers arrive on the queue's worker: they are posted to this object, which lives
    // on the window thread and outlives the queue (dropped with it otherwise).
    queue_ = std::make_unique<thumbnail::ThumbnailQueue>(
        [this](const thumbnail::ThumbnailAnswer& a) {
            QMetaObject::invokeMethod(this, [this, a] { answer(a); }, Qt::QueuedConnection);
        },
        std::move(options));
}

ThumbnailWorker::~ThumbnailWorker() { queue_->stop(); }

void ThumbnailWorker::Request(const std::filesystem::path& image, Done done) {
    const std::uint64_t id = ++nextId_;
    waiting_.emplace(id, std::move(done));
    queue_->request({image, kThumbnailBox, id});
}

void ThumbnailWorker::DropPending() {
    queue_->clear();
    waiting_.clear();
}

void ThumbnailWorker::answer(const thumbnail::ThumbnailAnswer& a) {
    const auto it = waiting_.find(a.id);
    if (it == waiting_.end()) return;  // withdrawn
    if (a.outcome == thumbnail::ThumbnailOutcome::Dropped) {
        queue_->request({a.source, a.box, a.id});  // pushed out of a full queue: still on screen
        return;
    }
    const Done done = std::move(it->second);
    waiting_.erase(it);
    if (done) done(a.result);
}

}  // namespace quillmar::app
