// The main window driven by clicks: source tabs, backup list, folder choice, category
// buttons, the progress page and the results; the language switch and the quit
// question. Every page is saved as a screenshot under <build>/screenshots/.
#include "support/QtTestApp.h"
#include "app/MainFrame.h"

#include "platform/LangText.h"
#include "platform/Paths.h"
#include "platform/UserSettings.h"
#include "demo/BackupBuilder.h"
#include "demo/DemoBackup.h"
#include "records/ContactRecords.h"
#include "records/MessageRecords.h"
#include "records/SafariRecords.h"
#include "records/WxRecords.h"
#include "records/MediaRecords.h"
#include "app/RecordRows.h"
#include "app/ResultsPanels.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QProgressDialog>
#include <QDir>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <random>
#include <set>

namespace fs = std::filesystem;
using namespace DuiLib;
using quillmar::app::CMainFrame;

namespace {

// Looks up a language text by key and turns the wide string into a QString, so expectations follow
// the active language instead of fixed words.
QString Lang(const char* key) { return QString::fromStdWString(GetLangText(std::string_view(key))); }

// The counter's text: "SelectedNumber" with its two numbers.
QString Counter(std::size_t ticked, std::size_t shown) {
    // Fills the first "%d" with `ticked` and the next one with `shown`; with (3, 10) a text
    // holding "%d ... %d" becomes "3 ... 10". The order of the two numbers in the brace list is
    // what puts them in that order.
    QString text = Lang("SelectedNumber");
    for (std::size_t n : {ticked, shown}) text.replace(text.indexOf(QLatin1String("%d")), 2, QString::number(n));
    return text;
}

// `settle` lets queued events run first; the progress page is shot without it, since
// a quick run's page message would already replace the page.
void SaveShot(QWidget* w, const QString& name, bool settle = true) {
    if (settle) QCoreApplication::processEvents();
    // QUILLMAR_BINARY_DIR is pasted into the literal by the preprocessor, so the folder lies in
    // the build tree; mkpath creates it and any missing parents and does nothing when it exists.
    const QString dir = QStringLiteral(QUILLMAR_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    // grab() paints the widget into a pixmap off screen, so the shot holds only this widget even
    // when other windows cover it.
    w->grab().save(dir + "/" + name + ".png");
}

// Answers the next message window: records its text, saves a screenshot and presses
// the named button.
class ModalAnswer {
public:
    // Must be built before the action that opens the message window: that action runs a modal loop
    // and only returns after a button is pressed, and the 10 ms timer keeps firing inside that
    // loop.
    explicit ModalAnswer(QString button, QString shot = {}) : button_(std::move(button)), shot_(std::move(shot)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // Other modal widgets are skipped, and ticks before any window opens do nothing, so
            // the object may wait through several ticks.
            auto* wnd = qobject_cast<CMessageWnd*>(QApplication::activeModalWidget());
            if (!wnd) return;
            // Stopping first means each ModalAnswer answers exactly one window; a second message
            // needs a second object.
            timer_.stop();
            text = wnd->GetMessageText();
            title = wnd->windowTitle();
            // A test reads `shown` afterwards to tell whether a window appeared at all; it stays 0
            // when no message opened before the object went out of scope.
            ++shown;
            if (!shot_.isEmpty()) SaveShot(wnd, shot_);
            // Pressing the named button ends the modal loop, which lets the call that opened the
            // window return to the test.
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
        // Two draws of random_device make the folder name unlikely to clash with another test run
        // sharing the temp directory.
        path = fs::temp_directory_path() / ("quillmar-frame-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path);
    }
    ~TempDir() {
        // The error_code overload is used so a failed cleanup cannot throw out of a destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
    fs::path path;
};

// Counts the posted messages of each kind reaching the window.
class MessageSpy : public QObject {
public:
    std::vector<std::pair<unsigned, qintptr>> seen;
    // Records the message id and lParam of each posted message event; returning false lets every
    // event still reach the window, so watching never changes behaviour.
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
    // Creates the QApplication once for the whole suite, since widgets cannot be built without it.
    static void SetUpTestSuite() { quillmar::testsupport::ensureQtApplication(); }

    void SetUp() override {
        // Skins and texts are read from the source tree, while home, settings and XDG data all
        // point into the per-test temporary folder, so no test sees another's files or the real
        // user's.
        setenv("QUILLMAR_RESOURCE_DIR", QUILLMAR_SOURCE_DIR, 1);
        setenv("QUILLMAR_HOME", (tmp.path / "home").c_str(), 1);
        setenv("HOME", tmp.path.c_str(), 1);
        setenv("XDG_DATA_HOME", (tmp.path / "xdgdata").c_str(), 1);
        // Configuration is reset to defaults and loaded again for each test, so a language or
        // folder changed by one test does not carry into the next.
        ResetAppConfiguration(ConfigSources::defaults());
        ASSERT_TRUE(LoadConfiguration().ok);
        // Set again in every test because the skin error test points the resource path at a broken
        // skin; clearing the builder cache drops layouts parsed from an earlier path.
        CPaintManagerUI::SetResourcePath(QString::fromStdString(quillmar::platform::skinDir().string()));
        CDialogBuilder::ClearCache();

        // One listed backup in the iTunes folder, and the demo backup somewhere else.
        itunes = tmp.path / "xdgdata" / "Apple Computer" / "MobileSync" / "Backup";
        // The 3000-byte note gives the listed backup a size measured in kilobytes, which the
        // backup list test expects to end with " K".
        quillmar::demo::BackupBuilder(itunes / "00008030-listed")
            .setInfo("Anna's iPhone", "iPhone10,3", "14.3", 1600000000)
            .addFile("HomeDomain", "Library/Notes/a.txt", std::string_view(std::string(3000, 'n')))
            .write();
        // A backup folder without Info.plist, which the list must leave out.
        quillmar::demo::BackupBuilder(itunes / "no-info").omitInfo().write();
        // The demo backup lies one level below "picked", so choosing "picked" tests the one-level
        // search and choosing `demo` itself tests a direct hit.
        demo = quillmar::demo::writeDemoBackup(tmp.path / "picked" / "demo");
        // Points the backup folder at a path that does not exist yet; the opening test checks that
        // the frame creates it.
        SetBackupPath(tmp.path / "mybackups");

        frame = std::make_unique<CMainFrame>(quillmar::app::MakeEngineAnalysis());
        // The frame's folder chooser and folder opener are replaced: the chooser returns
        // `pickAnswer` (empty acts as a cancelled choice) and the opener records the folder into
        // `opened`, so no desktop dialog or file manager appears.
        frame->pickFolder = [this](const QString&, const QString&, const QString&) { return pickAnswer; };
        frame->openFolder = [this](const QString& f) { opened = f; };
        frame->Create(Lang("PRODUCTNAME"));
        frame->show();
        // Installed after Create and show, so the spy sees the posted messages of the runs started
        // by the test, not those of start-up.
        frame->installEventFilter(&spy);
        QCoreApplication::processEvents();
    }

    void TearDown() override {
        // The frame is destroyed first and then pending events run, so deferred deletions and
        // queued messages finish before the temporary folder is removed.
        frame.reset();
        QCoreApplication::processEvents();
    }

    CControlUI* Ctl(const char* name) { return frame->FindControl(QString::fromLatin1(name)); }
    // Fails the test at once when the control is missing or hidden instead of clicking nothing;
    // isHidden only checks the control's own flag, and the events run afterwards let queued page
    // changes land.
    void Click(const char* name) {
        CControlUI* c = Ctl(name);
        ASSERT_NE(c, nullptr) << name;
        ASSERT_FALSE(c->isHidden()) << name;
        QTest::mouseClick(c, Qt::LeftButton);
        QCoreApplication::processEvents();
    }
    // isVisible is true only when every parent is visible too, so this reports what is actually on
    // screen, unlike the isHidden check in Click.
    bool Shown(const char* name) {
        CControlUI* c = Ctl(name);
        return c && c->isVisible();
    }
    // Runs a category on the demo backup and waits for its results page.
    void ShowCategory(int category) {
        // Chooses the demo backup through the folder tab and starts category `category` from its
        // button; the wait fails after 20 s if the run ends on any page other than the results.
        PickFolderTab(demo);
        Click("btn_choose_folder");
        QTest::mouseClick(Ctl(QStringLiteral("btn_type%1").arg(category).toLatin1().constData()), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(frame->CurrentPage(), int(CMainFrame::kResultsPage), 20000);
        QCoreApplication::processEvents();
    }
    CListUI* RecordList() { return frame->Find<CListUI>("recordlist"); }
    CListUI* DetailList() { return frame->Find<CListUI>("recorddetail"); }
    // Every text of the detail list's rows, one per line.
    QString Detail() {
        QStringList texts;
        // findChildren searches all descendants, so texts nested inside row layouts are included;
        // controls without text are skipped so the join has no empty lines.
        for (CControlUI* c : DetailList()->findChildren<CControlUI*>())
            if (!c->GetText().isEmpty()) texts << c->GetText();
        return texts.join(QLatin1Char('\n'));
    }
    void Search(const QString& text) {
        // The text alone starts nothing; the search runs on the button click.
        frame->Find<CEditUI>("edit_search")->SetText(text);
        Click("btn_search");
    }
    // Exports the ticked records into `root` and returns the CSV file's text.
    std::string ExportTo(const fs::path& root) {
        // The chooser's answer becomes the export folder, and `opened` is cleared so the wait
        // below only ends on this export's own open.
        pickAnswer = QString::fromStdString(root.string());
        opened.clear();
        Click("btn_recopvery_to_pc");
        if (!QTest::qWaitFor([this] { return !opened.isEmpty(); }, 20000)) {
            ADD_FAILURE() << "the export did not end";
            return {};
        }
        // By the time the folder is opened the export must have finished, not just begun.
        EXPECT_FALSE(frame->Results()->exporting());
        // Returns the first .csv found anywhere below the opened folder; it is read in binary so
        // its leading bytes reach the caller unchanged.
        for (const auto& e : fs::recursive_directory_iterator(opened.toStdString()))
            if (e.path().extension() == ".csv") {
                std::ifstream in(e.path(), std::ios::binary);
                std::stringstream text;
                text << in.rdbuf();
                return text.str();
            }
        ADD_FAILURE() << "no CSV file in " << opened.toStdString();
        return {};
    }
    void PickFolderTab(const fs::path& answer) {
        // The answer is set before the tab click so any chooser call that follows returns it.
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
    // -1 means none of the frame's flow pages is shown yet.
    EXPECT_EQ(frame->CurrentPage(), -1);
    EXPECT_TRUE(Shown("l_list"));
    EXPECT_FALSE(Shown("extapps"));
    EXPECT_EQ(frame->Find<CTabLayoutUI>("tl_main")->GetCurSel(), 0);
    // The second tab layout starts on its first page, the one waiting for a device.
    EXPECT_EQ(frame->Find<CTabLayoutUI>("connect")->GetCurSel(), 0) << "waiting for a device";
    EXPECT_EQ(Ctl("title")->GetText(), Lang("PRODUCTNAME"));
    EXPECT_EQ(Ctl("usb_msg")->GetText(), Lang("UsbMsg"));
    EXPECT_FALSE(Ctl("btn_type5")->GetText().isEmpty());
    EXPECT_EQ(Ctl("btn_type5")->GetText(), Lang("ShortMessage"));
    // The image cache folder and the backup folder are both created while the frame is built,
    // before any click.
    EXPECT_TRUE(fs::is_directory(quillmar::platform::imageCacheDir()));
    EXPECT_EQ(frame->BackupFolder(), tmp.path / "mybackups");
    EXPECT_TRUE(fs::is_directory(tmp.path / "mybackups"));
    SaveShot(frame.get(), "source_device");
}

TEST_F(MainFrameTest, BackupListShowsTheFixtureBackup) {
    Click("opt_recovery_from_itunes");
    EXPECT_EQ(frame->Find<CTabLayoutUI>("tl_main")->GetCurSel(), 1);
    auto* list = frame->Find<CListUI>("itunes_list");
    // Two backup folders exist in the listed folder, but only the one with Info.plist makes a row.
    ASSERT_EQ(list->GetCount(), 1) << "the folder without Info.plist is left out";
    CControlUI* row = list->GetItemAt(0);
    EXPECT_EQ(row->FindSubControl("item_device_name")->GetText(), "Anna's iPhone");
    // Only a prefix is compared, so the row still matches when the local time zone shifts the day.
    EXPECT_TRUE(row->FindSubControl("item_backup_datetime")->GetText().startsWith("2020-09-1"));
    EXPECT_EQ(row->FindSubControl("item_system_version")->GetText(), "14.3");
    EXPECT_EQ(row->FindSubControl("item_device_model")->GetText(), "iPhone X");
    // File sizes are measured off the window thread, so both checks poll until the size text
    // arrives and no measurement is running.
    QTRY_VERIFY(row->FindSubControl("item_file_size")->GetText().endsWith(" K"));
    QTRY_COMPARE(frame->MeasuringCount(), 0);

    // Without a selected row nothing happens; with one, it becomes the source.
    Click("btn_recovery_now");
    EXPECT_EQ(frame->CurrentPage(), -1);
    EXPECT_TRUE(frame->SourcePath().empty());
    // Clicking a row selects it; only a selected row lets the recover button pick a source and
    // move to the category page.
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
    // The folder picked is one level above the backup; the frame finds the backup below it.
    PickFolderTab(tmp.path / "picked");  // the backup lies one level down
    SaveShot(frame.get(), "source_folder");
    Click("btn_choose_folder");
    ASSERT_EQ(frame->CurrentPage(), CMainFrame::kCategoryPage);
    EXPECT_EQ(fs::path(frame->SourcePath()), demo);
    // A folder source carries no device name, unlike a listed backup.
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
    // Shot without settling for the same reason as the click above.
    SaveShot(frame.get(), "progress", false);

    // Up to 20 s for the run to reach the results page.
    QTRY_COMPARE_WITH_TIMEOUT(frame->CurrentPage(), int(CMainFrame::kResultsPage), 20000);
    // The progress page moved before the results came.
    const bool progressed = std::any_of(spy.seen.begin(), spy.seen.end(), [](const auto& m) {
        // A progress message with a positive lParam shows the page advanced at least once before
        // the results were posted.
        return m.first == WM_ANALYSIS_PROGRESS && m.second > 0;
    });
    EXPECT_TRUE(progressed);
    EXPECT_TRUE(Shown("ChatHistory"));
    EXPECT_TRUE(Shown("selectbar"));
    auto* list = frame->Find<CListUI>("recordlist");
    ASSERT_GT(list->GetCount(), 1);
    // Conversations with deleted messages come first and are drawn in the deleted colour.
    int firstLive = -1;
    // `firstLive` keeps the index of the first live row; any deleted row found after it breaks the
    // deleted-first order.
    for (int i = 0; i < list->GetCount(); ++i) {
        auto* row = dynamic_cast<IListItemUI*>(list->GetItemAt(i));
        ASSERT_NE(row, nullptr);
        if (!row->IsDeleted() && firstLive < 0) firstLive = i;
        if (row->IsDeleted()) EXPECT_LT(firstLive, 0) << "deleted row " << i << " after a live one";
    }
    // A value above 0 means row 0 at least is deleted, so the order check above was not empty.
    EXPECT_GT(firstLive, 0) << "the demo phone has conversations with deleted messages";
    // The first row is selected without a click, and its detail is already filled.
    EXPECT_EQ(list->GetCurSel(), 0);
    EXPECT_GT(DetailList()->GetCount(), 0);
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
    // The demo backup may hold no Safari records for this category, so both ending pages are
    // accepted and only the empty page is checked further.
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
    // Kept to prove that a refused folder leaves the previous source untouched.
    const std::string before = frame->SourcePath();

    fs::create_directories(tmp.path / "nothing" / "a" / "b");
    // The Manifest.db lies two levels below the picked folder, deeper than the one-level search
    // reaches, so the choice is refused.
    std::ofstream(tmp.path / "nothing" / "a" / "b" / "Manifest.db") << "too deep";
    pickAnswer = QString::fromStdString((tmp.path / "nothing").string());
    ModalAnswer answer("btn_1", "folder_error");
    Click("btn_choose_folder");
    EXPECT_EQ(answer.shown, 1);
    EXPECT_EQ(answer.text, Lang("FolderError"));
    EXPECT_EQ(frame->CurrentPage(), -1);
    EXPECT_EQ(frame->SourcePath(), before);

    // An empty chooser answer is a cancel: no message, no page change.
    pickAnswer.clear();  // a cancelled choice does nothing at all
    Click("btn_choose_folder");
    EXPECT_EQ(frame->CurrentPage(), -1);
}

TEST_F(MainFrameTest, LanguageSwitchIsRefusedDuringProgressAndIgnoredForTheCurrentOne) {
    ASSERT_EQ(frame->LanguageIndex(), 0);
    const QString chinese = Ctl("btn_type5")->GetText();
    {
        // Switching to the language already in use must open no window; the short wait gives the
        // poller time to notice one if it did.
        ModalAnswer none("btn_1");
        frame->SwitchLanguage(0);
        QTest::qWait(50);
        EXPECT_EQ(none.shown, 0) << "the current language: nothing happens";
    }
    // Nor is any settings file written for it.
    EXPECT_FALSE(fs::exists(quillmar::platform::baseSettingsFile()));

    // A switch is refused while the progress page is shown; the language index and the shown texts
    // stay as they were.
    frame->ShowPage(CMainFrame::kProgressPage);
    {
        ModalAnswer refused("btn_1", "language_refused");
        frame->SwitchLanguage(1);
        EXPECT_EQ(refused.text, Lang("CantSetLanUnderAnaly"));
    }
    EXPECT_EQ(frame->LanguageIndex(), 0);
    EXPECT_EQ(Ctl("btn_type5")->GetText(), chinese);

    frame->ShowPage(CMainFrame::kCategoryPage);
    // Through the menu the switch takes effect at once: texts, menu entries and the
    // checked-language icon all change, and the choice is saved to the base settings file.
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
        // btn_2 answers the quit question with cancel, which must leave the window, its page and
        // its source as they were.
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

    // btn_1 confirms; the window then hides, which may take an event pass, hence the polling
    // check.
    ModalAnswer quit("btn_1");
    frame->MainMenu()->Trigger("Exit");
    EXPECT_TRUE(frame->QuitConfirmed());
    QTRY_VERIFY(!frame->isVisible());
}

TEST_F(MainFrameTest, StoppingOnTheProgressPageAsksFirst) {
    PickFolderTab(demo);
    Click("btn_choose_folder");
    // The progress page is forced directly without a run, just to reach the stop question.
    frame->ShowPage(CMainFrame::kProgressPage);
    {
        // btn_2 keeps going and the page stays; btn_1 then stops and goes back to the category
        // page.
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
    // With the listed backup folder gone, opening it shows the not-exist message and calls no
    // opener.
    fs::remove_all(itunes);
    ModalAnswer missing("btn_1");
    frame->TitleMenu()->Trigger("BakDir");
    EXPECT_EQ(missing.text, Lang("PathNotExist"));
    EXPECT_TRUE(opened.isEmpty());

    fs::create_directories(itunes);
    // The same command in the main menu opens the folder once it exists again.
    frame->MainMenu()->Trigger("BakDir");
    EXPECT_EQ(opened.toStdString(), itunes.string());

    pickAnswer = QString::fromStdString((tmp.path / "elsewhere").string());
    // Changing the backup folder goes through the injected chooser and is saved, so the setting
    // reads back the new path.
    frame->MainMenu()->Trigger("ChangeBackupDir");
    EXPECT_EQ(frame->BackupFolder(), tmp.path / "elsewhere");
    EXPECT_EQ(GetBackupPath(), tmp.path / "elsewhere");
}

TEST_F(MainFrameTest, AReplacedBackupFolderIsNoticedOnceAfterOpening) {
    std::ofstream(tmp.path / "afile") << "x";
    // A path below a regular file can never be created, so the frame has to fall back to another
    // folder.
    SetBackupPath(tmp.path / "afile" / "sub");  // cannot be created
    // A second frame is built, since the fixture's frame was made before the setting changed; it
    // shares the fixture's chooser, which captures this fixture.
    CMainFrame second(quillmar::app::MakeEngineAnalysis());
    second.pickFolder = frame->pickFolder;
    second.Create("second");
    // Right after Create the notice is only scheduled on a timer, not yet shown.
    EXPECT_TRUE(second.HasTimer(CMainFrame::kTimerBackupPathChanged));
    EXPECT_NE(second.BackupFolder(), tmp.path / "afile" / "sub");
    ModalAnswer notice("btn_1", "backup_folder_changed");
    // The notice comes from the timer within 3 s and names both the refused path and the folder
    // used instead.
    QTRY_COMPARE_WITH_TIMEOUT(notice.shown, 1, 3000);
    EXPECT_TRUE(notice.text.contains(QString::fromStdString((tmp.path / "afile" / "sub").string())));
    EXPECT_TRUE(notice.text.contains(QString::fromStdString(second.BackupFolder().string())));
    EXPECT_FALSE(second.HasTimer(CMainFrame::kTimerBackupPathChanged)) << "timers fire once";
}

TEST_F(MainFrameTest, RightButtonOnTheCaptionOpensTheTitleMenu) {
    // A right click near the top of the window, inside the caption, opens the title menu.
    QTest::mouseClick(frame.get(), Qt::RightButton, {}, QPoint(400, 20));
    QTRY_VERIFY(frame->TitleMenu()->isVisible());
    EXPECT_EQ(frame->TitleMenu()->Entry("BakDir")->text(), Lang("TitleMenuLabel3"));
    frame->TitleMenu()->hide();
    // The same click lower down must not; the short wait gives a menu time to appear if it would.
    QTest::mouseClick(frame.get(), Qt::RightButton, {}, QPoint(400, 300));
    QTest::qWait(20);
    EXPECT_FALSE(frame->TitleMenu()->isVisible()) << "only the caption area";
}

TEST_F(MainFrameTest, ASkinErrorNamesTheFileAndLine) {
    TempDir skin;
    // A skin file whose third line holds an unknown element, so the error can be checked for the
    // file name and line number.
    std::ofstream(skin.path / "FrameWnd.xml") << "<Window>\n<VerticalLayout>\n<Buton name=\"x\"/>\n</VerticalLayout>\n</Window>\n";
    CPaintManagerUI::SetResourcePath(QString::fromStdString(skin.path.string()));
    CMainFrame broken(quillmar::app::MakeEngineAnalysis());
    // Create must throw SkinError; getting past it marks the test failed.
    try {
        broken.Create("x");
        ADD_FAILURE() << "no error";
    } catch (const SkinError& e) {
        EXPECT_NE(std::string(e.what()).find((skin.path / "FrameWnd.xml").string() + ":3:"), std::string::npos) << e.what();
    }
}

}  // namespace

TEST_F(MainFrameTest, MessagesFilterSearchSortPageTickAndExportFromTheView) {
    // Runs outside the anonymous namespace, but still uses the fixture declared inside it.
    ShowCategory(5);
    const auto& model = frame->Results()->model();
    auto* list = RecordList();
    // One list row per conversation, while the counter counts messages, so it exceeds the row
    // count.
    const std::size_t conversations = model.Shown().size();
    ASSERT_GT(conversations, 2u);
    ASSERT_EQ(list->GetCount(), int(conversations));
    // All conversations fit on one list page.
    EXPECT_EQ(Ctl("list_page")->GetText(), "1 / 1");
    EXPECT_EQ(Ctl("SelectedNumber")->GetText(), Counter(0, model.ShownCount()));
    EXPECT_GT(model.ShownCount(), conversations) << "the counter counts messages";
    SaveShot(frame.get(), "results_messages");
    EXPECT_FALSE(Shown("pylist")) << "the letter bar belongs to contact lists";

    // Only deleted: every row orange, fewer messages offered.
    const std::size_t allMessages = model.ShownCount();
    // Item 1 of the show-type combo keeps only deleted records; item 0 brings every message back.
    frame->Find<CComboUI>("btn_ShowType")->SelectItem(1);
    ASSERT_GT(list->GetCount(), 0);
    for (int i = 0; i < list->GetCount(); ++i) EXPECT_TRUE(dynamic_cast<IListItemUI*>(list->GetItemAt(i))->IsDeleted()) << i;
    EXPECT_LT(model.ShownCount(), allMessages);
    SaveShot(frame.get(), "results_messages_deleted");
    frame->Find<CComboUI>("btn_ShowType")->SelectItem(0);
    EXPECT_EQ(model.ShownCount(), allMessages);

    // Search: the one conversation holding the words, its hit in the detail pane.
    Search(QStringLiteral("地铁站"));
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_TRUE(Detail().contains(QStringLiteral("早上七点在地铁站见，带点水和零食。"))) << Detail().toStdString();
    EXPECT_FALSE(Detail().contains(QStringLiteral("好呀，几点出发？")));
    SaveShot(frame.get(), "results_messages_search");
    // Setting an empty text ends the search without a click on the search button.
    frame->Find<CEditUI>("edit_search")->SetText(QString());  // emptying the box ends the search
    EXPECT_EQ(list->GetCount(), int(conversations));

    // Name order: deleted conversations still first.
    frame->Find<CComboUI>("btn_ShowSort")->SelectItem(2);
    EXPECT_EQ(model.order(), quillmar::app::SortOrder::NameAsce);
    bool seenKept = false;
    for (const BaseItem* r : model.Shown()) {
        // `seenKept` turns true at the first record not marked deleted; a deleted record after
        // that fails.
        if (r->deleted != 1) seenKept = true;
        else EXPECT_FALSE(seenKept);
    }

    // Nothing ticked: the export asks for a tick and writes nothing.
    {
        // With nothing ticked the export only asks for a tick; no folder is opened.
        ModalAnswer answer("btn_1");
        Click("btn_recopvery_to_pc");
        EXPECT_EQ(answer.text, Lang("ExportAtLeastOne"));
    }
    EXPECT_TRUE(opened.isEmpty());

    // One row's tick, then select-all and back.
    auto* tick = qobject_cast<CCheckBoxUI*>(list->GetItemAt(0)->FindSubControl("selectitem"));
    ASSERT_NE(tick, nullptr);
    QTest::mouseClick(tick, Qt::LeftButton);
    EXPECT_TRUE(model.IsTicked(model.Shown()[0]));
    const std::size_t firstCount = model.TickedCount();
    EXPECT_GT(firstCount, 0u);
    EXPECT_EQ(Ctl("SelectedNumber")->GetText(), Counter(firstCount, allMessages));
    // The first click ticks every shown message, including the last row's; the second clears them
    // all.
    Click("selectall");
    EXPECT_EQ(model.TickedCount(), allMessages);
    EXPECT_TRUE(qobject_cast<CCheckBoxUI*>(list->GetItemAt(list->GetCount() - 1)->FindSubControl("selectitem"))->GetCheck());
    SaveShot(frame.get(), "results_messages_ticked");
    Click("selectall");
    EXPECT_EQ(model.TickedCount(), 0u);

    // Export of the one conversation with the search hit: the text exactly, in the chosen folder.
    Search(QStringLiteral("地铁站"));
    Click("selectall");
    const std::string csv = ExportTo(tmp.path / "exports");
    // rfind with start 0 only matches at the beginning: the CSV starts with the UTF-8 byte order
    // mark.
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_NE(csv.find("早上七点在地铁站见，带点水和零食。"), std::string::npos) << csv;
    EXPECT_EQ(csv.find("明天上午十点开会"), std::string::npos) << "only the ticked conversation";
    // The export folder is remembered as the save path, and the opened folder lies inside it.
    EXPECT_EQ(GetSavePath(), tmp.path / "exports");
    EXPECT_TRUE(opened.startsWith(QString::fromStdString((tmp.path / "exports").string())));
}

TEST_F(MainFrameTest, ContactsShowTheirFieldsAndExportTheTickedOnes) {
    ShowCategory(4);
    const auto& model = frame->Results()->model();
    auto* list = RecordList();
    ASSERT_GT(list->GetCount(), 3);
    // Contacts have no members, so the shown count equals the number of rows.
    EXPECT_EQ(model.ShownCount(), std::size_t(list->GetCount()));
    EXPECT_TRUE(dynamic_cast<IListItemUI*>(list->GetItemAt(0))->IsDeleted()) << "the demo phone's deleted contacts first";
    EXPECT_FALSE(Shown("pagearea")) << "contacts have no members to page";
    const int contacts = list->GetCount();
    SaveShot(frame.get(), "results_contacts");

    // The letter bar: "W" keeps 王芳 only; letters without a contact are disabled.
    ASSERT_TRUE(Shown("pylist"));
    // The letter buttons are named btn_PY plus a zero-based letter index, so 22 is W and 23 is X;
    // a letter with no contact is disabled, and btn_PY alone shows every letter.
    EXPECT_FALSE(Ctl("btn_PY23")->IsEnabled()) << "no name starts with X";
    Click("btn_PY22");
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_TRUE(Detail().contains(QStringLiteral("王"))) << Detail().toStdString();
    SaveShot(frame.get(), "results_contacts_letter");
    Click("btn_PY");
    EXPECT_EQ(list->GetCount(), contacts);

    // Upper-case query against a lower-case address: the search ignores case.
    Search(QStringLiteral("EMILY.CARTER@example"));
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_TRUE(Detail().contains(QStringLiteral("emily.carter@example.com")));
    EXPECT_TRUE(Detail().contains(QStringLiteral("Architect")));
    QTest::mouseClick(list->GetItemAt(0)->FindSubControl("selectitem"), Qt::LeftButton);
    // Ticking one contact out of one shown gives one of one.
    EXPECT_EQ(Ctl("SelectedNumber")->GetText(), Counter(1, 1));
    const std::string csv = ExportTo(tmp.path / "contacts-out");
    EXPECT_NE(csv.find("emily.carter@example.com"), std::string::npos) << csv;
    EXPECT_EQ(csv.find("13700001111"), std::string::npos) << "only the ticked contact";
}

TEST_F(MainFrameTest, TheDetailPagerFollowsTheSelectedConversation) {
    ShowCategory(5);
    auto* view = frame->Results();
    // Picks the conversation with the most members, the one most likely to need more than one
    // detail page.
    const BaseItem* longest = nullptr;
    for (const BaseItem* r : view->model().Shown())
        if (!longest || static_cast<const FriendItem*>(r)->members.size() > static_cast<const FriendItem*>(longest)->members.size())
            longest = r;
    ASSERT_NE(longest, nullptr);
    const std::size_t n = view->model().DetailMembers(*longest).size();
    const int pages = quillmar::app::ResultsModel::pageCount(n);
    // Its position in Shown is its list row, since all conversations fit on one list page.
    const int row = int(std::find(view->model().Shown().begin(), view->model().Shown().end(), longest) - view->model().Shown().begin());
    RecordList()->SelectItem(row);
    EXPECT_EQ(view->selectedRecord(), longest);
    EXPECT_EQ(view->detailPage(), 0);
    // The pager text is "1/" plus the page count and the language's page word; back is disabled on
    // page one and next only enabled when there are more pages.
    EXPECT_EQ(Ctl("totaltext")->GetText(), QStringLiteral("1/%1%2").arg(pages).arg(Lang("Page")));
    EXPECT_FALSE(Ctl("btn_backpage")->IsEnabled());
    EXPECT_EQ(Ctl("btn_nextpage")->IsEnabled(), pages > 1);
}

namespace {

// A run that ends at once with many records: 130 contacts, or one conversation of 150
// messages among them for the message category.
class ManyRecords final : public quillmar::app::AnalysisBridge {
public:
    ManyRecords() {
        // Names are zero-padded to three digits so name order matches creation order; every 40th
        // contact (0, 40, 80 and 120) is deleted.
        for (int i = 0; i < 130; ++i) {
            auto& p = contacts.emplace_back(std::make_unique<DBITEM_AdrBFriend>());
            p->DisplayName = QStringLiteral("Person %1").arg(i, 3, 10, QLatin1Char('0')).toStdWString();
            p->deleted = i % 40 == 0;
        }
        chat.displayName = L"Long chat";
        for (int i = 0; i < 150; ++i) {
            auto& m = messages.emplace_back(std::make_unique<DBITEM_Message>());
            m->text = L"message " + std::to_wstring(i);
            addMember(chat, m.get());
        }
    }
    // No analysis runs: the results page is posted at once, and the category is kept so
    // TopLevelRecords hands out the chat for category 5 and the contacts otherwise.
    bool Start(const std::string&, int category, MessageTarget& target, std::string*) override {
        category_ = category;
        target.post(WM_SHOW_PAGE, CMainFrame::kResultsPage, 0);
        return true;
    }
    void Cancel() override {}
    std::vector<const BaseItem*> TopLevelRecords() const override {
        if (category_ == 5) return {&chat};
        std::vector<const BaseItem*> out;
        for (const auto& p : contacts) out.push_back(p.get());
        return out;
    }
    std::vector<std::wstring> AccountNames() const override { return {}; }

    std::vector<std::unique_ptr<DBITEM_AdrBFriend>> contacts;
    std::vector<std::unique_ptr<DBITEM_Message>> messages;
    DBITEM_MsgFriend chat;
    int category_ = -1;
};

}  // namespace

TEST_F(MainFrameTest, ThePagersTurnTheMainListAndALongConversation) {
    // The fixture's frame is replaced with one driven by ManyRecords; the spy stays on the old
    // frame, which is destroyed by this assignment.
    frame = std::make_unique<CMainFrame>(std::make_unique<ManyRecords>());
    frame->pickFolder = [this](const QString&, const QString&, const QString&) { return pickAnswer; };
    frame->openFolder = [this](const QString& f) { opened = f; };
    frame->Create(Lang("PRODUCTNAME"));
    frame->show();
    QCoreApplication::processEvents();

    ShowCategory(4);
    auto* list = RecordList();
    // 130 contacts over three pages with ten on the last means kPageSize is 60: pages of 60, 60
    // and 10.
    EXPECT_EQ(list->GetCount(), quillmar::app::ResultsModel::kPageSize);
    EXPECT_EQ(Ctl("list_page")->GetText(), "1 / 3");
    EXPECT_FALSE(Ctl("btn_list_prev")->IsEnabled());
    Click("btn_list_next");
    Click("btn_list_next");
    EXPECT_EQ(Ctl("list_page")->GetText(), "3 / 3");
    EXPECT_EQ(list->GetCount(), 10);
    EXPECT_FALSE(Ctl("btn_list_next")->IsEnabled());
    // Turning a page selects that page's first record.
    EXPECT_EQ(frame->Results()->selectedRecord(), frame->Results()->model().PageRecords()[0]);
    // Select-all ticks every shown record, not only the page's rows.
    Click("selectall");
    EXPECT_EQ(frame->Results()->model().TickedCount(), 130u);
    SaveShot(frame.get(), "results_contacts_page3");
    Click("btn_list_prev");
    EXPECT_EQ(Ctl("list_page")->GetText(), "2 / 3");
    EXPECT_TRUE(qobject_cast<CCheckBoxUI*>(list->GetItemAt(0)->FindSubControl("selectitem"))->GetCheck());

    Click("btn_return");
    Click("btn_back");
    ShowCategory(5);
    // The 150 messages also page by 60: page 1 ends at message 59, and page 3 holds 120 to 149, so
    // message 119 is on page 2.
    EXPECT_EQ(Ctl("totaltext")->GetText(), QStringLiteral("1/3") + Lang("Page"));
    EXPECT_TRUE(Detail().contains(QStringLiteral("message 59")));
    EXPECT_FALSE(Detail().contains(QStringLiteral("message 60")));
    Click("btn_nextpage");
    Click("btn_nextpage");
    EXPECT_EQ(Ctl("totaltext")->GetText(), QStringLiteral("3/3") + Lang("Page"));
    EXPECT_TRUE(Detail().contains(QStringLiteral("message 149")));
    EXPECT_FALSE(Detail().contains(QStringLiteral("message 119")));
    EXPECT_FALSE(Ctl("btn_nextpage")->IsEnabled());
    EXPECT_FALSE(Ctl("btn_endpage")->IsEnabled());
    SaveShot(frame.get(), "results_messages_page3");
}

namespace {

// Waits for the file opener's copy and returns what it handed to the desktop.
QUrl OpenedUrl(quillmar::app::ResultsView& view, QUrl& seen) {
    // Waits until the opener has finished its copy and reported a URL; on a timeout the possibly
    // empty URL is still returned and the caller's assertions catch it.
    QTest::qWaitFor([&] { return !view.opener().busy() && !seen.isEmpty(); }, 10000);
    return seen;
}

}  // namespace

TEST_F(MainFrameTest, EachCategoryShowsItsPanelWithItsCaptionsOnBothDemoPhones) {
    using quillmar::app::PanelOf;
    // The second demo phone uses the Manifest.db layout, so every category is run against both
    // backup layouts.
    const fs::path ios17 = quillmar::demo::writeDemoBackup(tmp.path / "picked" / "demo17", quillmar::demo::Layout::ManifestDb,
                                                           quillmar::demo::DemoPhone::Ios17);
    // A caption of each panel, by control name, and the row template's own control.
    struct Probe {
        int category;
        const char* caption;
        const char* key;
        const char* rowControl;
    };
    // Per category: a caption control with the language key it must show, and a control that the
    // first row's template has to contain.
    const Probe probes[] = {
        {1, "opt_friend", "Friend", "IText_id"},               {2, "opt_chat", "Chat", "IText_count"},
        {3, "header_interval", "CallInterval", "IText_type"},  {4, "opt_all", "All", "IText_id_addr"},
        {5, "opt_all", "All", "IText_id_sms"},                 {6, "opt_all", "All", "IText_lastmsg_memo"},
        {7, "opt_safari_bookmarks", "Bookmark", "IText_lastmsg_safari"}, {8, "opt_all", "All", "IText_lastmsg_memo"},
        {9, "opt_all", "All", "IText_time_l_memo"},            {10, "opt_all", "All", "IText_lastmsg"},
        {11, "header_size", "Size", "IText_location"},         {12, "restored", "Restored", "IText_id_photo"},
        {13, "othervideo", "OtherVideo", "IText_id_photo"},    {14, "voice", "Voice", "IText_time_photo"},
        {15, "allfile", "AllFiles", "IText_count"},            {16, "select_item_1", "ChatAnnex", "IText_count"},
        {17, "other", "Other", "IText_count"},
    };
    int shown = 0;
    // Each of the 17 categories runs on both phones: 34 runs in all.
    for (const auto& [phone, backup] : {std::pair{"ios11", demo}, std::pair{"ios17", ios17}}) {
        for (const Probe& p : probes) {
            SCOPED_TRACE(std::string(phone) + " category " + std::to_string(p.category));
            PickFolderTab(backup);
            Click("btn_choose_folder");
            QTest::mouseClick(Ctl(QStringLiteral("btn_type%1").arg(p.category).toLatin1().constData()), Qt::LeftButton);
            // A run ends on results, on an account choice when the category needs one, or on the
            // empty page when the phone has no such records.
            QTRY_VERIFY_WITH_TIMEOUT(frame->CurrentPage() == CMainFrame::kResultsPage ||
                                         frame->CurrentPage() == CMainFrame::kAccountPage ||
                                         frame->CurrentPage() == CMainFrame::kEmptyPage, 20000);
            QCoreApplication::processEvents();
            // Choosing the first account moves on to the results page, so the check below covers
            // it too.
            if (frame->CurrentPage() == CMainFrame::kAccountPage) frame->Find<CListUI>("userlist")->SelectItem(0);
            if (frame->CurrentPage() == CMainFrame::kResultsPage) {
                auto* view = frame->Results();
                EXPECT_EQ(view->panelIndex(), PanelOf(p.category));
                EXPECT_EQ(frame->Find<CControlUI>(p.caption)->GetText(), Lang(p.key));
                ASSERT_GT(RecordList()->GetCount(), 0);
                CControlUI* row = RecordList()->GetItemAt(0)->FindSubControl(p.rowControl);
                ASSERT_NE(row, nullptr) << p.rowControl;
                EXPECT_GT(DetailList()->GetCount(), 0) << "the first row's detail is shown";
                // Give the thumbnails a moment, so the picture pages are shot with them.
                QTest::qWaitFor([view] { return view->thumbnails().Pending() == 0; }, 5000);
                SaveShot(frame.get(), QStringLiteral("view_%1_%2").arg(QLatin1String(phone)).arg(p.category));
                ++shown;
            }
            Click("btn_return");
            Click("btn_back");
        }
    }
    // At least 24 of the 34 runs must reach the results page.
    EXPECT_GE(shown, 24) << "the demo phones hold most categories";
}

TEST_F(MainFrameTest, PanelCaptionsFollowTheLanguage) {
    ShowCategory(3);
    // Category 3's header starts in the default language; after the switch it reads the English
    // word.
    const QString before = Ctl("header_contact")->GetText();
    EXPECT_EQ(before, Lang("Contact"));
    frame->MainMenu()->Trigger("Language_english");
    EXPECT_EQ(Ctl("header_contact")->GetText(), "Contact");
    EXPECT_NE(Ctl("header_contact")->GetText(), before);
    // Panels not on screen are translated too.
    Click("btn_return");
    Click("btn_back");
    // The photos panel was not on screen during the switch, yet its caption is English too.
    ShowCategory(12);
    EXPECT_EQ(Ctl("allphoto")->GetText(), "All photos");
    SaveShot(frame.get(), "view_photos_english");
}

TEST_F(MainFrameTest, CardsShowTranslatedLabelsAndTheLetterBarMarksItsLetter) {
    ShowCategory(4);
    // The card's labels are language texts, not field names.
    EXPECT_TRUE(Detail().contains(Lang("FieldDisplayName"))) << Detail().toStdString();
    EXPECT_FALSE(Detail().contains(QStringLiteral("DisplayName")));
    // The "chosen" property marks the active letter button: the all-letters button at first, one
    // letter after its click, and all letters again afterwards.
    EXPECT_TRUE(Ctl("btn_PY")->property("chosen").toBool());
    Click("btn_PY22");
    EXPECT_TRUE(Ctl("btn_PY22")->property("chosen").toBool());
    EXPECT_FALSE(Ctl("btn_PY")->property("chosen").toBool());
    EXPECT_FALSE(Ctl("btn_PY0")->property("chosen").toBool());
    Click("btn_PY");
    EXPECT_FALSE(Ctl("btn_PY22")->property("chosen").toBool());
}

TEST_F(MainFrameTest, LinksAndFilesOpenThroughTheOpenerAndNeverInTheBackup) {
    QUrl seen;
    ShowCategory(7);
    auto* view = frame->Results();
    // The opener's open is replaced so URLs are recorded instead of handed to the desktop.
    view->opener().open = [&seen](const QUrl& url) {
        seen = url;
        return true;
    };
    // A bookmark's link opens as it is; its copy goes to the clipboard.
    Click("opt_safari_bookmarks");
    ASSERT_GT(RecordList()->GetCount(), 0);
    for (const BaseItem* r : view->model().Shown())
        EXPECT_EQ(numberField(*r, safariFields(), "IsBookmark"), 1.0);
    // Finds a Shown index by its Url field, or -1; the index is used as the list row.
    const auto rowOf = [view](const QString& url) {
        const auto& shown = view->model().Shown();
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (quillmar::app::FieldText(*shown[i], safariFields(), "Url") == url) return int(i);
        return -1;
    };
    // A bookmark folder has no address: both actions say so.
    const int folder = rowOf(QString());
    ASSERT_GE(folder, 0);
    RecordList()->SelectItem(folder);
    {
        ModalAnswer none("btn_1");
        Click("openurl");
        EXPECT_EQ(none.text, Lang("AddrNotExist"));
    }
    EXPECT_TRUE(seen.isEmpty());
    const int maps = rowOf(QStringLiteral("https://maps.example.com/"));
    ASSERT_GE(maps, 0);
    RecordList()->SelectItem(maps);
    Click("openurl");
    EXPECT_EQ(seen, QUrl(QStringLiteral("https://maps.example.com/")));
    {
        ModalAnswer copied("btn_1");
        Click("copyurl");
        EXPECT_EQ(copied.text, Lang("LinkCopyed"));
    }
    // The copied link on the clipboard is the same URL that was opened.
    EXPECT_EQ(QUrl(QApplication::clipboard()->text()), seen);

    // A voice memo's file: copied out of the backup under its own name, then opened.
    Click("btn_return");
    Click("btn_back");
    ShowCategory(11);
    seen.clear();
    // The view's opener is set again after the category change.
    view->opener().open = [&seen](const QUrl& url) {
        seen = url;
        return true;
    };
    Click("btn_openfile");
    const QUrl opened = OpenedUrl(*view, seen);
    ASSERT_TRUE(opened.isLocalFile()) << opened.toString().toStdString();
    const fs::path copy = opened.toLocalFile().toStdString();
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_NE(copy.extension(), "") << "the copy carries the file's own name";
    // The opened copy lies outside the demo backup and keeps an extension from the file's own
    // name.
    EXPECT_EQ(copy.string().find(demo.string()), std::string::npos) << "nothing is opened inside the backup";
}

TEST_F(MainFrameTest, PhotosShowThumbnailsByDayAndExportTheirFilesIntoDayFolders) {
    ShowCategory(12);
    auto* view = frame->Results();
    ASSERT_GT(RecordList()->GetCount(), 0);
    // Photos are grouped by day, and the detail pane pages by the picture page size.
    EXPECT_TRUE(view->model().grouped());
    EXPECT_EQ(view->detailPageSize(), quillmar::app::ResultsModel::kPicturePageSize);
    // The first picture gets its thumbnail from the cache folder, made off the window thread.
    auto* first = frame->Find<CButtonUI>("btn_photo0");
    ASSERT_NE(first, nullptr);
    // The thumbnail is made off the window thread, so the check polls until the image path points
    // into the thumbnail cache and not into the backup.
    QTRY_VERIFY_WITH_TIMEOUT(first->GetNormalImage().contains(QLatin1String("thumbnails")), 10000);
    EXPECT_EQ(first->GetNormalImage().indexOf(QString::fromStdString(demo.string())), -1);

    // "Recovered" keeps the days with restored files; back to all.
    const std::size_t all = view->model().ShownCount();
    // "restored" sets the only-deleted filter, which may keep fewer records; "allphoto" restores
    // the full count.
    Click("restored");
    EXPECT_EQ(view->model().showFilter(), quillmar::app::ShowFilter::OnlyDeleted);
    EXPECT_LE(view->model().ShownCount(), all);
    Click("allphoto");
    EXPECT_EQ(view->model().ShownCount(), all);

    // Every day ticked: the files are copied into per-day folders, the folder opened; a
    // file that went missing since the analysis is named in the summary, the rest copied.
    Click("selectall");
    EXPECT_EQ(view->model().TickedCount(), all);
    // The first file of the last day is deleted from disk after the analysis, so the export meets
    // a missing file.
    const BaseItem* lost = view->model().DetailMembers(*view->model().Shown().back()).front();
    const fs::path lostFile = quillmar::app::FieldText(*lost, photoFields(), "diskPath").toStdString();
    ASSERT_TRUE(fs::remove(lostFile));
    pickAnswer = QString::fromStdString((tmp.path / "photos-out").string());
    opened.clear();
    ModalAnswer summary("btn_1");
    Click("btn_recopvery_to_pc");
    // The export runs on while the summary is answered, and ends when the folder is opened.
    ASSERT_TRUE(QTest::qWaitFor([this] { return !opened.isEmpty(); }, 20000));
    EXPECT_TRUE(summary.text.contains(QString::fromStdString(lostFile.filename().string()))) << summary.text.toStdString();
    std::size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(opened.toStdString()))
        if (e.is_regular_file()) {
            ++files;
            const fs::path folder = e.path().parent_path();
            // Each copied file lies in a folder whose name is ten characters long, or directly in
            // the export folder.
            EXPECT_TRUE(folder == fs::path(opened.toStdString()) || folder.filename().string().size() == 10u)
                << e.path() << " lies in a day folder";
        }
    // Every ticked file except the deleted one is copied.
    EXPECT_EQ(files, all - 1);
}

TEST_F(MainFrameTest, SingleFilesOfADayAreTickedAndExportedAlone) {
    ShowCategory(12);
    auto* view = frame->Results();
    // The first day is selected when the page opens, and its files fill the detail pane.
    const BaseItem* day = view->selectedRecord();
    ASSERT_NE(day, nullptr);
    const std::size_t files = view->model().DetailMembers(*day).size();
    ASSERT_GE(files, 1u);
    // Ticks only the day's first file; the day itself counts as ticked only when it has that one
    // file.
    Click("select_sub_item0");
    EXPECT_EQ(view->model().TickedCount(), 1u);
    EXPECT_EQ(view->model().IsTicked(day), files == 1) << "a day is ticked once all its files are";

    pickAnswer = QString::fromStdString((tmp.path / "one-photo").string());
    opened.clear();
    Click("btn_recopvery_to_pc");
    ASSERT_TRUE(QTest::qWaitFor([this] { return !opened.isEmpty(); }, 20000));
    std::size_t copied = 0;
    // Counts regular files only; the day folders are not counted.
    for (const auto& e : fs::recursive_directory_iterator(opened.toStdString())) copied += e.is_regular_file();
    EXPECT_EQ(copied, 1u) << "only the ticked file goes out";

    // Unticking the file leaves nothing ticked; the day's tick ticks every file of it.
    Click("select_sub_item0");
    EXPECT_EQ(view->model().TickedCount(), 0u);
    EXPECT_FALSE(frame->Find<CCheckBoxUI>("select_sub_item0")->GetCheck());
}

namespace {

// One conversation too long to search on the window thread.
class HugeChat final : public quillmar::app::AnalysisBridge {
public:
    HugeChat() {
        chat.displayName = L"Huge chat";
        // Ten messages past the threshold, so searching this chat goes to a worker; the single
        // needle gives exactly one hit.
        const std::size_t n = quillmar::app::ResultsView::kSearchOnWorker + 10;
        messages.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            auto& m = messages.emplace_back(std::make_unique<DBITEM_Message>());
            m->text = i == 123457 ? L"the needle is here" : L"hay " + std::to_wstring(i);
            addMember(chat, m.get());
        }
    }
    bool Start(const std::string&, int, MessageTarget& target, std::string*) override {
        target.post(WM_SHOW_PAGE, CMainFrame::kResultsPage, 0);
        return true;
    }
    void Cancel() override {}
    std::vector<const BaseItem*> TopLevelRecords() const override { return {&chat}; }
    std::vector<std::wstring> AccountNames() const override { return {}; }
    std::vector<std::unique_ptr<DBITEM_Message>> messages;
    DBITEM_MsgFriend chat;
};

}  // namespace

TEST_F(MainFrameTest, ALongSearchRunsOnAWorkerAndEndsWithItsHits) {
    frame = std::make_unique<CMainFrame>(std::make_unique<HugeChat>());
    frame->pickFolder = [this](const QString&, const QString&, const QString&) { return pickAnswer; };
    frame->Create(Lang("PRODUCTNAME"));
    frame->show();
    QCoreApplication::processEvents();
    ShowCategory(5);
    auto* view = frame->Results();
    // The chat's search work must reach the threshold, or the search would run on the window
    // thread and this test would not cover the worker path.
    ASSERT_GE(view->model().SearchWork(), quillmar::app::ResultsView::kSearchOnWorker);
    Search(QStringLiteral("NEEDLE"));
    // Waits until the worker search has ended, then runs events so the results are drawn.
    QTRY_VERIFY_WITH_TIMEOUT(!view->searching(), 20000);
    QCoreApplication::processEvents();
    // The stored search text is lower-cased from the typed "NEEDLE".
    EXPECT_EQ(view->model().searchText(), QStringLiteral("needle"));
    EXPECT_EQ(view->model().ShownCount(), 1u);
    EXPECT_EQ(DetailList()->GetCount(), 1);
    EXPECT_TRUE(Detail().contains(QStringLiteral("the needle is here")));
    // The search progress dialog must be gone once the search has ended.
    EXPECT_EQ(frame->findChild<QProgressDialog*>(QStringLiteral("search_progress")), nullptr)
        << "the progress window is gone";
}

TEST_F(MainFrameTest, WeChatKindOptionsShowOneKindOfContact) {
    PickFolderTab(demo);
    Click("btn_choose_folder");
    QTest::mouseClick(Ctl("btn_type1"), Qt::LeftButton);
    // Category 1 may stop at the account page; selecting the first account leads to results, which
    // the assertion then demands.
    QTRY_VERIFY_WITH_TIMEOUT(frame->CurrentPage() == CMainFrame::kResultsPage ||
                                 frame->CurrentPage() == CMainFrame::kAccountPage, 20000);
    if (frame->CurrentPage() == CMainFrame::kAccountPage) frame->Find<CListUI>("userlist")->SelectItem(0);
    ASSERT_EQ(frame->CurrentPage(), CMainFrame::kResultsPage);
    auto* view = frame->Results();
    const std::size_t everyone = view->model().Shown().size();
    // Collects the friendKind values of the shown records, so each option can be checked by the
    // set of kinds it leaves.
    const auto kinds = [view] {
        std::set<int> out;
        for (const BaseItem* r : view->model().Shown()) out.insert(int(numberField(*r, wxContactFields(), "friendKind")));
        return out;
    };
    ASSERT_GT(kinds().size(), 1u) << "the demo account has friends, rooms and others";
    Click("opt_chat");
    // opt_chat leaves only kind 2 and opt_friend only kind 1; opt_all restores every record, and
    // the list always has one row per shown record.
    EXPECT_EQ(kinds(), std::set<int>{2});
    EXPECT_EQ(RecordList()->GetCount(), int(view->model().Shown().size()));
    Click("opt_friend");
    EXPECT_EQ(kinds(), std::set<int>{1});
    Click("opt_all");
    EXPECT_EQ(view->model().Shown().size(), everyone);
}
