#pragma once
// Pictures of people and rooms that the phone keeps only as web addresses (WeChat's head
// images). Each is fetched once, off the window thread, into the image cache folder
// (named by the MD5 of its address), and shown on the row's picture control when it
// arrives; a row removed meanwhile is left alone. At most kMaxFetches run at once: a
// row asked for beyond that keeps its default picture until it is shown again.
//
//   AvatarCache avatars(imageCacheDir() / "avatars");
//   avatars.Show(row->FindSubControl("headimage"), url, 36);   // on the window thread
#include <QObject>
#include <QPointer>
#include <QString>

#include <filesystem>
#include <set>

class QNetworkAccessManager;

namespace DuiLib {
class CControlUI;
}

namespace quillmar::app {

class AvatarCache : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxFetches = 50;
    static constexpr qint64 kMaxPictureBytes = 2 * 1024 * 1024;

    explicit AvatarCache(std::filesystem::path folder, QObject* parent = nullptr);
    ~AvatarCache() override;

    // The address a head-image text holds: from its "http://" or "https://" up to the
    // first control byte 0x1A (or its end); empty when it holds none.
    static QString AddressOf(const QString& headText);
    // The cache file of an address.
    std::filesystem::path FileOf(const QString& address) const;
    // Shows the picture of `address` on `target` (a `size` x `size` picture), fetching it
    // first when it is not in the cache. Nothing happens for an empty address.
    void Show(DuiLib::CControlUI* target, const QString& address, int size);
    int Running() const { return static_cast<int>(running_.size()); }

private:
    static void SetPicture(DuiLib::CControlUI* target, const std::filesystem::path& file, int size);

    std::filesystem::path folder_;
    QNetworkAccessManager* network_;
    std::set<QString> running_;
};

}  // namespace quillmar::app
