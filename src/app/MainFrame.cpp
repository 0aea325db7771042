/*
 * Runs the main window. It picks a backup source, either from listed backups or a chosen folder,
 * and asks for its password when needed. It starts an analysis for a category through the
 * AnalysisBridge and moves between pages as the run posts messages. Texts come from the language
 * table by key and are applied again, to controls found by object name, whenever the language
 * changes. Each listed backup row gets a jthread that measures its size and queues a label update.
 * On cancel, m_analysisRunning and the removal of posted events make messages from the old run
 * harmless. Results are drawn by ResultsView, which is cleared before a run is cancelled because
 * its rows point into that run's records.
 */
#include "app/MainFrame.h"
#include "app/PasswordWnd.h"

#include "analysis/CategoryTable.h"

#include "platform/LangText.h"
#include "platform/Paths.h"
#include "platform/UserSettings.h"
#include "records/BaseItem.h"
#include "records/TextConv.h"
#include "records/TimeText.h"

#include "quillmar_version.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>

#include <algorithm>

namespace quillmar::app {

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

// Language keys are plain ASCII names, and the looked-up wide text is converted for Qt.
QString Lang(const char* key) { return QString::fromStdWString(GetLangText(std::string_view(key))); }

// Fills the "%s" places of a language text in order (the texts are printf formats; the
// values are never read as formats themselves). "%%" is a percent sign.
QString FillText(const QString& format, const QStringList& values) {
    QString out;
    int next = 0;
    // Here is a worked example. The format "From %s to %s (100%%)" with {"A","B"} gives "From A to
    // B (100%)". A %s beyond the given values becomes empty, since QStringList::value returns an
    // empty string. Any other % sequence, and a trailing %, are copied as they stand.
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size()) {
            const QChar c = format[i + 1];
            if (c == 's' || c == 'S') {
                out += values.value(next++);
                ++i;
                continue;
            }
            if (c == '%') {
                out += '%';
                ++i;
                continue;
            }
        }
        out += format[i];
    }
    return out;
}

QString ToQ(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<int>(utf8.size())); }

QString PathText(const fs::path& p) { return QString::fromStdString(p.string()); }

// Captions by control name.
constexpr std::pair<const char*, const char*> kCaptions[] = {
    {"usb_msg", "UsbMsg"}, {"text_msg_content", "TextMsgContent"},
    {"btn_video_tutorial", "VideoTutorial"}, {"btn_recovery_conn", "ConRecovery"},
    {"text_msg_content1", "Scanning"}, {"text_msg_content2", "UnderAnalysis"},
    {"text_msg_content11", "MsgContent11"}, {"text_msg_content12", "MsgContent12"},
    {"text_msg_content3", "MsgContent3"}, {"btn_video_tutorial1", "VideoTutorial"},
    {"btn_recovery_conn1", "ConRecovery"}, {"text_msg_content4", "MsgContent4"},
    {"msg_content", "MsgContent"}, {"msg_ts", "MsgTs"},
    {"text_msg_content5", "MsgContent5"}, {"btn_return", "PreviousStep"},
    {"basedata", "BaseData"}, {"appdata", "AppData"},
    {"otherdata", "OtherData"}, {"ext_msg_content", "ExtMsgContent"},
    {"btn_back", "BtnBack"}, {"opt_recovery_from_device", "OptRecoveryFromDevice"},
    {"opt_recovery_from_itunes", "OptRecoveryFromItunes"}, {"btn_prev", "PreviousStep"},
    {"rlistmsg", "RecoveryListMsg"}, {"headerr_device_name", "DeviceName"},
    {"headerr_backup_datetime", "BackupDate"}, {"header_file_size", "FileSize"},
    {"header_system_version", "SystemVersion"}, {"header_device_model", "DeviceModel"},
    {"rlistmsg1", "RecoveryListMsg1"}, {"rlistmsg2", "RecoveryListMsg2"},
    {"btn_choose_folder", "SelectDir"}, {"btn_recovery_now", "RecoveryNow"},
    {"header_user_image", "HeadImage"}, {"header_user_nick", "Nick"},
    {"btn_userback", "PreviousStep"}, {"btn_viewRec", "Scan"},
    {"btn_con_recovery", "RecoveryNow"}, {"connectsucc", "ConnectSucc"},
    {"opt_recovery_for_pc_data", "SelectDir"}, {"lab_empty", "EmptyData"},
    {"cgItemText", "CgItemText"},
};

