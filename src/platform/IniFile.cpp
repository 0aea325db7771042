/*
 * Holds a settings file as a list of sections, each a list of lines that keep their raw text, so
 * set and remove touch only the affected entries and text() writes everything else back as read.
 * Lines changed or added by set lose their raw text and are written as key=value.
 * WriteProfileString runs its read, change and save under one process-wide mutex;
 * ReadProfileString takes no lock.
 */
#include "platform/IniFile.h"

#include <mutex>
#include <system_error>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/Paths.h"

namespace quillmar::platform {
namespace {

// Only ASCII letters fold: "Setting" matches "SETTING", but other bytes must be equal.
bool sameName(std::string_view a, std::string_view b) { return asciiLower(a) == asciiLower(b); }

std::mutex& profileMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

bool IniFile::load(const std::filesystem::path& file) {
    sections_.clear();
    std::error_code ec;
    // A missing file counts as success with no sections; only a failing existence check or read
    // returns false.
    if (!std::filesystem::exists(file, ec)) return !ec;
    std::string bytes;
    if (!readWholeFile(file, bytes)) return false;
    parse(decodeTextFile(bytes));
    return true;
}

void IniFile::parse(std::string_view text) {
    sections_.clear();
    // The nameless first section collects the lines before any header, so they are written back on
    // save.
    sections_.push_back({});
    forEachLine(text, [this](std::string_view line) {
        const std::string_view t = trimBlanks(line);
        if (t.size() >= 2 && t.front() == '[' && t.back() == ']') {
            // Only the trimmed name of a header is kept, and text() rebuilds it as "[name]". A
            // repeated header makes a second section, and lookups find only the first.
            sections_.push_back({std::string(trimBlanks(t.substr(1, t.size() - 2))), {}});
            return;
        }
        Line l{std::string(line), {}, {}};
        const auto eq = t.find('=');
        // Comment lines and lines starting with '=' keep an empty key and stay raw text only.
        // Example: "  Brand = X " gives key "Brand" and value "X".
        if (eq != std::string_view::npos && eq > 0 && t.front() != ';' && t.front() != '#') {
            l.key = std::string(trimBlanks(t.substr(0, eq)));
            l.value = std::string(trimBlanks(t.substr(eq + 1)));
        }
        sections_.back().lines.push_back(std::move(l));
    });
}

IniFile::Section* IniFile::findSection(std::string_view name) {
    for (auto& s : sections_)
        if (!s.name.empty() && sameName(s.name, name)) return &s;
    return nullptr;
}

const IniFile::Section* IniFile::findSection(std::string_view name) const {
    return const_cast<IniFile*>(this)->findSection(name);
}

std::optional<std::string> IniFile::find(std::string_view section, std::string_view key) const {
    if (const Section* s = findSection(section))
        for (const auto& l : s->lines)
            if (!l.key.empty() && sameName(l.key, key)) return l.value;
    return std::nullopt;
}

std::string IniFile::get(std::string_view section, std::string_view key, std::string_view fallback) const {
    auto v = find(section, key);
    return v ? *v : std::string(fallback);
}

void IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
    // Line breaks would split the entry on the next read.
    std::string clean;
    for (char c : value)
        if (c != '\r' && c != '\n') clean += c;
    Section* s = findSection(section);
    if (!s) {
        // Keeps the unnamed section at the front even on an object that was never loaded or
        // parsed.
        if (sections_.empty()) sections_.push_back({});
        sections_.push_back({std::string(section), {}});
        s = &sections_.back();
    }
    for (auto& l : s->lines) {
        if (!l.key.empty() && sameName(l.key, key)) {
            l.value = clean;
            // Clearing raw makes text() write this entry as key=value; its original spacing is not
            // kept.
            l.raw.clear();
            return;
        }
    }
    // Before trailing blank lines, so that sections stay visually separated.
    auto pos = s->lines.end();
    while (pos != s->lines.begin() && std::prev(pos)->key.empty() && trimBlanks(std::prev(pos)->raw).empty()) --pos;
    // pos walks back over trailing blank raw lines. Example: lines "a=1", "b=2", "", "" get the
    // new key after "b=2" and before the two blank lines.
    s->lines.insert(pos, Line{{}, std::string(key), clean});
}

bool IniFile::remove(std::string_view section, std::string_view key) {
    if (Section* s = findSection(section))
        for (auto it = s->lines.begin(); it != s->lines.end(); ++it)
            if (!it->key.empty() && sameName(it->key, key)) {
                // Only the first matching line is erased; a duplicate of the key further down
                // stays and becomes the one find returns.
                s->lines.erase(it);
                return true;
            }
    return false;
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
    std::vector<std::string> out;
    if (const Section* s = findSection(section))
        for (const auto& l : s->lines)
            if (!l.key.empty()) out.push_back(l.key);
    return out;
}

std::string IniFile::text() const {
    std::string out;
    for (const auto& s : sections_) {
        if (!s.name.empty()) out += "[" + s.name + "]\r\n";
        for (const auto& l : s.lines) {
            // Parsed key=value lines still hold their raw text and are written exactly as read.
            if (!l.key.empty() && l.raw.empty())
                out += l.key + "=" + l.value;
            else
                out += l.raw;
            // Every line, the last included, ends in CRLF, whatever line ends the file had.
            out += "\r\n";
        }
    }
    return out;
}

bool IniFile::save(const std::filesystem::path& file) const {
    // A missing folder is created first; if that fails, the file is not touched.
    if (file.has_parent_path() && !ensureDir(file.parent_path())) return false;
    return replaceFileContents(file, text());
}

std::string ReadProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                              std::string_view fallback) {
    IniFile ini;
    // The load result is ignored: an unreadable file reads as if the key were absent, which gives
    // the fallback.
    ini.load(file);
    return ini.get(section, key, fallback);
}

bool WriteProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value) {
    std::lock_guard lock(profileMutex());
    IniFile ini;
    // A missing file loads as empty, so the first write creates it.
    if (!ini.load(file)) return false;  // never replace a file we could not read
    ini.set(section, key, value);
    return ini.save(file);
}

}  // namespace quillmar::platform
