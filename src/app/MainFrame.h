#pragma once
// The main window: source page (device, iTunes backups, any folder), category page,
// progress page, account page, results page and the page for empty results; the menus,
// the language switch and the quit question.
#include "app/AnalysisBridge.h"
#include "app/ResultsView.h"
#include "backup/Discovery.h"
#include "duilib/UIlib.h"
#include "platform/MessageTarget.h"

#include <QPointer>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace quillmar::app {

class CMainFrame : public DuiLib::WindowImplBase, public MessageTarget {
    Q_OBJECT
public:
    enum Page { kProgressPage = 0, kAccountPage = 1, kResultsPage = 2, kCategoryPage = 3, kEmptyPage = 4 };
    enum Timer { kTimerBackupPathChanged = 1011 };
    // Status codes of the device backup (WM_BACKUP_STATUS's wParam) handled here.
    enum BackupStatus { kBackupPasswordProtected = 257 };
    // The help page on encrypted iTunes backups.
    static constexpr const char* kEncryptedBackupHelpUrl = "https://support.apple.com/HT205220";
    static constexpr int kCategoryCount = 18;

    explicit CMainFrame(std::unique_ptr<AnalysisBridge> analysis, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // MessageTarget: workers post here from any thread.
    void post(std::uint32_t msg, MsgParam wParam, MsgParam lParam) override;

    void ShowPage(int n);
    void ShowSourcePage();
    void ApplyLanguage();
    void SwitchLanguage(int index);
    void ConfirmQuit();
    void ListBackups();
    void ShowAnalysisStep(int step);  // 1 device backup, 2 analysis

    int CurrentPage() const { return m_page; }  // -1 while the source page shows
    int Category() const { return m_category; }
    ResultsView* Results() const { return m_results.get(); }
    int LanguageIndex() const { return m_languageIndex; }
    const std::string& SourcePath() const { return m_sourcePath; }
    const QString& DeviceName() const { return m_deviceName; }
    const std::filesystem::path& BackupFolder() const { return m_backupFolder; }
    bool QuitConfirmed() const { return m_quitConfirmed; }
    DuiLib::CMenuWnd* MainMenu() const { return m_sysMenu; }
    DuiLib::CMenuWnd* TitleMenu() const { return m_titleMenu; }
    // Size workers still running.
    int MeasuringCount() const;

    // Replaceable for tests: the folder chooser (title, prompt, start folder; an empty
    // answer cancels) and the file browser opener.
    std::function<QString(const QString& title, const QString& prompt, const QString& start)> pickFolder;
    std::function<void(const QString& folder)> openFolder;
    std::function<void(const QString& url)> openLink;
    // Where the device backup is written, once the device-backup flow knows it.
    void SetDeviceBackupFolder(std::filesystem::path folder) { m_deviceBackupFolder = std::move(folder); }

protected:
    QString GetSkinFile() const override { return QStringLiteral("FrameWnd.xml"); }
    void InitWindow() override;
    void Notify(DuiLib::TNotifyUI& msg) override;
    void HandleCustomMessage(unsigned msg, quintptr w, qintptr l) override;
    void OnTimer(int id) override;
    void closeEvent(QCloseEvent* e) override;

private:
    struct BackupRow {
        std::filesystem::path path;
        QPointer<DuiLib::CControlUI> sizeLabel;
        int rowIndex = 0;
        std::shared_ptr<std::atomic<bool>> measuring;
    };

    void OnClick(DuiLib::CControlUI* sender);
    void OnSelectChanged(DuiLib::CControlUI* sender);
    void OnMenu(const QString& entry);
    // The device's backups are protected by a password.
    void OnBackupPasswordProtected();
    void AddBackupItem(const backup::BackupListEntry& entry);
    void UseSelectedBackup();
    void ChooseFolder();
    void StartCategory(int category, DuiLib::CControlUI* button);
    void StopAnalysisQuestion();
    void CancelRun();
    // Empties the record list and the detail pane (before the records they show go).
    void ClearResults();
    void FillResults();
    // The account page: the chosen account's records on the results page.
    void OpenAccount(int row);
    void FillAccounts();
    void ShowMainMenu();
    void ShowTitleMenu();
    void PrepareMenus();
    void ApplyMenuTexts();
    void LoadLanguageFonts();
    void ChangeBackupDir();
    void OpenItunesBackupFolder();
    void ShowAbout();
    int Message(const QString& text, const QString& title, const QStringList& buttons, bool onTop = false);
    void SetTexts(const QString& name, const QString& text);
    void StopSizeWorkers();

    std::unique_ptr<AnalysisBridge> m_analysis;
    int m_page = -1;
    int m_category = -1;
    int m_languageIndex = 0;
    std::string m_sourcePath;
    QString m_deviceName;
    std::filesystem::path m_backupFolder, m_previousBackupFolder, m_deviceBackupFolder;
    bool m_listed = false;
    bool m_quitConfirmed = false;
    bool m_analysisRunning = false;
    std::vector<BackupRow> m_backupRows;
    std::vector<std::jthread> m_sizeWorkers;
    std::unique_ptr<ResultsView> m_results;
    QPointer<DuiLib::CMenuWnd> m_sysMenu, m_titleMenu;
};

// Program start: configuration (a failure warns and ends), skin folder, main window.
// Returns the process exit status.
int RunApplication(int argc, char** argv);

}  // namespace quillmar::app
