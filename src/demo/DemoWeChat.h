#pragma once
// The demo phone's WeChat account (in Chinese): a mother, a teacher, a class chat room,
// an official account and a deleted friend; some messages deleted (kept in the
// full-text index and a session file).
#include <filesystem>

#include "demo/BackupBuilder.h"

namespace quillmar::demo {

// Writes the account below `staging` and adds its files to the backup.
void addDemoWeChat(BackupBuilder& builder, const std::filesystem::path& staging);

}  // namespace quillmar::demo
