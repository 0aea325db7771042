// Encrypted backups in the desktop program: the lock on the listed row and the password
// window (wrong password told and asked again, "show password", the keys kept for the
// run). Screenshots go to <build>/screenshots/.
#include "support/QtTestApp.h"
#include "app/MainFrame.h"
#include "app/PasswordWnd.h"

#include "backup/BackupUnlock.h"
#include "platform/LangText.h"
#include "platform/Paths.h"
#include "platform/UserSettings.h"
#include "demo/BackupBuilder.h"
#include "demo/BackupEncryptor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <random>

namespace fs = std::filesystem;
using namespace DuiLib;

namespace {

// Returns the localized text for the key as a QString, so expectations match what the windows
// display whatever language is loaded.
QString Lang(const char* key) { return QString::fromStdWString(GetLangText(std::string_view(key))); }

// Processes pending events first so the grab shows the latest state, then saves <name>.png under
// the build's screenshots folder, creating the folder when it is missing.
void SaveShot(QWidget* w, const QString& name) {
    QCoreApplication::processEvents();
    const QString dir = QStringLiteral(QUILLMAR_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    w->grab().save(dir + "/" + name + ".png");
}

// Each test gets a fresh temporary tree holding a fake home and data folder with two built
// backups: one encrypted with the password "open sesame" and one plain.
class PasswordWndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { quillmar::testsupport::ensureQtApplication(); }
    void SetUp() override {
        std::random_device rd;
        tmp = fs::temp_directory_path() / ("quillmar-password-" + std::to_string(rd()));
        fs::create_directories(tmp);
        // Resources come from the source tree, and every home and data folder lies in the
        // temporary tree. All of these are set before the configuration is reset and loaded below.
        setenv("QUILLMAR_RESOURCE_DIR", QUILLMAR_SOURCE_DIR, 1);
        setenv("QUILLMAR_HOME", (tmp / "home").c_str(), 1);
        setenv("HOME", tmp.c_str(), 1);
        setenv("XDG_DATA_HOME", (tmp / "xdgdata").c_str(), 1);
        ResetAppConfiguration(ConfigSources::defaults());
        ASSERT_TRUE(LoadConfiguration().ok);
        CPaintManagerUI::SetResourcePath(QString::fromStdString(quillmar::platform::skinDir().string()));
        CDialogBuilder::ClearCache();
        // Forgetting keys here and in TearDown stops a password given in one test from letting a
        // later test through without the window.
        quillmar::backup::forgetBackupKeys();
        itunes = tmp / "xdgdata" / "Apple Computer" / "MobileSync" / "Backup";
        quillmar::demo::BackupEncryption enc;
        enc.password = "open sesame";
        // Its device name, "Locked iPhone", is how the listing test tells this row from the plain
        // one.
        quillmar::demo::BackupBuilder(itunes / "encrypted")
            .setInfo("Locked iPhone", "iPhone10,3", "14.3", 1600000000)
            .encrypt(enc)
            .addFile("HomeDomain", "Library/Notes/a.txt", std::string_view("note"))
            .write();
        quillmar::demo::BackupBuilder(itunes / "plain")
            .setInfo("Open iPhone", "iPhone10,3", "14.3", 1600000000)
            .addFile("HomeDomain", "Library/Notes/a.txt", std::string_view("note"))
            .write();
        SetBackupPath(tmp / "mybackups");
    }
    void TearDown() override {
        quillmar::backup::forgetBackupKeys();
        std::error_code ec;
        // The error_code overload reports a failed removal in ec rather than throwing during
        // teardown.
        fs::remove_all(tmp, ec);
    }
    fs::path tmp, itunes;
};

// Types into the open password window and presses "unlock".
void TypeAndUnlock(CPasswordWnd* wnd, const QString& password) {
    // The text is set straight into the edit rather than typed key by key; btn_1 is the unlock
    // button.
    auto* edit = wnd->Manager().Find<CEditUI>(QStringLiteral("edit_password"));
    edit->SetText(password);
    QTest::mouseClick(wnd->Manager().FindControl(QStringLiteral("btn_1")), Qt::LeftButton);
}

}  // namespace

