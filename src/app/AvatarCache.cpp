/*
 * Resolves head-image texts to web addresses and shows the matching picture on a button. The
 * picture comes from a cache file named by the address's MD5, or else from an asynchronous
 * download. Show() marks an address as running before its request starts and clears the mark when
 * the reply finishes. As a result, each address is fetched at most once at a time, and the running
 * count enforces the cap.
 */
#include "app/AvatarCache.h"

#include "duilib/UIlib.h"
#include "platform/Paths.h"

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>

namespace quillmar::app {

namespace {
constexpr char kEndOfAddress = '\x1A';
}  // namespace

AvatarCache::AvatarCache(std::filesystem::path folder, QObject* parent)
    : QObject(parent), folder_(std::move(folder)), network_(new QNetworkAccessManager(this)) {}

AvatarCache::~AvatarCache() = default;

QString AvatarCache::AddressOf(const QString& headText) {
    qsizetype from = headText.indexOf(QLatin1String("http://"));
    const qsizetype secure = headText.indexOf(QLatin1String("https://"));
    if (from < 0 || (secure >= 0 && secure < from)) from = secure;
    if (from < 0) return {};
    qsizetype end = headText.indexOf(QLatin1Char(kEndOfAddress), from);
    if (end < 0) end = headText.size();
    return headText.mid(from, end - from).trimmed();
}

std::filesystem::path AvatarCache::FileOf(const QString& address) const {
    const QByteArray md5 = QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Md5).toHex();
    return folder_ / (md5.toStdString() + ".jpg");
}

void AvatarCache::SetPicture(DuiLib::CControlUI* target, const std::filesystem::path& file, int size) {
    auto* button = qobject_cast<DuiLib::CButtonUI*>(target);
    // Controls other than buttons are left unchanged.
    if (!button) return;
    button->SetNormalImage(QStringLiteral("file='%1' dest='0,0,%2,%2'").arg(QString::fromStdString(file.string())).arg(size));
    button->SetVisible(true);
}

void AvatarCache::Show(DuiLib::CControlUI* target, const QString& address, int size) {
    if (!target || address.isEmpty()) return;
    const std::filesystem::path file = FileOf(address);
    std::error_code ec;
    if (std::filesystem::is_regular_file(file, ec)) {
        SetPicture(target, file, size);
        return;
    }
    // A fetch already running for the address, or the cap being reached, drops the request; a
    // later Show tries again.
    if (running_.count(address) || Running() >= kMaxFetches) return;
    running_.insert(address);
    QNetworkRequest request{QUrl(address)};
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    // A body larger than any picture is not read to its end.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kMaxPictureBytes) reply->abort();
    });
    QPointer<DuiLib::CControlUI> row(target);
    connect(reply, &QNetworkReply::finished, this, [this, reply, row, address, file, size] {
        reply->deleteLater();
        running_.erase(address);
        // Reads one byte past the limit so that an oversized body is detected rather than silently
        // cut.
        const QByteArray bytes = reply->error() == QNetworkReply::NoError ? reply->read(kMaxPictureBytes + 1) : QByteArray();
        // Only a picture of sane size is kept: the address comes from the phone.
        if (bytes.isEmpty() || bytes.size() > kMaxPictureBytes || QImage::fromData(bytes).isNull()) return;
        if (!quillmar::platform::ensureDir(folder_)) return;
        // QSaveFile writes beside the target and renames on commit, so a failed write leaves no
        // partial file in the cache.
        QSaveFile out(QString::fromStdString(file.string()));
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) return;
        // The QPointer is null if the control was destroyed during the download.
        if (row) SetPicture(row, file, size);
    });
}

}  // namespace quillmar::app
