/*
 * Loads the program's configuration in three layers and serves lookups from them. The base
 * settings come from a shipped and a user settings file, the version table from
 * "<langDir>/<brand>/VerCfg.txt", and the language texts from "<langDir>/<code>.txt" plus an
 * optional "_ext" file. Each layer is a TextTable whose keys are ASCII-lowercased and end with
 * ':'. Load must run in that order, because the version folder comes from the Brand setting and
 * the language file from the language setting. Loaders build a table unlocked and swap it in under
 * a unique lock, and readers take a shared lock. The free functions forward to one process-wide
 * Configuration.
 */
#include "platform/LangText.h"

#include <mutex>
#include <system_error>
#include <thread>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "records/Categories.h"
#include "records/TextConv.h"

namespace {

using quillmar::platform::asciiLower;
using quillmar::platform::forEachLine;



// Limits count code points, not bytes: a language line is cut to 2047 characters and a base
// setting value to 260.
constexpr std::size_t kMaxLineChars = 2047;
constexpr std::size_t kMaxBaseValueChars = 260;
constexpr const char* kBaseSection = "Setting";

// Reads a whole file and decodes it to UTF-8; false when it is missing or unreadable.
bool readTextFile(const std::filesystem::path& file, std::string& out) {
    std::string bytes;
    if (!quillmar::platform::readWholeFile(file, bytes)) return false;
    out = quillmar::platform::decodeTextFile(bytes);
    return true;
}

// Cuts a UTF-8 line to at most `maxChars` code points.
std::string_view cutChars(std::string_view line, std::size_t maxChars) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Only bytes that start a code point are counted, so a cut never splits a multibyte
        // sequence. Example: "aé" (3 bytes) with maxChars 1 returns "a".
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) {
            if (chars == maxChars) return line.substr(0, i);
            ++chars;
        }
    }
    return line;
}

}  // namespace

// ---------------------------------------------------------------- TextTable

std::string TextTable::normaliseKey(std::string_view key) {
    // Example: "Brand" and "brand:" both give "brand:", so callers may pass a key with or without
    // its colon.
    if (key.empty()) return {};
    std::string k = asciiLower(key);
    if (k.back() != ':') k += ':';
    return k;
}

bool TextTable::addLine(std::string_view line) {
    line = cutChars(line, kMaxLineChars);
    const auto colon = line.find(':');
    // A line without ':' or starting with one is neither stored nor counted. The key keeps its
    // colon, and the value is everything after the first colon, blanks included. A later line with
    // the same key replaces the earlier one.
    if (colon == std::string_view::npos || colon == 0) return false;
    map_[asciiLower(line.substr(0, colon + 1))] = utf8ToWide(line.substr(colon + 1));
    return true;
}

std::size_t TextTable::addLines(std::string_view text) {
    std::size_t stored = 0;
    forEachLine(text, [&](std::string_view line) {
        if (addLine(line)) ++stored;
    });
    return stored;
}

void TextTable::set(std::string_view key, std::wstring value) {
    const std::string k = normaliseKey(key);
    if (!k.empty()) map_[k] = std::move(value);
}

const std::wstring* TextTable::find(std::string_view key) const {
    const std::string k = normaliseKey(key);
    if (k.empty()) return nullptr;
    auto it = map_.find(k);
    return it == map_.end() ? nullptr : &it->second;
}

// ---------------------------------------------------------------- Configuration

ConfigSources ConfigSources::defaults() {
    ConfigSources s;
    s.baseDefaults = quillmar::platform::baseSettingsDefaults();
    s.baseUser = quillmar::platform::baseSettingsFile();
    s.langDir = quillmar::platform::langDir();
    return s;
}

Configuration::Configuration(ConfigSources sources) : sources_(std::move(sources)) {}

ConfigStatus Configuration::LoadBaseSettings() {
    // Only these keys are copied from the two files; any other key in them is never read.
    static constexpr const char* kKeys[] = {"Brand", "Version", "language", "FontXml", "Owner", "Detail"};
    auto readAll = [&] {
        quillmar::platform::IniFile shipped, user;
        shipped.load(sources_.baseDefaults);
        user.load(sources_.baseUser);
        TextTable t;
        for (const char* key : kKeys) {
            std::optional<std::string> v = user.find(kBaseSection, key);
            // The user file wins unless its value is missing or empty, in which case the shipped
            // file is used; a key missing from both gets an empty value.
            if (!v || v->empty()) v = shipped.find(kBaseSection, key);
            t.set(key, utf8ToWide(cutChars(v.value_or(std::string()), kMaxBaseValueChars)));
        }
        return t;
    };
    auto missing = [](const TextTable& t, const char* key) {
        const std::wstring* v = t.find(key);
        return !v || v->empty();
    };

    TextTable table = readAll();
    // There is one retry, after retryDelay when it is positive, before any missing keys are
    // reported.
    if (missing(table, "Brand") || missing(table, "Version") || missing(table, "language")) {
        if (sources_.retryDelay.count() > 0) std::this_thread::sleep_for(sources_.retryDelay);
        table = readAll();
    }
    ConfigStatus status;
    status.ok = true;
    const char* required[] = {"Brand", "Version", "language"};
    for (int i = 0; i < 3; ++i) {
        if (missing(table, required[i])) {
            status.ok = false;
            // The log names a missing key by its position: err 1 is Brand, err 2 Version, err 3
            // language.
            status.log.push_back("ReadBaseCfg err " + std::to_string(i + 1));
        }
    }
    std::unique_lock lock(mutex_);
    // The table is stored even when keys are missing, so BaseSetting and languageCode still see
    // what was found.
    base_ = std::move(table);
    return status;
}