TEST_F(PasswordWndTest, EncryptedRowCarriesALock) {
    quillmar::app::CMainFrame frame(quillmar::app::MakeEngineAnalysis());
    frame.Create(Lang("PRODUCTNAME"));
    frame.show();
    QCoreApplication::processEvents();
    QTest::mouseClick(frame.FindControl(QStringLiteral("opt_recovery_from_itunes")), Qt::LeftButton);
    QCoreApplication::processEvents();
    auto* list = frame.Manager().Find<CListUI>(QStringLiteral("itunes_list"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetCount(), 2);
    // No row order is assumed: the device name decides whether a row must carry the lock, and an
    // empty background image means no lock.
    for (int i = 0; i < 2; ++i) {
        CControlUI* row = list->GetItemAt(i);
        const bool locked = row->FindSubControl(QStringLiteral("item_device_name"))->GetText() == "Locked iPhone";
        EXPECT_EQ(row->FindSubControl(QStringLiteral("item_lock"))->GetBkImage().isEmpty(), !locked) << i;
    }
    SaveShot(&frame, QStringLiteral("backup_list_encrypted"));
}

// Unlock opens a modal window and blocks until it closes, so a 20 ms timer answers it from inside
// its event loop. step records progress, and a tick does nothing while no password window is the
// active modal widget.
TEST_F(PasswordWndTest, WrongPasswordIsToldThenTheRightOneUnlocks) {
    const fs::path folder = itunes / "encrypted";
    int step = 0;
    QString afterWrong;
    bool echoShown = false;
    QTimer driver;
    driver.setInterval(20);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* wnd = qobject_cast<CPasswordWnd*>(QApplication::activeModalWidget());
        if (!wnd) return;
        auto* text = wnd->Manager().FindControl(QStringLiteral("text"));
        auto* unlock = wnd->Manager().FindControl(QStringLiteral("btn_1"));
        // First sight: take a screenshot, tick "show password", note whether the echo mode turned
        // Normal, then submit a wrong guess.
        if (step == 0) {
            SaveShot(wnd, QStringLiteral("password_window"));
            auto* show = wnd->Manager().Find<CCheckBoxUI>(QStringLiteral("chk_show_password"));
            show->SetCheck(true);
            echoShown = wnd->Manager().Find<CEditUI>(QStringLiteral("edit_password"))->editor()->echoMode() ==
                        QLineEdit::Normal;
            TypeAndUnlock(wnd, QStringLiteral("guess"));
            step = 1;
        } else if (step == 1 && unlock->IsEnabled() && text->GetText() == Lang("WrongBackupPassword")) {
            afterWrong = text->GetText();
            SaveShot(wnd, QStringLiteral("password_window_wrong"));
            TypeAndUnlock(wnd, QStringLiteral("open sesame"));
            step = 2;
        }
    });
    driver.start();
    EXPECT_TRUE(CPasswordWnd::Unlock(nullptr, folder));
    driver.stop();
    EXPECT_TRUE(echoShown) << "the toggle shows the password";
    EXPECT_EQ(afterWrong, Lang("WrongBackupPassword"));
    EXPECT_NE(quillmar::backup::rememberedBackupKeys(folder), nullptr) << "kept for the run";
    // With the driver stopped, nothing could answer a second window, so a true here shows the
    // remembered keys are enough.
    EXPECT_TRUE(CPasswordWnd::Unlock(nullptr, folder)) << "asked once per backup";
}

TEST_F(PasswordWndTest, CancellingLeavesTheBackupLocked) {
    // Clicks btn_2, the cancel button, if the window is up; Unlock must then report false and keep
    // no keys.
    QTimer::singleShot(50, [] {
        if (auto* wnd = qobject_cast<CPasswordWnd*>(QApplication::activeModalWidget()))
            QTest::mouseClick(wnd->Manager().FindControl(QStringLiteral("btn_2")), Qt::LeftButton);
    });
    EXPECT_FALSE(CPasswordWnd::Unlock(nullptr, itunes / "encrypted"));
    EXPECT_EQ(quillmar::backup::rememberedBackupKeys(itunes / "encrypted"), nullptr);
    EXPECT_TRUE(CPasswordWnd::Unlock(nullptr, itunes / "plain")) << "a plain backup needs no password";
}

