#pragma once
// Unlocking an encrypted backup for a command that reads one. The key comes, in this
// order, from --key-file FILE (when the file exists), --password-file FILE (its first
// line), the environment variable QUILLMAR_BACKUP_PASSWORD, or a prompt without echo
// when standard input is a terminal (three tries). A --key-file that does not exist yet
// receives the key derived from the password (mode 0600), for later batch runs.
//
//   BackupAccess access;
//   addBackupAccessOptions(args, access);        // cli/backup_options.h
//   if (int status = unlockIfEncrypted(backup, access, "quillmar-cli analyze")) return status;
#include <string>

#include "cli/backup_options.h"

namespace quillmar::cli {

inline constexpr const char* kPasswordVariable = "QUILLMAR_BACKUP_PASSWORD";
// 0 when the backup can be read: it is not encrypted, or it is unlocked for this run.
// Otherwise 2, after saying why on stderr (the backup is encrypted and how to give the
// password, a wrong password, a damaged keybag, an unreadable key or password file).
int unlockIfEncrypted(const std::string& backup, const BackupAccess& access, const char* who);

}  // namespace quillmar::cli
