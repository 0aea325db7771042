/*
 * Declares the three shared options as plain value options, so a repeated one keeps its last value
 * in the caller's BackupAccess.
 */
#include "cli/backup_options.h"

namespace quillmar::cli {

void addBackupAccessOptions(ArgParser& args, BackupAccess& access) {
    args.value("--password-file", "FILE", "password of an encrypted backup, read from FILE",
               access.passwordFile);
    args.value("--key-file", "FILE", "key of an encrypted backup, read from FILE", access.keyFile);
    args.value("--account", "ID", "the messenger account to read (messenger categories)", access.account);
}

}  // namespace quillmar::cli