// The device backup says the phone's backups are password-protected: with the device's
// encrypted backup at hand the user goes on with its password to the categories; without
// it only the help page is offered.
TEST_F(PasswordWndTest, PasswordProtectedDeviceBackupGoesOnWithThePassword) {
    quillmar::app::CMainFrame frame(quillmar::app::MakeEngineAnalysis());
    frame.Create(Lang("PRODUCTNAME"));
    frame.show();
    QStringList opened;
    // Links land in opened instead of a browser, so the test sees which help page was asked for.
    frame.openLink = [&](const QString& url) { opened << url; };
    QCoreApplication::processEvents();

    // No backup folder known yet: the message with help and close only.
    QString shownText;
    QTimer::singleShot(50, [&] {
        auto* wnd = qobject_cast<CMessageWnd*>(QApplication::activeModalWidget());
        ASSERT_NE(wnd, nullptr);
        shownText = wnd->GetMessageText();
        EXPECT_EQ(wnd->Manager().FindControl(QStringLiteral("btn_1"))->GetText(), Lang("Help"));
        QTest::mouseClick(wnd->Manager().FindControl(QStringLiteral("btn_1")), Qt::LeftButton);
    });
    // post queues the status, so the message appears only while qWait spins the event loop. That
    // gives the 50 ms single shot its chance to answer it.
    frame.post(WM_BACKUP_STATUS, quillmar::app::CMainFrame::kBackupPasswordProtected, 0);
    QTest::qWait(200);
    EXPECT_EQ(shownText.trimmed(), Lang("ClearItunesPass"));
    EXPECT_EQ(opened, QStringList{QString::fromLatin1(quillmar::app::CMainFrame::kEncryptedBackupHelpUrl)});
    EXPECT_EQ(frame.CurrentPage(), -1) << "back on the source page";
    EXPECT_TRUE(frame.SourcePath().empty());

    // The device's backup is there, encrypted: the password opens it.
    const fs::path folder = itunes / "encrypted";
    // With the device's backup known, the same status offers EnterBackupPassword on btn_1, which
    // leads to the password window.
    frame.SetDeviceBackupFolder(folder);
    int step = 0;
    QTimer driver;
    driver.setInterval(20);
    // Step 0 answers the message window and step 1 the password window that follows. The step
    // checks keep each window answered once while the timer keeps firing.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* msg = qobject_cast<CMessageWnd*>(modal); msg && step == 0) {
            SaveShot(msg, QStringLiteral("device_backup_password_protected"));
            EXPECT_EQ(msg->Manager().FindControl(QStringLiteral("btn_1"))->GetText(), Lang("EnterBackupPassword"));
            QTest::mouseClick(msg->Manager().FindControl(QStringLiteral("btn_1")), Qt::LeftButton);
            step = 1;
        } else if (auto* wnd = qobject_cast<CPasswordWnd*>(modal); wnd && step == 1) {
            TypeAndUnlock(wnd, QStringLiteral("open sesame"));
            step = 2;
        }
    });
    driver.start();
    frame.post(WM_BACKUP_STATUS, quillmar::app::CMainFrame::kBackupPasswordProtected, 0);
    // Waits at most 500 × 20 ms = 10 s, ending as soon as accepting the password has set a source
    // path.
    for (int i = 0; i < 500 && frame.SourcePath().empty(); ++i) QTest::qWait(20);
    driver.stop();
    EXPECT_EQ(fs::path(frame.SourcePath()), folder);
    EXPECT_EQ(frame.CurrentPage(), quillmar::app::CMainFrame::kCategoryPage);
    EXPECT_NE(quillmar::backup::rememberedBackupKeys(folder), nullptr);
    EXPECT_EQ(opened.size(), 1) << "no help page this time";
}