// Language key of a category's name (buttons btn_type0 .. btn_type17, page titles).
const char* categoryNameKey(int category) {
    // The category index is cast to the engine's id, and the key is read from its row of the
    // category table.
    return quillmar::analysis::categoryRow(static_cast<CategoryId>(category)).nameKey;
}

// Position of each main-menu entry in the full menu; its text is "SysMenuLabel<n>".
constexpr std::pair<const char*, int> kSysMenuNumbers[] = {
    {"About", 1}, {"Help", 2}, {"HelpVideo", 3}, {"Web", 4}, {"update", 5},
    {"ChangeBackupDir", 6}, {"BakDir", 7}, {"Language", 8}, {"Exit", 9}};
// The submenu numbers also mark the language: the entry whose number minus one equals
// m_languageIndex gets the check mark.
constexpr std::pair<const char*, int> kSysSubMenuNumbers[] = {{"Language_chinese", 1}, {"Language_english", 2}};
constexpr std::pair<const char*, int> kTitleMenuNumbers[] = {
    {"ItunesBackup", 1}, {"ChangeBackupDir", 2}, {"BakDir", 3}, {"ExportWx", 4}, {"ExportQq", 5}};

constexpr const char* kCheckImage = "file='check.png' source='17,0,34,17' dest='2,2,19,19'";

}  // namespace

// The hooks call through the window's own members rather than copies of them. A pickFolder or
// openFolder replaced after construction is therefore also what ResultsView uses.
CMainFrame::CMainFrame(std::unique_ptr<AnalysisBridge> analysis, QWidget* parent)
    : WindowImplBase(parent), m_analysis(std::move(analysis)) {
    setWindowFlag(Qt::FramelessWindowHint);
    setObjectName(QStringLiteral("MainFrame"));
    pickFolder = [this](const QString& title, const QString& prompt, const QString& start) {
        return QFileDialog::getExistingDirectory(this, title.isEmpty() ? prompt : title, start);
    };
    openFolder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    openLink = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
    ResultsView::Hooks hooks;
    hooks.pickFolder = [this](const QString& title, const QString& prompt, const QString& start) {
        return pickFolder(title, prompt, start);
    };
    hooks.openFolder = [this](const QString& folder) { openFolder(folder); };
    hooks.deviceName = [this] { return m_deviceName; };
    hooks.sourcePath = [this] { return fs::path(m_sourcePath); };
    m_results = std::make_unique<ResultsView>(this, m_pm, std::move(hooks));
}

CMainFrame::~CMainFrame() {
    // The order matters. The results go first, because an export may still read the run's records.
    // The run is cancelled next. Clearing the size workers last joins them.
    m_results.reset();  // waits for an export that reads the run's records
    if (m_analysis) m_analysis->Cancel();
    StopSizeWorkers();
}

void CMainFrame::post(std::uint32_t msg, MsgParam wParam, MsgParam lParam) {
    PostMessage(msg, static_cast<quintptr>(wParam), lParam);
}

void CMainFrame::InitWindow() {
    PrepareMenus();
    m_languageIndex = AppConfiguration().languageIndex();

    const fs::path programFolder = quillmar::platform::executablePath().parent_path();
    // If the backup folder had to be settled elsewhere, the old and new places are kept and a
    // one-shot timer shows the notice once the window is up.
    const backup::BackupFolderState folder = backup::SettleBackupFolder(programFolder);
    m_backupFolder = folder.folder;
    if (folder.changed) {
        m_previousBackupFolder = folder.previous;
        SetTimer(kTimerBackupPathChanged, 1000);
    }
    quillmar::platform::ensureDir(quillmar::platform::imageCacheDir());

    LoadLanguageFonts();
    ApplyLanguage();
    // The connect tab starts on its first item.
    if (auto* connect = Find<CTabLayoutUI>(QStringLiteral("connect"))) connect->SelectItem(0);
    ListBackups();
}

// --- pages ----------------------------------------------------------------------------

void CMainFrame::ShowPage(int n) {
    static const char* const kPages[] = {"recoverying", "SelectUser", "ChatHistory", "extapps", "EmptyData"};
    // Only indexes 0 to 4 name a page. The source list is hidden, and the select bar appears only
    // on the results page.
    if (n < 0 || n > 4) return;
    if (auto* src = FindControl(QStringLiteral("l_list"))) src->SetVisible(false);
    for (int i = 0; i < 5; ++i)
        if (auto* c = FindControl(QString::fromLatin1(kPages[i]))) c->SetVisible(i == n);
    if (auto* bar = FindControl(QStringLiteral("selectbar"))) bar->SetVisible(n == kResultsPage);
    m_page = n;
}

