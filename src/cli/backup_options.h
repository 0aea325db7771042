#pragma once
// The options of every command that reads a backup: the password or key of an
// encrypted backup, and the messenger account to read. Declared here once so that
// every such command accepts them with the same names and help.
//
//   BackupAccess access;
//   ArgParser args("find");
//   addBackupAccessOptions(args, access);
#include <string>

#include "cli/arg_parser.h"

namespace quillmar::cli {

struct BackupAccess {
    std::string passwordFile;  // --password-file FILE: the backup password, first line of FILE
    std::string keyFile;       // --key-file FILE: the backup's key instead of its password
    std::string account;       // --account ID: the messenger account of the messenger categories
};

void addBackupAccessOptions(ArgParser& args, BackupAccess& access);

}  // namespace quillmar::cli
