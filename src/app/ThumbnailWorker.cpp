#include "app/ThumbnailWorker.h"

#include <QMetaObject>

namespace quillmar::app {

ThumbnailWorker::ThumbnailWorker(std::filesystem::path cacheDir, QObject* parent)
    : QObject(parent), cacheDir_(std::move(cacheDir)), thread_([this](std::stop_token stop) { run(stop); }) {}

ThumbnailWorker::~ThumbnailWorker() {
    thread_.request_stop();
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ThumbnailWorker::Request(const std::filesystem::path& image, Done done) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({image, std::move(done)});
    }
    wake_.notify_one();
}

void ThumbnailWorker::DropPending() {
    std::lock_guard lock(mutex_);
    queue_.clear();
}

std::size_t ThumbnailWorker::Pending() const {
    std::lock_guard lock(mutex_);
    return queue_.size() + running_;
}

void ThumbnailWorker::run(std::stop_token stop) {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return !queue_.empty(); })) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            ++running_;
        }
        auto result = std::make_shared<thumbnail::ThumbnailResult>(thumbnail::MakeThumbnail(job.image, cacheDir_));
        // This object lives on the window thread and outlives its worker: the answer is
        // delivered there, or dropped with the object.
        QMetaObject::invokeMethod(
            this,
            [this, result, done = std::move(job.done)] {
                {
                    std::lock_guard lock(mutex_);
                    --running_;
                }
                if (done) done(*result);
            },
            Qt::QueuedConnection);
        if (stop.stop_requested()) return;
    }
}

}  // namespace quillmar::app