void CMainFrame::ShowSourcePage() {
    ShowPage(kCategoryPage);
    if (auto* c = FindControl(QStringLiteral("l_list"))) c->SetVisible(true);
    if (auto* c = FindControl(QStringLiteral("extapps"))) c->SetVisible(false);
    // -1 marks the source page, so checks for the progress or results page never match it.
    m_page = -1;
}

void CMainFrame::ShowAnalysisStep(int step) {
    // Step 1 is the backup scan, and any other step is the analysis step. Either way the progress
    // text restarts at 0%.
    const bool backupStep = step == 1;
    SetTexts(QStringLiteral("text_msg_content1"), Lang(backupStep ? "Scanning1" : "ScanCompleted"));
    SetTexts(QStringLiteral("text_msg_content2"), Lang(backupStep ? "WaitingAnalysis" : "UnderAnalysis1"));
    if (auto* c = FindControl(QStringLiteral("bg-bum1"))) c->SetBkImage(backupStep ? "bg-bum-active.png" : "bg-bum-normal.png");
    if (auto* c = FindControl(QStringLiteral("bg-bum2"))) c->SetBkImage(backupStep ? "bg-bum-normal.png" : "bg-bum-active.png");
    if (auto* c = FindControl(QStringLiteral("scanWait"))) c->SetVisible(backupStep);
    if (auto* c = FindControl(QStringLiteral("analyWait"))) c->SetVisible(!backupStep);
    SetTexts(QStringLiteral("progress"), QStringLiteral("0%"));
}

// --- texts ----------------------------------------------------------------------------

void CMainFrame::SetTexts(const QString& name, const QString& text) {
    CControlUI* root = m_pm.GetRoot();
    if (!root) return;
    // Every control with that object name gets the text, so captions repeated across pages stay
    // alike.
    for (CControlUI* c : root->findChildren<CControlUI*>(name)) c->SetText(text);
}

void CMainFrame::ApplyLanguage() {
    for (const auto& [name, key] : kCaptions) SetTexts(QString::fromLatin1(name), Lang(key));
    // The category buttons are named btn_type0 up to the last category index.
    for (int i = 0; i < kCategoryCount; ++i) SetTexts(QStringLiteral("btn_type%1").arg(i), Lang(categoryNameKey(i)));
    const QString product = Lang("PRODUCTNAME");
    if (auto* t = FindControl(QStringLiteral("title"))) {
        t->SetText(product);
        t->SetToolTip(product);
    }
    setWindowTitle(product);
    if (auto* c = FindControl(QStringLiteral("btn_min"))) c->SetToolTip(Lang("BtnMin"));
    // Falls back to the restore text when the language has no maximise text.
    if (auto* c = FindControl(QStringLiteral("btn_max"))) c->SetToolTip(Lang("BtnMax").isEmpty() ? Lang("BtnRestore") : Lang("BtnMax"));
    if (auto* c = FindControl(QStringLiteral("btn_restore"))) c->SetToolTip(Lang("BtnRestore"));
    if (auto* c = FindControl(QStringLiteral("btn_close"))) c->SetToolTip(Lang("Close"));
    if (auto* c = FindControl(QStringLiteral("btn_about"))) c->SetText(QStringLiteral(" %1").arg(Lang("AboutSoft")));
    if (auto* c = FindControl(QStringLiteral("btn_menu"))) c->SetToolTip(Lang("BtnMenu"));
    // kCaptions has just reset text_msg_content1 and text_msg_content2 to their generic captions,
    // so the analysis step texts are set again while that page is showing.
    if (m_page == kProgressPage) ShowAnalysisStep(2);
    m_results->ApplyLanguage();
    ApplyMenuTexts();
    if (auto* list = Find<CListUI>(QStringLiteral("itunes_list")))
        if (auto* note = FindControl(QStringLiteral("rlistmsg1"))) note->SetVisible(m_listed && list->GetCount() == 0);
}

