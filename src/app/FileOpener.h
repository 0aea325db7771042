#pragma once
// Opening what a record points at from the results page: a link, or a file of the
// backup. A backup file is never opened in place (the backup keeps it under a hashed
// name without extension, and nothing may write beside it): it is copied into the
// user's cache folder under the record's own file name, off the window thread, and the
// copy is opened. Tests replace `open` to see what would be opened.
//
//   FileOpener opener(cacheFolder / "open");
//   opener.OpenLink(QStringLiteral("https://example.com"));
//   opener.OpenFile(record.diskPath, record.fileName, [](const QString& error) { ... });
#include <QObject>
#include <QString>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <thread>

namespace quillmar::app {

class FileOpener : public QObject {
    Q_OBJECT
public:
    explicit FileOpener(std::filesystem::path folder, QObject* parent = nullptr);
    ~FileOpener() override;  // waits for a copy in progress

    // Hands a URL to the desktop (QDesktopServices by default); false when refused.
    std::function<bool(const QUrl&)> open;

    // Opens an http(s) or ftp link; anything else (a script, a local path) is refused.
    bool OpenLink(const QString& url);
    // Copies `source` as `name` (made a safe file name) into the folder and opens the
    // copy; a copy made before of the same file is reused. `failed` runs on this object's
    // thread with the reason when the file cannot be copied or opened.
    void OpenFile(const std::filesystem::path& source, const QString& name,
                  std::function<void(const QString& error)> failed = {});
    bool busy() const { return worker_.joinable(); }
    // Waits for the copy in progress (tests).
    void Wait();
    // Where the copy of `source` named `name` goes.
    std::filesystem::path CopyPath(const std::filesystem::path& source, const QString& name) const;

private:
    std::filesystem::path folder_;
    std::jthread worker_;
};

}  // namespace quillmar::app
