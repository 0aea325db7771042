#pragma once
// The user's settings file "QuillmarIphone.ini" (in the configuration folder).
//   [<text of "StorageConfig">] BackupPath  folder for new device backups
//                               SavePath    last export target (empty: documents folder)
//   [QQExport] QQExport                     last target of the QQ archive
//   [WxExport] WxExport                     last target of the WeChat archive
// The storage section is named by the language text of "StorageConfig"; when no text
// is loaded the key itself is used, so a section name is never empty.
#include <filesystem>
#include <string>
#include <string_view>


std::string StorageSection();  // UTF-8

std::string GetUserSetting(std::string_view section, std::string_view key);
bool SetUserSetting(std::string_view section, std::string_view key, std::string_view value);

// SavePath as a folder; empty when unset.
std::filesystem::path GetSavePath();
// Written also when empty (a cancelled folder choice forgets the remembered folder).
bool SetSavePath(const std::filesystem::path& folder);
// The folder to offer in the export folder choice: SavePath, else the documents folder.
std::filesystem::path DefaultExportFolder();

std::filesystem::path GetBackupPath();
bool SetBackupPath(const std::filesystem::path& folder);

