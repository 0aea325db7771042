// The main window driven by clicks: source tabs, backup list, folder choice, category
// buttons, the progress page and the results; the language switch and the quit
// question. Every page is saved as a screenshot under <build>/screenshots/.
#include "app/MainFrame.h"

#include "platform/LangText.h"
#include "platform/Paths.h"
#include "platform/UserSettings.h"
#include "demo/BackupBuilder.h"
#include "demo/DemoBackup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <random>

namespace fs = std::filesystem;
using namespace DuiLib;
using quillmar::app::CMainFrame;

namespace {

QString Lang(const char* key) { return QString::fromStdWString(GetLangText(std::string_view(key))); }

// `settle` lets queued events run first; the progress page is shot without it, since
// a quick run's page message would already replace the page.
void SaveShot(QWidget* w, const QString& name, bool settle = true) {
    if (settle) QCoreApplication::processEvents();
    const QString dir = QStringLiteral(QUILLMAR_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    w->grab().save(dir + "/" + name + ".png");
}

// Answers the next message window: records its text, saves a screenshot and presses
// the named button.
class ModalAnswer {
public:
    explicit ModalAnswer(QString button, QString shot = {}) : button_(std::move(button)), shot_(std::move(shot)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* wnd = qobject_cast<CMessageWnd*>(QApplication::activeModalWidget());
            if (!wnd) return;
            timer_.stop();
            text = wnd->GetMessageText();
            title = wnd->windowTitle();
            ++shown;
            if (!shot_.isEmpty()) SaveShot(wnd, shot_);
            QTest::mouseClick(wnd->Manager().FindControl(button_), Qt::LeftButton);
        });
        timer_.start();
    }
    QString text, title;
    int shown = 0;

private:
    QString button_, shot_;
    QTimer timer_;
};

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path = fs::temp_directory_path() / ("quillmar-frame-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Counts the posted messages of each kind reaching the window.
class MessageSpy : public QObject {
public:
    std::vector<std::pair<unsigned, qintptr>> seen;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == CMessageEvent::eventType()) {
            auto* m = static_cast<CMessageEvent*>(e);
            seen.emplace_back(m->msg, m->lParam);
        }
        return false;
    }
};

class MainFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_app";
        static char* argv[] = {name, nullptr};
        if (!qApp) new QApplication(argc, argv);
    }

    void SetUp() override {
        setenv("QUILLMAR_RESOURCE_DIR", QUILLMAR_SOURCE_DIR, 1);
        setenv("QUILLMAR_HOME", (tmp.path / "home").c_str(), 1);
        setenv("HOME", tmp.path.c_str(), 1);
        setenv("XDG_DATA_HOME", (tmp.path / "xdgdata").c_str(), 1);
        ResetAppConfiguration(ConfigSources::defaults());
        ASSERT_TRUE(LoadConfiguration().ok);
        CPaintManagerUI::SetResourcePath(QString::fromStdString(quillmar::platform::skinDir().string()));
        CDialogBuilder::ClearCache();

        // One listed backup in the iTunes folder, and the demo backup somewhere else.
        itunes = tmp.path / "xdgdata" / "Apple Computer" / "MobileSync" / "Backup";
        quillmar::demo::BackupBuilder(itunes / "00008030-listed")
            .setInfo("Anna's iPhone", "iPhone10,3", "14.3", 1600000000)
            .addFile("HomeDomain", "Library/Notes/a.txt", std::string_view(std::string(3000, 'n')))
            .write();
        quillmar::demo::BackupBuilder(itunes / "no-info").omitInfo().write();
        demo = quillmar::demo::writeDemoBackup(tmp.path / "picked" / "demo");
        SetBackupPath(tmp.path / "mybackups");

        frame = std::make_unique<CMainFrame>(quillmar::app::MakeEngineAnalysis());
        frame->pickFolder = [this](const QString&, const QString&, const QString&) { return pickAnswer; };
        frame->openFolder = [this](const QString& f) { opened = f; };
        frame->Create(Lang("PRODUCTNAME"));
        frame->show();
        frame->installEventFilter(&spy);
        QCoreApplication::processEvents();
    }

    void TearDown() override {
        frame.reset();
        QCoreApplication::processEvents();
    }

    CControlUI* Ctl(const char* name) { return frame->FindControl(QString::fromLatin1(name)); }
    void Click(const char* name) {
        CControlUI* c = Ctl(name);
        ASSERT_NE(c, nullptr) << name;
        ASSERT_FALSE(c->isHidden()) << name;
        QTest::mouseClick(c, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    bool Shown(const char* name) {
        CControlUI* c = Ctl(name);
        return c && c->isVisible();
    }
    void PickFolderTab(const fs::path& answer) {
        pickAnswer = QString::fromStdString(answer.string());
        Click("opt_recovery_for_pc_data");
    }

    TempDir tmp;
    fs::path itunes, demo;
    QString pickAnswer, opened;
    MessageSpy spy;
    std::unique_ptr<CMainFrame> frame;
};

TEST_F(MainFrameTest, OpensOnTheDeviceTabWithTextsAndFolders) {
    EXPECT_EQ(frame->CurrentPage(), -1);
    EXPECT_TRUE(Shown("l_list"));
    EXPECT_FALSE(Shown("extapps"));
    EXPECT_EQ(frame->Find<CTabLayoutUI>("tl_main")->GetCurSel(), 0);
    EXPECT_EQ(frame->Find<CTabLayoutUI>("connect")->GetCurSel(), 0) << "waiting for a device";
    EXPECT_EQ(Ctl("title")->GetText(), Lang("PRODUCTNAME"));
    EXPECT_EQ(Ctl("usb_msg")->GetText(), Lang("UsbMsg"));
    EXPECT_FALSE(Ctl("btn_type5")->GetText().isEmpty());
    EXPECT_EQ(Ctl("btn_type5")->GetText(), Lang("ShortMessage"));
    EXPECT_TRUE(fs::is_directory(quillmar::platform::imageCacheDir()));
    EXPECT_EQ(frame->BackupFolder(), tmp.path / "mybackups");
    EXPECT_TRUE(fs::is_directory(tmp.path / "mybackups"));
    SaveShot(frame.get(), "source_device");
}

TEST_F(MainFrameTest, BackupListShowsTheFixtureBackup) {
    Click("opt_recovery_from_itunes");
    EXPECT_EQ(frame->Find<CTabLayoutUI>("tl_main")->GetCurSel(), 1);
    auto* list = frame->Find<CListUI>("itunes_list");
    ASSERT_EQ(list->GetCount(), 1) << "the folder without Info.plist is left out";
    CControlUI* row = list->GetItemAt(0);
    EXPECT_EQ(row->FindSubControl("item_device_name")->GetText(), "Anna's iPhone");
    EXPECT_TRUE(row->FindSubControl("item_backup_datetime")->GetText().startsWith("2020-09-1"));
    EXPECT_EQ(row->FindSubControl("item_system_version")->GetText(), "14.3");
    EXPECT_EQ(row->FindSubControl("item_device_model")->GetText(), "iPhone X");
    QTRY_VERIFY(row->FindSubControl("item_file_size")->GetText().endsWith(" K"));
    QTRY_COMPARE(frame->MeasuringCount(), 0);

    // Without a selected row nothing happens; with one, it becomes the source.
    Click("btn_recovery_now");
    EXPECT_EQ(frame->CurrentPage(), -1);
    EXPECT_TRUE(frame->SourcePath().empty());
    QTest::mouseClick(row, Qt::LeftButton);
    SaveShot(frame.get(), "source_itunes");
    Click("btn_recovery_now");
    EXPECT_EQ(frame->CurrentPage(), CMainFrame::kCategoryPage);
    EXPECT_EQ(fs::path(frame->SourcePath()), itunes / "00008030-listed");
    EXPECT_EQ(frame->DeviceName(), "Anna's iPhone");

    // The list is filled once per run.
    Click("btn_back");
    Click("opt_recovery_for_pc_data");
    Click("opt_recovery_from_itunes");
    EXPECT_EQ(list->GetCount(), 1);
}

TEST_F(MainFrameTest, MessagesOfAPickedFolderReachTheResultsPage) {
    PickFolderTab(tmp.path / "picked");  // the backup lies one level down
    SaveShot(frame.get(), "source_folder");
    Click("btn_choose_folder");
    ASSERT_EQ(frame->CurrentPage(), CMainFrame::kCategoryPage);
    EXPECT_EQ(fs::path(frame->SourcePath()), demo);
    EXPECT_TRUE(frame->DeviceName().isEmpty());
    EXPECT_FALSE(Shown("l_list"));
    SaveShot(frame.get(), "categories");

    // No event processing here: the run may be quick enough to finish in one pass.
    QTest::mouseClick(Ctl("btn_type5"), Qt::LeftButton);
    EXPECT_EQ(frame->Category(), 5);
    EXPECT_EQ(frame->CurrentPage(), CMainFrame::kProgressPage);
    EXPECT_TRUE(Shown("recoverying"));
    EXPECT_EQ(Ctl("Lab_type")->GetText(), Lang("ShortMessage"));
    EXPECT_EQ(Ctl("text_msg_content1")->GetText(), Lang("ScanCompleted"));
    EXPECT_EQ(Ctl("text_msg_content2")->GetText(), Lang("UnderAnalysis1"));
    EXPECT_EQ(Ctl("btn_img")->GetBkImage(), "cat5.png");
    EXPECT_EQ(Ctl("bg-bum2")->GetBkImage(), "bg-bum-active.png");
    SaveShot(frame.get(), "progress", false);

    QTRY_COMPARE_WITH_TIMEOUT(frame->CurrentPage(), int(CMainFrame::kResultsPage), 20000);
    // The progress page moved before the results came.
    const bool progressed = std::any_of(spy.seen.begin(), spy.seen.end(), [](const auto& m) {
        return m.first == WM_ANALYSIS_PROGRESS && m.second > 0;
    });
    EXPECT_TRUE(progressed);
    EXPECT_TRUE(Shown("ChatHistory"));
    EXPECT_TRUE(Shown("selectbar"));
    auto* list = frame->Find<CListUI>("recordlist");
    ASSERT_GT(list->GetCount(), 1);
    // Conversations with deleted messages come first and are drawn in the deleted colour.
    int firstLive = -1;
    for (int i = 0; i < list->GetCount(); ++i) {
        auto* row = dynamic_cast<CListLabelElementUI*>(list->GetItemAt(i));
        ASSERT_NE(row, nullptr);
        if (!row->IsDeleted() && firstLive < 0) firstLive = i;
        if (row->IsDeleted()) EXPECT_LT(firstLive, 0) << "deleted row " << i << " after a live one";
    }
    EXPECT_GT(firstLive, 0) << "the demo phone has conversations with deleted messages";
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_FALSE(frame->Find<CRichEditUI>("recorddetail")->GetText().isEmpty());
    SaveShot(frame.get(), "results");

    Click("btn_return");
    EXPECT_EQ(frame->CurrentPage(), CMainFrame::kCategoryPage);
    EXPECT_FALSE(Shown("selectbar"));
}

TEST_F(MainFrameTest, SafariStartsAtOnceFromTheFolderTab) {
    PickFolderTab(demo);
    Click("btn_choose_folder");
    QTest::mouseClick(Ctl("btn_type7"), Qt::LeftButton);
    EXPECT_EQ(frame->Category(), 7);
    EXPECT_EQ(frame->CurrentPage(), CMainFrame::kProgressPage);
    QTRY_VERIFY_WITH_TIMEOUT(frame->CurrentPage() == CMainFrame::kResultsPage ||
                                 frame->CurrentPage() == CMainFrame::kEmptyPage, 20000);
    if (frame->CurrentPage() == CMainFrame::kEmptyPage) {
        EXPECT_TRUE(Shown("EmptyData"));
        EXPECT_EQ(Ctl("lab_empty")->GetText(), Lang("EmptyData"));
        EXPECT_EQ(Ctl("lab_empty_type")->GetText(), Lang("Safari"));
        SaveShot(frame.get(), "empty");
        Click("btn_return");
        EXPECT_EQ(frame->CurrentPage(), CMainFrame::kCategoryPage);
    }
}

TEST_F(MainFrameTest, ARefusedFolderShowsFolderErrorAndChangesNothing) {
    PickFolderTab(demo);
    Click("btn_choose_folder");
    Click("btn_back");
    ASSERT_EQ(frame->CurrentPage(), -1);
    const std::string before = frame->SourcePath();

    fs::create_directories(tmp.path / "nothing" / "a" / "b");
    std::ofstream(tmp.path / "nothing" / "a" / "b" / "Manifest.db") << "too deep";
    pickAnswer = QString::fromStdString((tmp.path / "nothing").string());
    ModalAnswer answer("btn_1", "folder_error");
    Click("btn_choose_folder");
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(answer.text, Lang("FolderError"));
    EXPECT_EQ(frame->CurrentPage(), -1);
    EXPECT_EQ(frame->SourcePath(), before);

    pickAnswer.clear();  // a cancelled choice does nothing at all
    Click("btn_choose_folder");
    EXPECT_EQ(frame->CurrentPage(), -1);
}

TEST_F(MainFrameTest, LanguageSwitchIsRefusedDuringProgressAndIgnoredForTheCurrentOne) {
    ASSERT_EQ(frame->LanguageIndex(), 0);
    const QString chinese = Ctl("btn_type5")->GetText();
    {
        ModalAnswer none("btn_1");
        frame->SwitchLanguage(0);
        QTest::qWait(50);
        EXPECT_EQ(none.shown, 0) << "the current language: nothing happens";
    }
    EXPECT_FALSE(fs::exists(quillmar::platform::baseSettingsFile()));

    frame->ShowPage(CMainFrame::kProgressPage);
    {
        ModalAnswer refused("btn_1", "language_refused");
        frame->SwitchLanguage(1);
        EXPECT_EQ(refused.text, Lang("CantSetLanUnderAnaly"));
    }
    EXPECT_EQ(frame->LanguageIndex(), 0);
    EXPECT_EQ(Ctl("btn_type5")->GetText(), chinese);

    frame->ShowPage(CMainFrame::kCategoryPage);
    frame->MainMenu()->Trigger("Language_english");
    EXPECT_EQ(frame->LanguageIndex(), 1);
    EXPECT_EQ(Ctl("btn_type5")->GetText(), "Messages");
    EXPECT_EQ(frame->MainMenu()->Entry("Exit")->text(), Lang("SysMenuLabel9"));
    EXPECT_FALSE(frame->MainMenu()->Entry("Language_english")->icon().isNull());
    EXPECT_TRUE(frame->MainMenu()->Entry("Language_chinese")->icon().isNull());
    SaveShot(frame.get(), "categories_english");
    std::ifstream base(quillmar::platform::baseSettingsFile());
    const std::string text((std::istreambuf_iterator<char>(base)), {});
    EXPECT_NE(text.find("EN"), std::string::npos);
}

TEST_F(MainFrameTest, CancellingTheQuitQuestionKeepsTheState) {
    PickFolderTab(demo);
    Click("btn_choose_folder");
    {
        ModalAnswer cancel("btn_2", "quit_question");
        Click("btn_close");
        EXPECT_EQ(cancel.shown, 1);
        EXPECT_TRUE(cancel.text.contains(Lang("SureWantQuit")));
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_FALSE(frame->QuitConfirmed());
    EXPECT_EQ(frame->CurrentPage(), CMainFrame::kCategoryPage);
    EXPECT_EQ(fs::path(frame->SourcePath()), demo);

    ModalAnswer quit("btn_1");
    frame->MainMenu()->Trigger("Exit");
    EXPECT_TRUE(frame->QuitConfirmed());
    QTRY_VERIFY(!frame->isVisible());
}

TEST_F(MainFrameTest, StoppingOnTheProgressPageAsksFirst) {
    PickFolderTab(demo);
    Click("btn_choose_folder");
    frame->ShowPage(CMainFrame::kProgressPage);
    {
        ModalAnswer keepGoing("btn_2", "stop_question");
        Click("btn_prev");
        EXPECT_EQ(keepGoing.text, Lang("SureWantStop"));
    }
    EXPECT_EQ(frame->CurrentPage(), CMainFrame::kProgressPage);
    ModalAnswer stop("btn_1");
    Click("btn_prev");
    EXPECT_EQ(frame->CurrentPage(), CMainFrame::kCategoryPage);
}

TEST_F(MainFrameTest, BackupFolderMenuCommands) {
    fs::remove_all(itunes);
    ModalAnswer missing("btn_1");
    frame->TitleMenu()->Trigger("BakDir");
    EXPECT_EQ(missing.text, Lang("PathNotExist"));
    EXPECT_TRUE(opened.isEmpty());

    fs::create_directories(itunes);
    frame->MainMenu()->Trigger("BakDir");
    EXPECT_EQ(opened.toStdString(), itunes.string());

    pickAnswer = QString::fromStdString((tmp.path / "elsewhere").string());
    frame->MainMenu()->Trigger("ChangeBackupDir");
    EXPECT_EQ(frame->BackupFolder(), tmp.path / "elsewhere");
    EXPECT_EQ(GetBackupPath(), tmp.path / "elsewhere");
}

TEST_F(MainFrameTest, AReplacedBackupFolderIsNoticedOnceAfterOpening) {
    std::ofstream(tmp.path / "afile") << "x";
    SetBackupPath(tmp.path / "afile" / "sub");  // cannot be created
    CMainFrame second(quillmar::app::MakeEngineAnalysis());
    second.pickFolder = frame->pickFolder;
    second.Create("second");
    EXPECT_TRUE(second.HasTimer(CMainFrame::kTimerBackupPathChanged));
    EXPECT_NE(second.BackupFolder(), tmp.path / "afile" / "sub");
    ModalAnswer notice("btn_1", "backup_folder_changed");
    QTRY_COMPARE_WITH_TIMEOUT(notice.shown, 1, 3000);
    EXPECT_TRUE(notice.text.contains(QString::fromStdString((tmp.path / "afile" / "sub").string())));
    EXPECT_TRUE(notice.text.contains(QString::fromStdString(second.BackupFolder().string())));
    EXPECT_FALSE(second.HasTimer(CMainFrame::kTimerBackupPathChanged)) << "timers fire once";
}

TEST_F(MainFrameTest, RightButtonOnTheCaptionOpensTheTitleMenu) {
    QTest::mouseClick(frame.get(), Qt::RightButton, {}, QPoint(400, 20));
    QTRY_VERIFY(frame->TitleMenu()->isVisible());
    EXPECT_EQ(frame->TitleMenu()->Entry("BakDir")->text(), Lang("TitleMenuLabel3"));
    frame->TitleMenu()->hide();
    QTest::mouseClick(frame.get(), Qt::RightButton, {}, QPoint(400, 300));
    QTest::qWait(20);
    EXPECT_FALSE(frame->TitleMenu()->isVisible()) << "only the caption area";
}

TEST_F(MainFrameTest, ASkinErrorNamesTheFileAndLine) {
    TempDir skin;
    std::ofstream(skin.path / "FrameWnd.xml") << "<Window>\n<VerticalLayout>\n<Buton name=\"x\"/>\n</VerticalLayout>\n</Window>\n";
    CPaintManagerUI::SetResourcePath(QString::fromStdString(skin.path.string()));
    CMainFrame broken(quillmar::app::MakeEngineAnalysis());
    try {
        broken.Create("x");
        ADD_FAILURE() << "no error";
    } catch (const SkinError& e) {
        EXPECT_NE(std::string(e.what()).find((skin.path / "FrameWnd.xml").string() + ":3:"), std::string::npos) << e.what();
    }
}

}  // namespace
