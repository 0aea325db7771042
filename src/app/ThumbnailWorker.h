#pragma once
// Thumbnails for the results page, made off the window thread: the page asks for the
// pictures it shows and receives each one on the window thread when it is ready. The
// thumbnails are cached on disk (the user's cache folder, keyed by the image's content),
// so a picture seen once comes back at once. Asking again for the pictures of a new page
// drops the requests of the old one that did not start yet.
//
//   ThumbnailWorker thumbs(cacheFolder);
//   thumbs.Request(photo.ThumbnailPath, [button](const ThumbnailResult& t) {   // window thread
//       if (t) button->SetNormalImage(...t->file...);
//   });
//   thumbs.DropPending();                       // the page changed
#include "thumbnail/Thumbnail.h"

#include <QObject>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace quillmar::app {

class ThumbnailWorker : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const thumbnail::ThumbnailResult&)>;

    explicit ThumbnailWorker(std::filesystem::path cacheDir, QObject* parent = nullptr);
    ~ThumbnailWorker() override;  // stops after the thumbnail being made

    // Queues an image; `done` runs on this object's thread with the result.
    void Request(const std::filesystem::path& image, Done done);
    // Forgets the queued requests that have not started.
    void DropPending();
    // Requests queued or running.
    std::size_t Pending() const;
    const std::filesystem::path& cacheDir() const { return cacheDir_; }

private:
    struct Job {
        std::filesystem::path image;
        Done done;
    };
    void run(std::stop_token stop);

    std::filesystem::path cacheDir_;
    mutable std::mutex mutex_;
    std::condition_variable_any wake_;
    std::deque<Job> queue_;
    std::size_t running_ = 0;
    std::jthread thread_;
};

}  // namespace quillmar::app
