/*
 * Runs the modal password dialog of an encrypted backup. The static Unlock returns at once when
 * the folder is not encrypted or its keys are already remembered; otherwise it builds the dialog
 * and blocks in exec. Return in the field or the Unlock button calls StartUnlock, which moves the
 * password into a jthread running backup::unlockBackup. Progress fractions and the final result
 * are queued back to the window thread through a QPointer, so a destroyed dialog ignores them.
 * Finished either remembers the keys and ends with 1, or shows the failure and waits for another
 * try, while cancel, close and destruction stop and join the worker first.
 */
#include "app/PasswordWnd.h"

#include <QLineEdit>
#include <QPointer>

#include "platform/LangText.h"

using namespace DuiLib;
namespace backup = quillmar::backup;

namespace {

// Looks up the localized text for key; when the language table gives an empty text, the UTF-8
// fallback is shown instead.
QString Lang(const char* key, const char* fallback) {
    const QString text = QString::fromStdWString(GetLangText(std::string_view(key)));
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

// Wipes the text of a QString in place.
void Wipe(QString& s) {
    s.fill(QChar(u'\0'));
    s.clear();
}

}  // namespace

// Builds the frameless modal dialog from PasswordBox.xml and registers itself as notifier, so
// Notify receives the controls' events. It then localizes the texts, sizes the window to the
// skin's initial size and focuses the password field.
CPasswordWnd::CPasswordWnd(QWidget* parent, std::filesystem::path folder) : QDialog(parent), m_folder(std::move(folder)) {
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setModal(true);
    setObjectName(QStringLiteral("PasswordWnd"));
    m_pm.Init(this);
    m_pm.AddNotifier(this);
    CControlUI* root = CDialogBuilder::Create(QStringLiteral("PasswordBox.xml"), &m_pm);
    root->setParent(this);
    root->show();
    m_pm.AttachRoot(root);
    const QString title = Lang("BackupPasswordTitle", "Encrypted backup");
    setWindowTitle(title);
    if (auto* t = m_pm.FindControl(QStringLiteral("title"))) t->SetText(title);
    if (auto* t = m_pm.FindControl(QStringLiteral("text"))) t->SetText(Lang("BackupEncrypted", "This backup is encrypted."));
    if (auto* c = m_pm.FindControl(QStringLiteral("chk_show_password"))) c->SetText(Lang("ShowPassword", "Show password"));
    if (auto* b = m_pm.FindControl(QStringLiteral("btn_1"))) b->SetText(Lang("Unlock", "Unlock"));
    if (auto* b = m_pm.FindControl(QStringLiteral("btn_2"))) b->SetText(Lang("Cancel", "Cancel"));
    // The root control is laid over the whole window here, and resizeEvent keeps it that way
    // afterwards.
    resize(m_pm.initSize);
    root->setGeometry(rect());
    if (auto* e = m_pm.Find<CEditUI>(QStringLiteral("edit_password"))) e->editor()->setFocus();
}

// The worker is stopped and joined before the members it reaches go; request_stop is what the
// cancel callback handed to unlockBackup reports. The root built in the constructor is then
// deleted and detached from the manager.
CPasswordWnd::~CPasswordWnd() {
    if (m_worker.joinable()) {
        m_worker.request_stop();
        m_worker.join();
    }
    delete m_pm.GetRoot();
    m_pm.AttachRoot(nullptr);
}

void CPasswordWnd::resizeEvent(QResizeEvent*) {
    if (m_pm.GetRoot()) m_pm.GetRoot()->setGeometry(rect());
}

// Escape, Cancel and the close button all end here; result 0 makes Unlock return false.
void CPasswordWnd::reject() {
    if (m_worker.joinable()) {  // cancelling stops the derivation, then closes
        m_worker.request_stop();
        m_worker.join();
    }
    done(0);
}

void CPasswordWnd::Notify(TNotifyUI& msg) {
    if (!msg.pSender) return;
    const QString name = msg.pSender->GetName();
    // Toggling the check box switches the editor between plain and masked echo.
    if (msg.sType == QLatin1String("selectchanged") && name == QLatin1String("chk_show_password")) {
        auto* box = static_cast<CCheckBoxUI*>(msg.pSender);
        if (auto* e = m_pm.Find<CEditUI>(QStringLiteral("edit_password")))
            e->editor()->setEchoMode(box->GetCheck() ? QLineEdit::Normal : QLineEdit::Password);
    } else if (msg.sType == QLatin1String("return") && name == QLatin1String("edit_password")) {
        StartUnlock();
    } else if (msg.sType == QLatin1String("click")) {
        if (name == QLatin1String("btn_1")) StartUnlock();
        else if (name == QLatin1String("btn_2") || name == QLatin1String("btn_close")) reject();
    }
}

// m_busy makes StartUnlock ignore further requests while a derivation runs. The progress bar
// restarts at 0 on every change and is visible only while busy.
void CPasswordWnd::SetBusy(bool busy) {
    m_busy = busy;
    if (auto* b = m_pm.FindControl(QStringLiteral("btn_1"))) b->SetEnabled(!busy);
    if (auto* e = m_pm.FindControl(QStringLiteral("edit_password"))) e->SetEnabled(!busy);
    if (auto* p = m_pm.Find<CProgressUI>(QStringLiteral("progress_unlock"))) {
        p->SetValue(0);
        p->SetVisible(busy);
    }
}

void CPasswordWnd::StartUnlock() {
    if (m_busy) return;
    auto* edit = m_pm.Find<CEditUI>(QStringLiteral("edit_password"));
    if (!edit) return;
    // The text is converted to a UTF-8 std::string for the worker, and the QString copy is wiped
    // at once.
    QString typed = edit->GetText();
    std::string password = typed.toStdString();
    Wipe(typed);
    if (auto* t = m_pm.FindControl(QStringLiteral("text"))) t->SetText(Lang("Unlocking", "Unlocking the backup..."));
    SetBusy(true);
    // m_busy was false, so any earlier run has already delivered its result, but its thread may
    // still be joinable. It is joined before its jthread is replaced.
    if (m_worker.joinable()) m_worker.join();
    // The queued callbacks capture this QPointer rather than the raw pointer, so they can tell the
    // dialog has been destroyed.
    QPointer<CPasswordWnd> self(this);
    // Key derivation takes seconds: off the window thread, progress posted back.
    m_worker = std::jthread([self, folder = m_folder, password = std::move(password)](std::stop_token stop) mutable {
        backup::UnlockResult r = backup::unlockBackup(
            folder, password,
            [self](double fraction) {
                // The callback runs on the worker thread and is queued to the window thread. A
                // fraction of 0.37 shows as 37.
                QMetaObject::invokeMethod(self.data(), [self, fraction] {
                    if (!self) return;
                    if (auto* p = self->m_pm.Find<CProgressUI>(QStringLiteral("progress_unlock")))
                        p->SetValue(static_cast<int>(fraction * 100));
                }, Qt::QueuedConnection);
            },
            [&stop] { return stop.stop_requested(); });
        // The worker's copy of the password is zeroed as soon as the derivation returns, whatever
        // its outcome.
        std::fill(password.begin(), password.end(), '\0');
        // A stopped run posts nothing, because the dialog is closing or being destroyed.
        if (stop.stop_requested()) return;
        QMetaObject::invokeMethod(self.data(), [self, r = std::move(r)]() mutable {
            if (self) self->Finished(std::move(r));
        }, Qt::QueuedConnection);
    });
}

// Runs on the window thread with the worker's result. SetBusy(false) comes first, so a failed try
// leaves the field and button usable again.
void CPasswordWnd::Finished(backup::UnlockResult result) {
    SetBusy(false);
    if (result.ok()) {
        // The keys are stored under the folder, which lets the rememberedBackupKeys check in
        // Unlock pass later without showing the dialog.
        backup::rememberBackupKeys(m_folder, result.keys);
        done(1);
        return;
    }
    QString text;
    switch (result.status) {
    case backup::UnlockStatus::WrongPassword: text = Lang("WrongBackupPassword", "The password is wrong. Try again."); break;
    case backup::UnlockStatus::EmptyPassword: text = Lang("EmptyBackupPassword", "Enter the backup's password."); break;
    case backup::UnlockStatus::DamagedKeybag:
        text = Lang("DamagedKeybag", "The backup's keybag is damaged; the backup cannot be unlocked.");
        break;
    // Other statuses use the backup library's own text rather than a language key.
    default: text = QString::fromUtf8(backup::unlockStatusText(result.status)); break;
    }
    if (auto* t = m_pm.FindControl(QStringLiteral("text"))) t->SetText(text);
    if (auto* e = m_pm.Find<CEditUI>(QStringLiteral("edit_password"))) {
        // Selecting the rejected password lets the next typing replace it.
        e->editor()->selectAll();
        e->editor()->setFocus();
    }
}

// Returns true without any window for an unencrypted or already unlocked folder. Otherwise the
// result is true only when Finished ended the dialog with 1.
bool CPasswordWnd::Unlock(QWidget* parent, const std::filesystem::path& folder) {
    if (!backup::IsEncryptedBackup(folder) || backup::rememberedBackupKeys(folder)) return true;
    CPasswordWnd wnd(parent, folder);
    // Centres the dialog on the parent's geometry.
    if (parent) wnd.move(parent->geometry().center() - wnd.rect().center());
    return wnd.exec() == 1;
}