bool Configuration::loadVersionConfig(ConfigStatus& status) {
    std::string brand;
    {
        std::shared_lock lock(mutex_);
        if (const std::wstring* b = base_.find("Brand")) brand = wideToUtf8(*b);
    }
    // The brand names a folder: refuse anything that could leave the language folder.
    if (brand.empty() || brand.find_first_of("/\\") != std::string::npos || brand == "." || brand == "..") {
        status.log.push_back("GetSoftCfgFromFile err 1");
        return false;
    }
    std::string text;
    if (!readTextFile(sources_.langDir / brand / "VerCfg.txt", text)) {
        status.log.push_back("GetSoftCfgFromFile err 2");
        return false;
    }
    TextTable table;
    // A file with no "key:value" line fails like a missing one, and the old version table stays.
    if (table.addLines(text) == 0) {
        status.log.push_back("GetSoftCfgFromFile err 3");
        return false;
    }
    std::unique_lock lock(mutex_);
    version_ = std::move(table);
    return true;
}

ConfigStatus Configuration::Load() {
    ConfigStatus status = LoadBaseSettings();
    if (!status.ok) return status;
    // A failed version load stops Load before the language is read; a failed language load still
    // returns the status.
    if (!loadVersionConfig(status)) {
        status.ok = false;
        return status;
    }
    if (!LoadLanguage()) {
        status.ok = false;
        status.log.push_back("GetSoftCfgFromFile err 4");
    }
    return status;
}

std::string Configuration::languageCode() const {
    std::shared_lock lock(mutex_);
    const std::wstring* v = base_.find("language");
    // With no language setting, the first entry of kLanguageCodes is used; an unknown code
    // likewise maps to index 0 in languageIndex.
    if (!v || v->empty()) return kLanguageCodes[0];
    return wideToUtf8(*v);
}

int Configuration::languageIndex() const {
    const std::string code = asciiLower(languageCode());
    for (int i = 0; i < static_cast<int>(std::size(kLanguageCodes)); ++i)
        if (asciiLower(kLanguageCodes[i]) == code) return i;
    return 0;
}

bool Configuration::LoadLanguage() {
    std::string code = languageCode();
    // The code names a file: keep it to a plain file name.
    const bool safe = code.find_first_of("/\\") == std::string::npos && code != "." && code != "..";
    TextTable table;
    bool ok = false;
    std::string text;
    // ok depends only on the main file having at least one stored line; the _ext file adds or
    // overrides keys when present. The table is stored even when empty, so a failed load clears
    // the earlier texts.
    if (safe && readTextFile(sources_.langDir / (code + ".txt"), text)) ok = table.addLines(text) > 0;
    if (safe && readTextFile(sources_.langDir / (code + "_ext.txt"), text)) table.addLines(text);
    std::unique_lock lock(mutex_);
    lang_ = std::move(table);
    langLoaded_ = ok;
    return ok;
}

bool Configuration::SwitchLanguage(std::string_view code) {
    if (code.empty()) return false;
    const std::string c(code);
    // The second write runs even if the first failed, because it is evaluated before `written`;
    // both results go into the return value.
    bool written = quillmar::platform::WriteProfileString(sources_.baseUser, kBaseSection, "Language", c);
    written = quillmar::platform::WriteProfileString(sources_.baseUser, kBaseSection, "FontXml", c + ".xml") && written;
    {
        std::unique_lock lock(mutex_);
        // The in-memory values change whatever the writes returned, so LoadLanguage below uses the
        // new code even when the file could not be saved.
        base_.set("language", utf8ToWide(c));
        base_.set("FontXml", utf8ToWide(c + ".xml"));
    }
    // The export names were translated into the old language; the next export
    // translates them again.
    resetCategoryNames();
    return LoadLanguage() && written;
}

std::wstring Configuration::LangText(std::string_view key) const {
    std::shared_lock lock(mutex_);
    // Until a language file with at least one line has loaded, every key gives empty text.
    if (!langLoaded_) return {};
    const std::wstring* v = lang_.find(key);
    return v ? *v : std::wstring();
}

