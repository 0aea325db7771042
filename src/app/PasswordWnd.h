#pragma once
// The modal password window of an encrypted backup ("PasswordBox.xml"): the password
// with a "show password" toggle, the key derivation run on a worker thread with its
// progress shown, a wrong password told and asked again. On success the backup's keys
// are kept for the rest of the run, so the file index opens it.
//
//   if (backup::IsEncryptedBackup(folder) && !backup::rememberedBackupKeys(folder))
//       if (!CPasswordWnd::Unlock(this, folder)) return;   // cancelled
#include <QDialog>

#include <filesystem>
#include <memory>
#include <thread>

#include "backup/BackupProperties.h"
#include "backup/BackupUnlock.h"
#include "duilib/UIlib.h"

class CPasswordWnd : public QDialog, public DuiLib::INotifyUI {
    Q_OBJECT
public:
    CPasswordWnd(QWidget* parent, std::filesystem::path folder);
    ~CPasswordWnd() override;
    // True when the backup is unlocked (now or before); false when the user gave up.
    static bool Unlock(QWidget* parent, const std::filesystem::path& folder);

    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CPaintManagerUI& Manager() { return m_pm; }
    void reject() override;

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void StartUnlock();
    void Finished(quillmar::backup::UnlockResult result);
    void SetBusy(bool busy);

    DuiLib::CPaintManagerUI m_pm;
    std::filesystem::path m_folder;
    std::jthread m_worker;
    bool m_busy = false;
};
