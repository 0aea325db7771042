/*
 * Reads and writes keys of the user settings INI through the IniFile profile functions, always on
 * userSettingsFile(). The save and backup folders live in the storage section, which is named by
 * the loaded language's text for "StorageConfig", so switching language changes which section is
 * used.
 */
#include "platform/UserSettings.h"

#include "platform/IniFile.h"
#include "platform/LangText.h"
#include "platform/Paths.h"


std::string StorageSection() {
    std::string s = GetLangTextUtf8("StorageConfig");
    // Before any language table has loaded, the text is empty and the section is "StorageConfig".
    return s.empty() ? std::string("StorageConfig") : s;
}

std::string GetUserSetting(std::string_view section, std::string_view key) {
    return quillmar::platform::ReadProfileString(quillmar::platform::userSettingsFile(), section, key);
}

bool SetUserSetting(std::string_view section, std::string_view key, std::string_view value) {
    return quillmar::platform::WriteProfileString(quillmar::platform::userSettingsFile(), section, key, value);
}

std::filesystem::path GetSavePath() {
    // An unset key gives an empty path.
    return std::filesystem::path(GetUserSetting(StorageSection(), "SavePath"));
}

bool SetSavePath(const std::filesystem::path& folder) {
    return SetUserSetting(StorageSection(), "SavePath", folder.string());
}

std::filesystem::path DefaultExportFolder() {
    std::filesystem::path p = GetSavePath();
    // An empty SavePath falls back to the documents folder.
    return p.empty() ? quillmar::platform::documentsDir() : p;
}

std::filesystem::path GetBackupPath() {
    return std::filesystem::path(GetUserSetting(StorageSection(), "BackupPath"));
}

bool SetBackupPath(const std::filesystem::path& folder) {
    return SetUserSetting(StorageSection(), "BackupPath", folder.string());
}