std::wstring Configuration::BaseSetting(std::string_view key) const {
    std::shared_lock lock(mutex_);
    const std::wstring* v = base_.find(key);
    return v ? *v : std::wstring();
}

std::wstring Configuration::VersionValue(std::string_view key) const {
    std::wstring result;
    bool found = false;
    {
        std::shared_lock lock(mutex_);
        std::string version;
        if (const std::wstring* v = base_.find("Version")) version = wideToUtf8(*v);
        // The version's own entry is tried first, then the Default entry. Example: Version "Pro"
        // and key "Title" look up "pro-title:" and then "default-title:".
        for (const std::string& prefix : {version + "-", std::string("Default-")}) {
            // An empty Version yields the prefix "-", which is skipped, so only the Default entry
            // is tried.
            if (prefix == "-") continue;
            if (const std::wstring* v = version_.find(prefix + std::string(key))) {
                result = *v;
                found = true;
                break;
            }
        }
    }
    // The diagnostic is sent after the shared lock is released, since diagnose takes the lock
    // itself.
    if (!found) diagnose("****** Get soft cfg failed: " + std::string(key));
    return result;
}

bool Configuration::languageLoaded() const {
    std::shared_lock lock(mutex_);
    return langLoaded_;
}

int Configuration::LangFontNumber(std::string_view controlName) const {
    const std::string v = wideToUtf8(LangText(controlName));
    static constexpr std::string_view kOpen = "<font=";
    // Only text of the form "<font=N>" with 1 to 6 digits is accepted, so stoi cannot overflow.
    // For example "<font=12>" gives 12; anything else, a missing text included, gives -1.
    if (v.size() <= kOpen.size() + 1 || v.compare(0, kOpen.size(), kOpen) != 0 || v.back() != '>') return -1;
    const std::string digits = v.substr(kOpen.size(), v.size() - kOpen.size() - 1);
    if (digits.empty() || digits.size() > 6 || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(digits);
}

void Configuration::setDiagnosticSink(std::function<void(const std::string&)> sink) {
    std::unique_lock lock(mutex_);
    sink_ = std::move(sink);
}

void Configuration::diagnose(const std::string& line) const {
    std::function<void(const std::string&)> sink;
    {
        std::shared_lock lock(mutex_);
        // The sink is copied under the lock and called after the lock is released, so it does not
        // run while the lock is held.
        sink = sink_;
    }
    if (sink) sink(line);
}

// ---------------------------------------------------------------- process-wide

namespace {
std::mutex& appConfigMutex() {
    static std::mutex m;
    return m;
}
std::unique_ptr<Configuration>& appConfigSlot() {
    static std::unique_ptr<Configuration> slot;
    return slot;
}
}  // namespace

Configuration& AppConfiguration() {
    std::lock_guard lock(appConfigMutex());
    auto& slot = appConfigSlot();
    // Created on first use; the reference stays valid until ResetAppConfiguration replaces the
    // object.
    if (!slot) slot = std::make_unique<Configuration>();
    return *slot;
}

void ResetAppConfiguration(ConfigSources sources) {
    std::lock_guard lock(appConfigMutex());
    // The previous object is destroyed here, so references obtained earlier from AppConfiguration
    // must not be used afterwards.
    appConfigSlot() = std::make_unique<Configuration>(std::move(sources));
}

ConfigStatus LoadConfiguration() { return AppConfiguration().Load(); }
bool LoadLanguage() { return AppConfiguration().LoadLanguage(); }
bool SwitchLanguage(std::string_view code) { return AppConfiguration().SwitchLanguage(code); }

std::wstring GetLangText(std::string_view key) { return AppConfiguration().LangText(key); }
std::wstring GetLangText(std::wstring_view key) { return AppConfiguration().LangText(wideToUtf8(key)); }
std::function<std::wstring(const std::wstring&)> LangTextLookup() {
    // The lambda looks the text up each time it is called, so it follows later language switches.
    return [](const std::wstring& key) { return GetLangText(std::wstring_view(key)); };
}
std::string GetLangTextUtf8(std::string_view key) { return wideToUtf8(AppConfiguration().LangText(key)); }
std::wstring GetBaseSetting(std::string_view key) { return AppConfiguration().BaseSetting(key); }
std::wstring GetVersionValue(std::string_view key) { return AppConfiguration().VersionValue(key); }

// These texts depend on no loaded table, so they are available when Load fails.
std::wstring ConfigFailureText(bool chineseInterface) {
    return chineseInterface ? L"抱歉，获取软件配置失败，请重新安装我们软件！"
                            : L"Get software configuration failed. Please setup software again!";
}

std::wstring ConfigFailureTitle(bool chineseInterface) { return chineseInterface ? L"警告" : L"Warning"; }