void CMainFrame::SwitchLanguage(int index) {
    // Only the two languages, 0 and 1, are offered, and switching is refused while an analysis
    // page is showing.
    if (index == m_languageIndex || index < 0 || index > 1) return;
    if (m_page == kProgressPage) {
        Message(Lang("CantSetLanUnderAnaly"), Lang("PromptTitle"), {Lang("confirm")});
        return;
    }
    // If the switch fails, the index, fonts and texts stay as they were.
    if (!::SwitchLanguage(kLanguageCodes[index])) return;
    m_languageIndex = index;
    LoadLanguageFonts();
    ApplyLanguage();
    // Result rows carry language texts, so they are rebuilt.
    if (m_page == kResultsPage) FillResults();
}

void CMainFrame::LoadLanguageFonts() {
    // "FontXml" names the font file of the language in use (written by the switch).
    const QString file = QString::fromStdWString(GetBaseSetting("FontXml")).trimmed();
    // If no font file is set, or the named file is not in the resource folder, the current fonts
    // are kept.
    if (file.isEmpty() || !QFileInfo::exists(QDir(CPaintManagerUI::GetResourcePath()).filePath(file))) return;
    try {
        ReloadFonts(file);
    } catch (const SkinError&) {
        // A damaged font file leaves the skin's own fonts in place.
    }
}

// --- menus ----------------------------------------------------------------------------

void CMainFrame::PrepareMenus() {
    m_sysMenu = new CMenuWnd(QStringLiteral("sys_menu.xml"), &m_pm, this);
    m_sysMenu->setObjectName(QStringLiteral("sys_menu"));
    m_titleMenu = new CMenuWnd(QStringLiteral("titlemenu.xml"), &m_pm, this);
    m_titleMenu->setObjectName(QStringLiteral("titlemenu"));
    // The account menu belongs to the account page of the messenger categories.
    (new CMenuWnd(QStringLiteral("usermenu.xml"), &m_pm, this))->setObjectName(QStringLiteral("usermenu"));
}

void CMainFrame::ApplyMenuTexts() {
    if (m_sysMenu) {
        for (const auto& [name, n] : kSysMenuNumbers)
            m_sysMenu->SetEntryText(QString::fromLatin1(name), Lang(QStringLiteral("SysMenuLabel%1").arg(n).toLatin1().constData()));
        for (const auto& [name, n] : kSysSubMenuNumbers) {
            m_sysMenu->SetEntryText(QString::fromLatin1(name), Lang(QStringLiteral("SysSubMenuLabel%1").arg(n).toLatin1().constData()));
            // For example, Language_english has number 2, so it is checked when m_languageIndex is
            // 1.
            m_sysMenu->SetEntryImage(QString::fromLatin1(name), n - 1 == m_languageIndex ? QString::fromLatin1(kCheckImage) : QString());
        }
    }
    if (m_titleMenu) {
        for (const auto& [name, n] : kTitleMenuNumbers)
            m_titleMenu->SetEntryText(QString::fromLatin1(name), Lang(QStringLiteral("TitleMenuLabel%1").arg(n).toLatin1().constData()));
    }
}

void CMainFrame::ShowMainMenu() {
    if (!m_sysMenu) return;
    CControlUI* button = FindControl(QStringLiteral("btn_menu"));
    // The menu opens just below the menu button, or at the cursor when that button is missing.
    m_sysMenu->popup(button ? button->mapToGlobal(QPoint(0, button->height())) : QCursor::pos());
}

void CMainFrame::ShowTitleMenu() {
    if (m_titleMenu) m_titleMenu->popup(QCursor::pos());
}

void CMainFrame::OnMenu(const QString& entry) {
    // Entry names are compared without regard to case.
    const auto is = [&entry](const char* name) { return entry.compare(QLatin1String(name), Qt::CaseInsensitive) == 0; };
    if (is("About")) ShowAbout();
    else if (is("Exit")) ConfirmQuit();
    else if (is("ChangeBackupDir")) ChangeBackupDir();
    else if (is("BakDir")) OpenItunesBackupFolder();
    else if (is("Language_chinese")) SwitchLanguage(0);
    else if (is("Language_english")) SwitchLanguage(1);
}

void CMainFrame::ChangeBackupDir() {
    const QString chosen = pickFolder(Lang("SelectDir"), Lang("SelectBackupFileDir"), PathText(m_backupFolder));
    if (chosen.isEmpty()) return;
    const fs::path folder = chosen.toStdString();
    // Choosing the folder already in use changes nothing.
    if (folder.native() == m_backupFolder.native()) return;
    m_backupFolder = folder;
    SetBackupPath(folder);
}

