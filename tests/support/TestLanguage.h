#pragma once
// A language table of a test's own: the base settings and an English text file written
// into a scratch folder, and the process configuration pointed at them, so that texts
// such as "Send" are known values.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/LangText.h"

namespace quillmar::testsupport {

inline void writeText(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// `englishTexts`: "Key:Text\r\n" lines.
inline void loadLanguageTexts(const std::filesystem::path& dir, const std::string& englishTexts) {
    writeText(dir / "Base.dat", "[Setting]\r\nBrand=Quillmar\r\nVersion=1.0\r\nlanguage=EN\r\n");
    writeText(dir / "EN.txt", englishTexts);
    ConfigSources sources;
    sources.baseDefaults = dir / "Base.dat";
    sources.baseUser = dir / "user" / "Base.dat";
    sources.langDir = dir;
    sources.retryDelay = std::chrono::milliseconds(0);
    ResetAppConfiguration(sources);
    AppConfiguration().LoadBaseSettings();
    ASSERT_TRUE(AppConfiguration().LoadLanguage());
}

}  // namespace quillmar::testsupport
