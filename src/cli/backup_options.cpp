#include "cli/backup_options.h"

namespace quillmar::cli {

void addBackupAccessOptions(ArgParser& args, BackupAccess& access) {
    args.value("--password-file", "FILE",
               "password of an encrypted backup, the first line of FILE (else $QUILLMAR_BACKUP_PASSWORD, "
               "else a prompt on a terminal)",
               access.passwordFile);
    args.value("--key-file", "FILE",
               "key of an encrypted backup, read from FILE; a FILE that does not exist receives the key "
               "derived from the password (mode 0600)",
               access.keyFile);
    args.value("--account", "ID", "the messenger account to read (messenger categories)", access.account);
}

}  // namespace quillmar::cli