void CMainFrame::OpenItunesBackupFolder() {
    const fs::path folder = backup::ItunesBackupFolder(quillmar::platform::appDataDir());
    std::error_code ec;
    // The error_code form keeps a bad path from throwing; a missing folder gets a message instead.
    if (fs::is_directory(folder, ec)) openFolder(PathText(folder));
    else Message(Lang("PathNotExist"), Lang("Prompt"), {Lang("confirm")});
}

void CMainFrame::ShowAbout() {
    Message(QStringLiteral("%1\n%2").arg(Lang("PRODUCTNAME"), QStringLiteral(QUILLMAR_VERSION)), Lang("AboutSoft"),
            {Lang("confirm")});
}

int CMainFrame::Message(const QString& text, const QString& title, const QStringList& buttons, bool onTop) {
    return CMessageWnd::Show(this, text, title, buttons, onTop);
}

// --- quitting -------------------------------------------------------------------------

void CMainFrame::ConfirmQuit() {
    // The closing reminder and the question are separated by a blank line; trimmed drops the outer
    // newlines.
    const QString text = QStringLiteral("\n%1\n\n%2").arg(Lang("PromtBeforeClose"), Lang("SureWantQuit")).trimmed();
    // Button 0 is Quit. Any other answer, including a dismissed box, keeps the window open.
    if (Message(text, Lang("PromptTitle"), {Lang("Quit"), Lang("Cancel")}, true) != 0) return;
    m_quitConfirmed = true;
    // The close is queued so the message box is fully done first. closeEvent then sees the flag
    // and accepts.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    if (!m_quitConfirmed) {
        // Closing from outside (window manager) asks too.
        e->ignore();
        // The question is asked from a queued call, after this close event has been refused.
        QMetaObject::invokeMethod(this, &CMainFrame::ConfirmQuit, Qt::QueuedConnection);
        return;
    }
    // The run is stopped and the size workers joined before the window is allowed to close.
    if (m_analysis) m_analysis->Cancel();
    StopSizeWorkers();
    e->accept();
}

// --- notifications --------------------------------------------------------------------

void CMainFrame::Notify(TNotifyUI& msg) {
    // Menu and link messages need no sender. For everything else ResultsView is asked first, and a
    // true answer means it handled the message.
    if (msg.sType == QLatin1String("menu")) {
        OnMenu(msg.sText);
    } else if (msg.sType == QLatin1String("link")) {
        QDesktopServices::openUrl(QUrl(msg.sText));
    } else if (!msg.pSender || m_results->Notify(msg)) {
        return;
    } else if (msg.sType == QLatin1String("click")) {
        OnClick(msg.pSender);
    } else if (msg.sType == QLatin1String("selectchanged")) {
        OnSelectChanged(msg.pSender);
    } else if (msg.sType == QLatin1String("itemselect") && msg.pSender->GetName() == QLatin1String("userlist")) {
        // For the account list, wParam carries the chosen row index.
        OpenAccount(static_cast<int>(msg.wParam));
    }
}

void CMainFrame::OnSelectChanged(CControlUI* sender) {
    auto* option = qobject_cast<COptionUI*>(sender);
    // Only a newly selected option acts, not one being unselected.
    if (!option || !option->IsSelected()) return;
    const QString name = sender->GetName();
    auto* tabs = Find<CTabLayoutUI>(QStringLiteral("tl_main"));
    if (!tabs) return;
    if (name == QLatin1String("opt_recovery_from_device")) tabs->SelectItem(0);
    else if (name == QLatin1String("opt_recovery_from_itunes")) {
        tabs->SelectItem(1);
        // The backup list is built when its tab is first shown; later calls return at once.
        ListBackups();
    } else if (name == QLatin1String("opt_recovery_for_pc_data")) tabs->SelectItem(2);
}

