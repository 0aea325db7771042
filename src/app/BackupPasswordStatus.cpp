// The device backup reports that the phone protects its backups with a password. Users
// used to be told only to turn the protection off; an encrypted backup is readable with
// its password, so when the device's backup folder holds one, the window offers to go on
// with the password (asked once per backup, kept for the run) to the category page.
#include "app/MainFrame.h"
#include "app/PasswordWnd.h"
#include "backup/BackupProperties.h"
#include "platform/LangText.h"

namespace quillmar::app {

namespace {
QString LangText(const char* key) { return QString::fromStdWString(GetLangText(std::string_view(key))); }
}  // namespace

void CMainFrame::OnBackupPasswordProtected() {
    const bool readable = !m_deviceBackupFolder.empty() && backup::IsEncryptedBackup(m_deviceBackupFolder);
    QStringList buttons;
    if (readable) buttons << LangText("EnterBackupPassword");
    buttons << LangText("Help") << LangText("Close");
    const int answer = Message(QStringLiteral("\n%1").arg(LangText("ClearItunesPass")), LangText("PromptTitle"), buttons);
    const int help = readable ? 1 : 0;
    if (readable && answer == 0 && CPasswordWnd::Unlock(this, m_deviceBackupFolder)) {
        m_sourcePath = m_deviceBackupFolder.string();
        ShowPage(kCategoryPage);
        return;
    }
    if (answer == help && openLink) openLink(QString::fromLatin1(kEncryptedBackupHelpUrl));
    ShowSourcePage();
    if (auto* connect = Find<DuiLib::CTabLayoutUI>(QStringLiteral("connect"))) connect->SelectItem(1);
}

}  // namespace quillmar::app
