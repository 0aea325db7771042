/*
 * Starts the desktop program: it removes stale decrypted files, loads the configuration, points
 * the skin library at its folder, builds the main window on the engine's analysis and runs the
 * event loop. Each failure before the loop is reported both on stderr and in a message box, and
 * the process then returns 1.
 */
#include "app/MainFrame.h"

#include "backup/DecryptedStore.h"
#include "platform/LangText.h"
#include "platform/Paths.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QScreen>

#include <cstdio>

namespace quillmar::app {

namespace {

bool ChineseInterface() { return QLocale::system().language() == QLocale::Chinese; }

void Warn(const QString& title, const QString& text) {
    std::fprintf(stderr, "%s: %s\n", title.toLocal8Bit().constData(), text.toLocal8Bit().constData());
    QMessageBox::warning(nullptr, title, text);
}

}  // namespace

int RunApplication(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quillmar"));
    // Decrypted files that a crashed run left behind are removed at the next start.
    quillmar::backup::clearStaleDecryptedStores();

    const ConfigStatus config = LoadConfiguration();
    if (!config.ok) {
        QString detail;
        // Every line of the configuration log is appended under the localized text, one per line.
        for (const std::string& line : config.log) detail += QStringLiteral("\n") + QString::fromStdString(line);
        const bool zh = ChineseInterface();
        Warn(QString::fromStdWString(ConfigFailureTitle(zh)), QString::fromStdWString(ConfigFailureText(zh)) + detail);
        return 1;
    }
    DuiLib::CPaintManagerUI::SetResourcePath(QString::fromStdString(quillmar::platform::skinDir().string()));

    CMainFrame frame(MakeEngineAnalysis());
    try {
        frame.Create(QString::fromStdWString(GetLangText(std::string_view("PRODUCTNAME"))));
    } catch (const DuiLib::SkinError& e) {
        // The title falls back to plain "Error" when the language text for it is empty.
        Warn(QString::fromStdWString(GetLangText(std::string_view("Error"))).isEmpty()
                 ? QStringLiteral("Error")
                 : QString::fromStdWString(GetLangText(std::string_view("Error"))),
             QStringLiteral("The window cannot be built from its skin:\n%1").arg(QString::fromUtf8(e.what())));
        return 1;
    }
    // Centered on the primary screen's free area; with no screen, the window keeps its default
    // place.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        frame.move(screen->availableGeometry().center() - frame.rect().center());
    frame.show();
    return app.exec();
}

}  // namespace quillmar::app
