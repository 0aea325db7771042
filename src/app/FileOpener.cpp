/*
 * Opens web links and copies of backup files for the results page. A link is handed to `open` only
 * for http, https or ftp. A file is copied on a jthread into a folder named after a hash of its
 * source path, then opened. OpenFile joins any earlier worker first, so only one copy runs at a
 * time. The worker posts its outcome back to this object's thread with a queued call, which joins
 * the worker, opens the copy and reports any reason through `failed`. The destructor also joins,
 * so a running copy finishes before the object goes.
 */
#include "app/FileOpener.h"

#include "export/FileCopy.h"

#include <QDesktopServices>
#include <QMetaObject>

#include <system_error>

namespace quillmar::app {

namespace fs = std::filesystem;

namespace {
// Hashes the source path's string, so every distinct path gets its own bucket folder name.
constexpr std::hash<std::string> kPathHash{};
}

FileOpener::FileOpener(fs::path folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {
    open = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

FileOpener::~FileOpener() { Wait(); }

void FileOpener::Wait() {
    if (worker_.joinable()) worker_.join();
}

bool FileOpener::OpenLink(const QString& text) {
    const QUrl url = QUrl::fromUserInput(text.trimmed());
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("ftp")))
        return false;
    return open && open(url);
}

fs::path FileOpener::CopyPath(const fs::path& source, const QString& name) const {
    // One folder per backup file: two files of the same name never meet.
    char bucket[17];
    // The hash is printed as zero-padded hex; the buffer holds 16 digits plus the terminator.
    std::snprintf(bucket, sizeof bucket, "%016zx", kPathHash(source.string()));
    return folder_ / bucket / fs::path(SafeFileName(name.toStdWString(), source.filename().wstring()));
}

void FileOpener::OpenFile(const fs::path& source, const QString& name, std::function<void(const QString&)> failed) {
    Wait();  // one copy at a time
    const fs::path target = CopyPath(source, name);
    worker_ = std::jthread([this, source, target, failed = std::move(failed)] {
        std::error_code ec;
        std::string error;
        const auto size = fs::file_size(source, ec);
        if (ec) {
            error = source.string() + ": " + ec.message();
        } else if (std::error_code tec; !(fs::exists(target, tec) && fs::file_size(target, tec) == size && !tec)) {
            fs::create_directories(target.parent_path(), ec);
            // A stale or partial copy is removed first so the exclusive copy can create the file
            // anew.
            fs::remove(target, ec);
            // Reports failure when the copy returned no path and gave no reason of its own.
            if (CopyFileExclusive(source, target.parent_path(), target.filename().wstring(), 0, error).empty() && error.empty())
                error = "copy failed";
        }
        const QString reason = QString::fromStdString(error);
        QMetaObject::invokeMethod(
            this,
            [this, target, reason, failed] {
                // Joins the finished worker here on the window thread, so busy() turns false and
                // the next OpenFile need not wait.
                Wait();
                QString why = reason;
                // Only a copy without error is opened. If the desktop refuses it, the refusal
                // becomes the reason.
                if (why.isEmpty() && !(open && open(QUrl::fromLocalFile(QString::fromStdString(target.string())))))
                    why = QStringLiteral("no program opens %1").arg(QString::fromStdString(target.string()));
                if (!why.isEmpty() && failed) failed(why);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace quillmar::app