void CMainFrame::OnClick(CControlUI* sender) {
    const QString name = sender->GetName();
    // Covers both btn_recovery_conn and btn_recovery_conn1.
    if (name.startsWith(QLatin1String("btn_recovery_conn"))) {
        if (auto* connect = Find<CTabLayoutUI>(QStringLiteral("connect"))) connect->SelectItem(0);
    } else if (name == QLatin1String("btn_recovery_now")) {
        UseSelectedBackup();
    } else if (name == QLatin1String("btn_choose_folder")) {
        ChooseFolder();
    } else if (name == QLatin1String("btn_back")) {
        CancelRun();
        ShowSourcePage();
    } else if (name == QLatin1String("btn_contacts")) {
        ShowSourcePage();
    } else if (name.startsWith(QLatin1String("btn_type"))) {
        bool ok = false;
        // The text after the 8-character "btn_type" is the category. For example, "btn_type12"
        // gives 12. A bad or out-of-range number does nothing.
        const int n = name.mid(8).toInt(&ok);
        if (ok && n >= 0 && n < kCategoryCount) StartCategory(n, sender);
    } else if (name == QLatin1String("btn_prev")) {
        StopAnalysisQuestion();
    } else if (name == QLatin1String("btn_return") || name == QLatin1String("btn_userback")) {
        ShowPage(kCategoryPage);
    } else if (name == QLatin1String("btn_close")) {
        ConfirmQuit();
    } else if (name == QLatin1String("btn_min")) {
        showMinimized();
    } else if (name == QLatin1String("btn_max") || name == QLatin1String("btn_restore")) {
        // Exactly one of the maximise and restore buttons stays visible, the one that fits the new
        // state.
        const bool maximise = name == QLatin1String("btn_max");
        if (maximise) showMaximized(); else showNormal();
        if (auto* c = FindControl(QStringLiteral("btn_max"))) c->SetVisible(!maximise);
        if (auto* c = FindControl(QStringLiteral("btn_restore"))) c->SetVisible(maximise);
    } else if (name == QLatin1String("btn_about")) {
        ShowAbout();
    } else if (name == QLatin1String("btn_menu")) {
        ShowMainMenu();
    }
}

void CMainFrame::HandleCustomMessage(unsigned msg, quintptr w, qintptr l) {
    switch (msg) {
    case WM_ANALYSIS_PROGRESS:
        // The progress text is updated only while the progress page is showing; l is the
        // percentage.
        if (m_page == kProgressPage) SetTexts(QStringLiteral("progress"), QStringLiteral("%1%").arg(l));
        break;
    case WM_PROGRESSMSG:
        if (auto* bar = Find<CProgressUI>(QStringLiteral("ProgressBar"))) {
            // w is the work done and l the total, and a total below 1 is treated as 1. For
            // example, w = 30 and l = 120 give 25.
            const qint64 total = std::max<qint64>(1, l);
            bar->SetValue(static_cast<int>(static_cast<qint64>(w) * 100 / total));
        }
        break;
    case WM_SHOW_PAGE:
        // A page message of a run that was cancelled meanwhile is stale.
        if (!m_analysisRunning) break;
        // The flag is cleared so only the first page message of a run takes effect.
        m_analysisRunning = false;
        if (w == kResultsPage) FillResults();
        if (w == kAccountPage) FillAccounts();
        if (w == kEmptyPage) SetTexts(QStringLiteral("lab_empty_type"), Lang(categoryNameKey(m_category)));
        ShowPage(static_cast<int>(w));
        break;
    case WM_TITLE_MENU:
        ShowTitleMenu();
        break;
    case WM_BACKUP_STATUS:
        if (w == kBackupPasswordProtected) OnBackupPasswordProtected();
        break;
    default:
        break;
    }
}

void CMainFrame::OnTimer(int id) {
    // Each timer is killed on its first tick, so every timer fires once.
    KillTimer(id);  // every timer fires once
    if (id == kTimerBackupPathChanged) {
        // The two %s places take the previous folder, then the new one.
        const QString text = FillText(Lang("BackupPathChanged"), {PathText(m_previousBackupFolder), PathText(m_backupFolder)});
        Message(text, Lang("PromptTitle"), {Lang("confirm")}, true);
    }
}

// --- sources --------------------------------------------------------------------------

void CMainFrame::ListBackups() {
    // The backup list is built once per window.
    if (m_listed) return;
    const fs::path programFolder = quillmar::platform::executablePath().parent_path();
    const auto roots = backup::BackupRoots(m_backupFolder, programFolder, quillmar::platform::appDataDir());
    const std::string devconf = backup::ReadDevconf();
    for (const auto& entry : backup::ListBackups(roots, devconf)) AddBackupItem(entry);
    m_listed = true;
    if (auto* list = Find<CListUI>(QStringLiteral("itunes_list")))
        if (auto* note = FindControl(QStringLiteral("rlistmsg1"))) note->SetVisible(list->GetCount() == 0);
}

