#pragma once
// INI-style settings files ("[Section]" lines and "key=value" lines), the portable
// replacement of the profile-string functions. Section and key names compare without
// regard to ASCII case, as those functions do; values are UTF-8 text, kept verbatim
// apart from the blanks around them. Unknown lines (comments, text outside a section)
// are kept when the file is saved.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::platform {

class IniFile {
public:
    IniFile() = default;

    // Parses a file; a missing file gives an empty, valid object. False when the file
    // exists but cannot be read.
    bool load(const std::filesystem::path& file);
    void parse(std::string_view text);

    std::optional<std::string> find(std::string_view section, std::string_view key) const;
    std::string get(std::string_view section, std::string_view key, std::string_view fallback = {}) const;
    void set(std::string_view section, std::string_view key, std::string_view value);
    bool remove(std::string_view section, std::string_view key);
    std::vector<std::string> keys(std::string_view section) const;

    std::string text() const;
    // Writes through a temporary file in the same folder and renames it over the old
    // one, so a crash never leaves half a settings file. Creates the folder.
    bool save(const std::filesystem::path& file) const;

private:
    struct Line {
        std::string raw;      // the line as read (comments, blank lines)
        std::string key;      // non-empty for key=value lines
        std::string value;
    };
    struct Section {
        std::string name;     // empty for lines before the first section header
        std::vector<Line> lines;
    };
    Section* findSection(std::string_view name);
    const Section* findSection(std::string_view name) const;
    std::vector<Section> sections_;
};

// One-shot helpers in the manner of the profile-string functions: each call reads the
// file; a write reads, changes and saves it under a process-wide lock.
std::string ReadProfileString(const std::filesystem::path& file, std::string_view section,
                              std::string_view key, std::string_view fallback = {});
bool WriteProfileString(const std::filesystem::path& file, std::string_view section,
                        std::string_view key, std::string_view value);

}  // namespace quillmar::platform
