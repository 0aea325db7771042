#pragma once
// Language texts, base settings and the version configuration.
//
// Every text the user sees is fetched by key (GetLangText). Keys are compared without
// regard to case and with a trailing ":" (GetLangText("PromptTitle") and
// GetLangText("prompttitle:") are the same look-up); a missing key gives an empty
// text, and so does every look-up before a language table has been loaded.
//
// Files (see Paths.h for the folders):
//   Lang/Base.dat              shipped base settings, INI section "Setting":
//                              Brand, Version, language, FontXml, Owner, Detail
//   <config>/Base.dat          the user's overrides (the language switch writes here)
//   Lang/<Brand>/VerCfg.txt    version configuration, "key:value" lines whose keys
//                              carry "<Version>-" or "Default-" in front
//   Lang/<code>.txt            language texts, "key:value" lines (UTF-8, or UTF-16 with
//   Lang/<code>_ext.txt        a byte-order mark); the _ext file is optional and its
//                              lines override the main file's
//
// Line rule (language texts and version configuration): a line is cut to 2047
// characters and split at its first ":"; a line without ":" or starting with ":" is
// ignored; the key is the part before the ":" in lower case, the value the rest.
//
// Threads: tables are (re)loaded on the window thread; workers only read them. Reads
// and reloads are nevertheless guarded, so a reader never sees a half-built table.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>


// A key/value table with the normalised keys of the line rule.
class TextTable {
public:
    // Adds the lines of a text (CR LF or LF line ends); later lines win. Returns the
    // number of lines stored.
    std::size_t addLines(std::string_view text);
    // Adds one line by the line rule; false when the line is ignored.
    bool addLine(std::string_view line);
    void set(std::string_view key, std::wstring value);  // key normalised here
    const std::wstring* find(std::string_view key) const;  // key normalised here
    bool empty() const { return map_.empty(); }
    std::size_t size() const { return map_.size(); }
    void clear() { map_.clear(); }
    const std::map<std::string, std::wstring>& entries() const { return map_; }

    // "Key" -> "key:", "key:" stays "key:", "" stays "".
    static std::string normaliseKey(std::string_view key);

private:
    std::map<std::string, std::wstring> map_;
};

// The outcome of loading the configuration. `ok` is false when the program cannot
// run (the caller warns the user and ends); `log` holds one line per problem, in the
// words the run log uses ("ReadBaseCfg err 1", "GetSoftCfgFromFile err 3", ...).
struct ConfigStatus {
    bool ok = false;
    std::vector<std::string> log;
};

// Where a Configuration reads and writes. The defaults come from Paths.h.
struct ConfigSources {
    std::filesystem::path baseDefaults;   // shipped Base.dat
    std::filesystem::path baseUser;       // the user's Base.dat (written by SwitchLanguage)
    std::filesystem::path langDir;        // <code>.txt, <code>_ext.txt, <Brand>/VerCfg.txt
    // A required base setting that reads empty is read once more after this delay
    // (another process may be rewriting the file).
    std::chrono::milliseconds retryDelay{1000};

    static ConfigSources defaults();
};

// Fixed table of language codes; the base setting "language" selects one.
inline constexpr const char* kLanguageCodes[] = {"CN", "EN"};

class Configuration {
public:
    explicit Configuration(ConfigSources sources = ConfigSources::defaults());

    // Base settings, version configuration and language texts, in this order.
    ConfigStatus Load();
    // Reads the base settings only (Brand, Version and language must not be empty).
    ConfigStatus LoadBaseSettings();
    // Rebuilds the language table for the current code. False when the main language
    // file is missing or holds no text (the table is then empty, so texts are empty).
    bool LoadLanguage();
    // Writes Language=<code> and FontXml=<code>.xml to the user's Base.dat, then
    // reloads the language table. False when the settings could not be written or the
    // language has no texts.
    bool SwitchLanguage(std::string_view code);

    std::wstring LangText(std::string_view key) const;
    std::wstring BaseSetting(std::string_view key) const;
    std::wstring VersionValue(std::string_view key) const;
    bool languageLoaded() const;

    // The code in use ("CN" when the setting is empty) and its index in
    // kLanguageCodes (0 when the code is not in the table, as the menu marks it).
    std::string languageCode() const;
    int languageIndex() const;

    // "<font=n>" under a control's name: n, or -1 when the value is anything else.
    int LangFontNumber(std::string_view controlName) const;

    // Receives diagnostic lines (a version key found nowhere, ...). Default: none.
    void setDiagnosticSink(std::function<void(const std::string&)> sink);

    const ConfigSources& sources() const { return sources_; }

private:
    bool loadVersionConfig(ConfigStatus& status);
    void diagnose(const std::string& line) const;

    ConfigSources sources_;
    mutable std::shared_mutex mutex_;
    TextTable base_, version_, lang_;
    bool langLoaded_ = false;
    std::function<void(const std::string&)> sink_;
};

// The process-wide configuration used by the free functions below. Tests may replace
// it (ResetAppConfiguration) to point at their own folders.
Configuration& AppConfiguration();
void ResetAppConfiguration(ConfigSources sources);

// Loads everything at start-up; the desktop program warns and ends when !ok.
ConfigStatus LoadConfiguration();
bool LoadLanguage();
bool SwitchLanguage(std::string_view code);

std::wstring GetLangText(std::string_view key);
std::wstring GetLangText(std::wstring_view key);
std::string GetLangTextUtf8(std::string_view key);
// GetLangText as the lookup that translateCategoryNames (records/Categories.h) takes.
std::function<std::wstring(const std::wstring&)> LangTextLookup();
std::wstring GetBaseSetting(std::string_view key);
std::wstring GetVersionValue(std::string_view key);

// The start-up failure warning, in Chinese when the user's interface language is
// Chinese, otherwise in English (texts fixed: no language table is available then).
std::wstring ConfigFailureText(bool chineseInterface);
std::wstring ConfigFailureTitle(bool chineseInterface);