void CMainFrame::AddBackupItem(const backup::BackupListEntry& entry) {
    auto* list = Find<CListUI>(QStringLiteral("itunes_list"));
    if (!list) return;
    CControlUI* row = CDialogBuilder::Create(QStringLiteral("Item_Device.xml"), &m_pm);
    const auto set = [row](const char* name, const QString& text) {
        if (CControlUI* c = row->FindSubControl(QString::fromLatin1(name))) c->SetText(text);
    };
    set("item_device_name", ToQ(entry.deviceName));
    set("item_backup_datetime", ToQ(entry.dateText));
    set("item_system_version", ToQ(entry.systemVersion));
    set("item_device_model", ToQ(entry.deviceModel));
    // The lock icon and its tooltip are set only for an encrypted backup.
    if (CControlUI* lock = row->FindSubControl(QStringLiteral("item_lock")); lock && entry.encrypted) {
        lock->SetBkImage(QStringLiteral("row_lock.png"));
        lock->setToolTip(Lang("BackupPasswordTitle"));
    }
    if (CControlUI* size = row->FindSubControl(QStringLiteral("item_file_size"))) {
        BackupRow r;
        r.path = entry.path;
        r.sizeLabel = size;
        // rowIndex is the row's position in m_backupRows. The queued update and UseSelectedBackup
        // both index by it.
        r.rowIndex = static_cast<int>(m_backupRows.size());
        r.measuring = std::make_shared<std::atomic<bool>>(true);
        m_backupRows.push_back(r);
        QPointer<CMainFrame> self(this);
        // Each worker measures with a stop check. If it was not stopped, it queues the formatted
        // size to the window thread. That queued call checks again that the window still exists
        // and the index is in range. The shared flag is cleared at the end so MeasuringCount no
        // longer counts the row.
        m_sizeWorkers.emplace_back([self, path = r.path, index = r.rowIndex, flag = r.measuring](std::stop_token stop) {
            const uint64_t bytes = backup::MeasureFolderSize(path, [&stop] { return stop.stop_requested(); });
            if (!stop.stop_requested() && self) {
                const QString text = QString::fromStdString(backup::FormatByteSize(bytes));
                QMetaObject::invokeMethod(self.data(), [self, index, text] {
                    if (!self || index >= static_cast<int>(self->m_backupRows.size())) return;
                    // data() is null once the label has been deleted, and then no text is set.
                    if (auto* label = self->m_backupRows[index].sizeLabel.data()) label->SetText(text);
                }, Qt::QueuedConnection);
            }
            *flag = false;
        });
    }
    list->Add(row);
}

int CMainFrame::MeasuringCount() const {
    // Counts the rows whose size is still being measured.
    return static_cast<int>(std::count_if(m_backupRows.begin(), m_backupRows.end(),
                                          [](const BackupRow& r) { return r.measuring && r.measuring->load(); }));
}

void CMainFrame::StopSizeWorkers() {
    // A stop is requested from all workers first, so clearing them, which joins each one, does not
    // wait for full measurements.
    for (auto& w : m_sizeWorkers) w.request_stop();
    m_sizeWorkers.clear();  // joins
}

void CMainFrame::UseSelectedBackup() {
    // The source is cleared first, so any early return or refused password leaves no source
    // chosen.
    m_sourcePath.clear();
    auto* list = Find<CListUI>(QStringLiteral("itunes_list"));
    if (!list) return;
    const int sel = list->GetCurSel();
    if (sel < 0 || sel >= static_cast<int>(m_backupRows.size())) return;
    // The selected list row is used as an index into m_backupRows.
    m_sourcePath = m_backupRows[sel].path.string();
    if (CControlUI* row = list->GetItemAt(sel))
        if (CControlUI* name = row->FindSubControl(QStringLiteral("item_device_name"))) m_deviceName = name->GetText();
    // An encrypted backup asks for its password once per run before its categories.
    if (!m_sourcePath.empty() && !CPasswordWnd::Unlock(this, m_sourcePath)) m_sourcePath.clear();
    if (!m_sourcePath.empty()) ShowPage(kCategoryPage);
}

void CMainFrame::ChooseFolder() {
    const QString picked = pickFolder(Lang("SelectDir"), Lang("RecoveryListMsg2"), QString());
    if (picked.isEmpty()) return;
    // An empty answer means the folder is not accepted as a backup.
    const auto accepted = backup::ProbeBackupFolder(fs::path(picked.toStdString()));
    if (!accepted) {
        // Nothing changes: the previous source stays as it was.
        Message(Lang("FolderError"), Lang("PromptTitle"), {Lang("confirm")});
        return;
    }
    if (!CPasswordWnd::Unlock(this, *accepted)) return;  // the previous source stays
    m_sourcePath = accepted->string();
    m_deviceName.clear();
    ShowPage(kCategoryPage);
}

