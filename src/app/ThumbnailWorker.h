#pragma once
// Thumbnails for the results page, made off the window thread by the thumbnail queue:
// the page asks for the pictures it shows and receives each one on the window thread
// when it is ready. The thumbnails are cached on disk (the user's cache folder, keyed by
// the image's content), so a picture seen once comes back at once. Asking for the
// pictures of a new page after DropPending withdraws the requests of the old one.
//
//   ThumbnailWorker thumbs(cacheFolder);
//   thumbs.Request(photo.ThumbnailPath, [button](const ThumbnailResult& t) {   // window thread
//       if (t) button->SetNormalImage(...t->file...);
//   });
//   thumbs.DropPending();                       // the page changed
#include "thumbnail/ThumbnailQueue.h"

#include <QObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <unordered_map>

namespace quillmar::app {

class ThumbnailWorker : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void(const thumbnail::ThumbnailResult&)>;

    explicit ThumbnailWorker(std::filesystem::path cacheDir, QObject* parent = nullptr);
    ~ThumbnailWorker() override;  // stops after the thumbnail being made

    // Queues an image; `done` runs on this object's thread with the result (a failed
    // one for a broken or hostile image).
    void Request(const std::filesystem::path& image, Done done);
    // Withdraws the requests not answered yet.
    void DropPending();
    // Requests not answered yet.
    std::size_t Pending() const { return waiting_.size(); }
    const std::filesystem::path& cacheDir() const { return cacheDir_; }

private:
    void answer(const thumbnail::ThumbnailAnswer& a);

    std::filesystem::path cacheDir_;
    std::unordered_map<std::uint64_t, Done> waiting_;  // by request id (window thread only)
    std::uint64_t nextId_ = 0;
    std::unique_ptr<thumbnail::ThumbnailQueue> queue_;
};

}  // namespace quillmar::app
