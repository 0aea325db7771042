// Settings files, the user settings and the program's folders.
#include <gtest/gtest.h>

#include "platform/IniFile.h"
#include "platform/LangText.h"
#include "platform/Paths.h"
#include "platform/TempFolder.h"
#include "platform/UserSettings.h"

using namespace quillmar::platform;
using quillmar::test::readFile;
using quillmar::test::ScopedEnv;
using quillmar::test::TempFolder;
using quillmar::test::writeFile;

// Section and key names ignore case and values are trimmed, while lines are saved as read; set
// removes CR and LF, so the value stays on one line.
TEST(IniFile, NamesIgnoreCaseAndUnknownLinesSurviveASave) {
    TempFolder dir("ini");
    const auto file = dir.path() / "sub" / "a.ini";
    // Unknown lines such as the comment survive a save.
    writeFile(file, "; kept comment\r\n[Setting]\r\nBrand = Acme \r\n\r\n[Other]\r\nx=1\r\n");
    IniFile ini;
    ASSERT_TRUE(ini.load(file));
    EXPECT_EQ(ini.get("setting", "BRAND"), "Acme");
    EXPECT_EQ(ini.get("Setting", "missing", "fallback"), "fallback");
    EXPECT_FALSE(ini.find("Nope", "Brand"));
    ini.set("SETTING", "Language", "EN\r\nInjected=1");  // a line break cannot add an entry
    ini.set("New", "Key", "v");
    ASSERT_TRUE(ini.save(file));

    const std::string text = readFile(file);
    // rfind at position 0 checks a prefix: the new key goes at the end of its section, before the
    // blank line.
    EXPECT_EQ(text.rfind("; kept comment\r\n[Setting]\r\nBrand = Acme \r\nLanguage=ENInjected=1\r\n\r\n[Other]", 0), 0u)
        << text;
    IniFile again;
    ASSERT_TRUE(again.load(file));
    EXPECT_EQ(again.get("Other", "x"), "1");
    EXPECT_EQ(again.get("new", "key"), "v");
    EXPECT_FALSE(again.find("Setting", "Injected"));
    // The save goes through a ".part" sibling that must not be left behind.
    EXPECT_FALSE(std::filesystem::exists(file.string() + ".part"));
}

TEST(IniFile, ProfileHelpersCreateTheFileAndItsFolder) {
    TempFolder dir("profile");
    const auto file = dir.path() / "deep" / "folder" / "QuillmarIphone.ini";
    // Reading a missing file returns the default; writing creates every folder above it.
    EXPECT_EQ(ReadProfileString(file, "S", "K", "none"), "none");
    ASSERT_TRUE(WriteProfileString(file, "S", "K", "/home/user/导出"));
    EXPECT_EQ(ReadProfileString(file, "s", "k"), "/home/user/导出");
}

TEST(Paths, WrittenStateFollowsTheEnvironment) {
    TempFolder dir("paths");
    {
        // A set QUILLMAR_HOME puts config, data and state under that one folder.
        ScopedEnv home("QUILLMAR_HOME", dir.path().string());
        EXPECT_EQ(configDir(), dir.path() / "config");
        EXPECT_EQ(userSettingsFile(), dir.path() / "config" / "QuillmarIphone.ini");
        EXPECT_EQ(imageCacheDir(), dir.path() / "data" / "Dat" / "ImageCache");
        EXPECT_EQ(runInfoFile(), dir.path() / "state" / "RunInfo.txt");
    }
    {
        // An empty QUILLMAR_HOME counts as unset; an absolute XDG_CONFIG_HOME is used, a relative
        // XDG_STATE_HOME falls back to HOME/.local/state.
        ScopedEnv unset("QUILLMAR_HOME", "");
        ScopedEnv cfg("XDG_CONFIG_HOME", (dir.path() / "xdgc").string());
        ScopedEnv state("XDG_STATE_HOME", "relative/is/ignored");
        ScopedEnv h("HOME", (dir.path() / "home").string());
        EXPECT_EQ(configDir(), dir.path() / "xdgc" / "quillmar");
        EXPECT_EQ(stateDir(), dir.path() / "home" / ".local/state" / "quillmar");
        EXPECT_EQ(userDataDir(), dir.path() / "home" / ".local/share" / "quillmar");
    }
    {
        ScopedEnv h("HOME", (dir.path() / "home").string());
        ScopedEnv cfg("XDG_CONFIG_HOME", "");
        ScopedEnv docs("XDG_DOCUMENTS_DIR", "");
        // With no documents setting, documentsDir falls back to HOME; then the user-dirs.dirs
        // entry is read with $HOME expanded.
        EXPECT_EQ(documentsDir(), dir.path() / "home");
        writeFile(dir.path() / "home" / ".config" / "user-dirs.dirs",
                  "# written by xdg-user-dirs-update\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
        std::filesystem::create_directories(dir.path() / "home" / "Dokumente");
        EXPECT_EQ(documentsDir(), dir.path() / "home" / "Dokumente");
    }
    // Stays set to the end of the test, so resource lookups come from the source tree.
    ScopedEnv res("QUILLMAR_RESOURCE_DIR", QUILLMAR_SOURCE_DIR);
    EXPECT_EQ(langDir(), std::filesystem::path(QUILLMAR_SOURCE_DIR) / "Lang");
    EXPECT_TRUE(std::filesystem::exists(baseSettingsDefaults()));
    EXPECT_TRUE(std::filesystem::exists(deleteFlagImage()));
}

TEST(UserSettings, SavePathIsRememberedAndAnEmptyAnswerForgetsIt) {
    TempFolder dir("user");
    ScopedEnv home("QUILLMAR_HOME", dir.path().string());
    ScopedEnv docs("XDG_DOCUMENTS_DIR", (dir.path() / "Docs").string());
    // Empty sources load no texts, so StorageSection falls back to its key name.
    ResetAppConfiguration(ConfigSources{});  // no texts: the section is the key itself
    EXPECT_EQ(StorageSection(), "StorageConfig");
    // Until a save path is set, the default export folder is the documents folder.
    EXPECT_EQ(DefaultExportFolder(), dir.path() / "Docs");
    ASSERT_TRUE(SetSavePath(dir.path() / "exports"));
    EXPECT_EQ(GetSavePath(), dir.path() / "exports");
    EXPECT_EQ(DefaultExportFolder(), dir.path() / "exports");
    // An empty path is stored as an empty value, not removed, and reads back as an empty path.
    ASSERT_TRUE(SetSavePath({}));
    EXPECT_EQ(GetSavePath(), std::filesystem::path());
    EXPECT_NE(readFile(userSettingsFile()).find("[StorageConfig]\r\nSavePath=\r\n"), std::string::npos);
}