// --- analysis -------------------------------------------------------------------------

void CMainFrame::StartCategory(int category, CControlUI* button) {
    auto* tabs = Find<CTabLayoutUI>(QStringLiteral("tl_main"));
    // Tab 2 is assumed when tl_main is missing. Tab 0 is the device tab, and it never starts a
    // run.
    const int tab = tabs ? tabs->GetCurSel() : 2;
    m_category = category;
    if (auto* img = FindControl(QStringLiteral("btn_img"))) {
        const auto* b = qobject_cast<CButtonUI*>(button);
        img->SetBkImage(b ? ImageFileOf(b->GetNormalImage()) : QString());
    }
    // Any previous run and its results are dropped before the progress page is shown.
    CancelRun();
    ShowPage(kProgressPage);
    ShowAnalysisStep(2);
    std::string error;
    // A start needs a tab other than 0, a chosen source and a bridge, and then the bridge must
    // accept the run.
    const bool started = tab != 0 && !m_sourcePath.empty() && m_analysis &&
                         m_analysis->Start(m_sourcePath, category, *this, &error);
    if (!started) {
        // The bridge's reason is shown first, if it gave one, followed by the invalid-path notice.
        if (!error.empty()) Message(ToQ(error), Lang("PromptTitle"), {Lang("confirm")});
        Message(ToQ(m_sourcePath), Lang("InvalidPath"), {Lang("confirm")});
        // Staying on a progress page that nothing moves would trap the user.
        ShowPage(kCategoryPage);
        return;
    }
    // The flag is set only once the run has started, so that run's page message will be accepted.
    m_analysisRunning = true;
    SetTexts(QStringLiteral("Lab_type"), button->GetText());
}

void CMainFrame::CancelRun() {
    // The rows point at the run's records: they go before the run can.
    ClearResults();
    if (m_analysis) m_analysis->Cancel();
    m_analysisRunning = false;
    // The stopped worker may have posted progress or its page just before it ended:
    // those messages belong to a run that no longer exists.
    QCoreApplication::removePostedEvents(this, CMessageEvent::eventType());
}

void CMainFrame::StopAnalysisQuestion() {
    if (Message(Lang("SureWantStop"), Lang("PromptTitle"), {Lang("Stop"), Lang("NotStop")}) != 0) return;
    CancelRun();
    ShowPage(kCategoryPage);
}

void CMainFrame::ClearResults() { m_results->Clear(); }

void CMainFrame::FillResults() {
    if (!m_analysis) return;
    SetTexts(QStringLiteral("result_title"), m_category >= 0 ? Lang(categoryNameKey(m_category)) : QString());
    const AnalysisBridge::Lost lost = m_analysis->LostRecords();
    QString lostLine;
    if (lost.count > 0) {
        const auto day = [](double t) {
            // A time of zero or below is shown as "?".
            return t > 0 ? QString::fromStdWString(FormatTimeText(static_cast<int64_t>(t), 1)) : QStringLiteral("?");
        };
        // The text's %1 takes the lost count, and %2 and %3 take the first and last days.
        lostLine = Lang("LostRecords").arg(lost.count).arg(day(lost.from), day(lost.to));
    }
    SetTexts(QStringLiteral("result_lost"), lostLine);
    m_results->Show(m_category, m_analysis->TopLevelRecords());
}

void CMainFrame::FillAccounts() {
    auto* list = Find<CListUI>(QStringLiteral("userlist"));
    if (!list || !m_analysis) return;
    // The account rows are rebuilt from scratch each time the page is filled.
    list->RemoveAll();
    for (const std::wstring& name : m_analysis->AccountNames()) {
        auto* row = new CListLabelElementUI();
        row->SetFixedHeight(44);
        row->SetText(QString::fromStdWString(name));
        list->Add(row);
    }
}

void CMainFrame::OpenAccount(int row) {
    // Works only on the account page; the bridge also refuses while a run is going or the row is
    // out of range.
    if (m_page != kAccountPage || !m_analysis || !m_analysis->OpenAccount(row)) return;
    FillResults();
    ShowPage(kResultsPage);
}

}  // namespace quillmar::app
