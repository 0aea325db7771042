// Language texts, base settings and the version configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/LangText.h"
#include "platform/TempFolder.h"
#include "records/Categories.h"
#include "records/TextConv.h"

using quillmar::test::readFile;
using quillmar::test::TempFolder;
using quillmar::test::writeFile;

namespace {

// A configuration over files written by the test.
struct ConfigFiles {
    // Each ConfigFiles gets a fresh folder: shipped base settings and language files sit under
    // Lang, the user's base settings under config.
    TempFolder dir{"lang"};
    ConfigSources sources() const {
        ConfigSources s;
        s.baseDefaults = dir.path() / "Lang" / "Base.dat";
        s.baseUser = dir.path() / "config" / "Base.dat";
        s.langDir = dir.path() / "Lang";
        // A zero delay keeps the failing loads below from waiting between read attempts.
        s.retryDelay = std::chrono::milliseconds(0);
        return s;
    }
    void write(const std::string& rel, const std::string& text) { writeFile(dir.path() / "Lang" / rel, text); }
    void writeStandard(const std::string& language = "CN") {
        // Program version 2.5 lets the VerCfg lines test version preference: Site has a 2.5 entry,
        // QQ only a 1.0 one; both language files carry the same three keys.
        write("Base.dat", "[Setting]\r\nBrand=Acme\r\nVersion=2.5\r\nlanguage=" + language + "\r\nFontXml=\r\n");
        write("Acme/VerCfg.txt", "Default-Site:https://example.invalid\r\n2.5-Site:https://v25.example.invalid\r\n"
                                 "Default-QQ:12345\r\n1.0-QQ:999\r\n");
        write("CN.txt", "PromptTitle:温馨提示\r\nQQChatRecord:QQ聊天记录\r\nShortMessage:短信\r\n");
        write("EN.txt", "PromptTitle:Notice\r\nQQChatRecord:QQ chats\r\nShortMessage:Messages\r\n");
    }
};

}  // namespace

TEST(TextTable, LineRule) {
    struct Case {
        std::string line;
        bool stored;
        std::string key;
        std::wstring value;
    };
    // A key is everything up to the first colon, lowercased with the colon kept; the value is the
    // rest unchanged, later colons and spaces included, decoded from UTF-8. An empty key or a
    // missing colon stores nothing.
    const std::vector<Case> cases = {
        {"a:b:c", true, "a:", L"b:c"},
        {"PromptTitle:Notice", true, "prompttitle:", L"Notice"},
        {"Empty:", true, "empty:", L""},
        {"Spaced: value ", true, "spaced:", L" value "},
        {":nokey", false, "", L""},
        {"no colon at all", false, "", L""},
        {"", false, "", L""},
        {"Chinese:温馨提示", true, "chinese:", L"温馨提示"},
    };
    for (const auto& c : cases) {
        TextTable t;
        EXPECT_EQ(t.addLine(c.line), c.stored) << c.line;
        if (c.stored) {
            const std::wstring* v = t.find(c.key);
            ASSERT_NE(v, nullptr) << c.line;
            EXPECT_EQ(*v, c.value) << c.line;
        } else {
            EXPECT_TRUE(t.empty()) << c.line;
        }
    }
}

TEST(TextTable, LinesAreCutAt2047CharactersAndLaterLinesWin) {
    TextTable t;
    // 2047 characters in all: "k:" and 2045 two-byte characters, then more.
    std::string longLine = "k:";
    for (int i = 0; i < 3000; ++i) longLine += "é";
    // Three lines are stored: LF and CR LF both end a line, and the second x replaces the first.
    // The é run is 6000 bytes, so only 2045 of its characters survive the cut.
    EXPECT_EQ(t.addLines("x:first\r\n" + longLine + "\nx:second\r\n"), 3u);
    // Looking up "K" shows find normalises the key it is given.
    EXPECT_EQ(t.find("K")->size(), 2045u);
    EXPECT_EQ(*t.find("x"), L"second");
}

TEST(TextTable, KeyNormalisation) {
    // A colon is added only when missing; an empty name stays empty rather than becoming ":".
    EXPECT_EQ(TextTable::normaliseKey("PromptTitle"), "prompttitle:");
    EXPECT_EQ(TextTable::normaliseKey("prompttitle:"), "prompttitle:");
    EXPECT_EQ(TextTable::normaliseKey("QQ/TM"), "qq/tm:");
    EXPECT_EQ(TextTable::normaliseKey(""), "");
}

TEST(Configuration, LooksUpTextsByNormalisedKey) {
    ConfigFiles f;
    f.writeStandard();
    Configuration c(f.sources());
    // Before Load every lookup returns an empty text instead of failing.
    EXPECT_EQ(c.LangText("PromptTitle"), L"");  // nothing loaded yet
    ConfigStatus st = c.Load();
    // The first log line is shown on failure to name the step that broke.
    ASSERT_TRUE(st.ok) << (st.log.empty() ? "" : st.log.front());
    EXPECT_EQ(c.LangText("PromptTitle"), L"温馨提示");
    EXPECT_EQ(c.LangText("prompttitle:"), L"温馨提示");
    EXPECT_EQ(c.LangText("PROMPTTITLE"), L"温馨提示");
    EXPECT_EQ(c.LangText("NoSuchKey"), L"");
    EXPECT_EQ(c.LangText(""), L"");
    EXPECT_EQ(c.BaseSetting("brand:"), L"Acme");
    EXPECT_EQ(c.languageCode(), "CN");
    // CN is index 0; EN is index 1, as the language switch test shows.
    EXPECT_EQ(c.languageIndex(), 0);
}

TEST(Configuration, VersionValuePrefersTheProgramVersion) {
    ConfigFiles f;
    f.writeStandard();
    Configuration c(f.sources());
    std::vector<std::string> diagnostics;
    c.setDiagnosticSink([&](const std::string& line) { diagnostics.push_back(line); });
    ASSERT_TRUE(c.Load().ok);
    // "2.5-Site" matches the program version from Base.dat and wins over "Default-Site"; for QQ
    // only another version's entry exists, so the default is used.
    EXPECT_EQ(c.VersionValue("Site"), L"https://v25.example.invalid");
    EXPECT_EQ(c.VersionValue("qq"), L"12345");  // 1.0- is another version's
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_EQ(c.VersionValue("Missing"), L"");
    // Found values report nothing; a key with neither a versioned nor a default entry reports
    // exactly one line.
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0], "****** Get soft cfg failed: Missing");
}

TEST(Configuration, ExtFileOverridesAndAddsTexts) {
    ConfigFiles f;
    f.writeStandard("EN");
    // UTF-16LE with a byte-order mark, CR LF line ends.
    std::u16string ext = u"PromptTitle:Heads up\r\nExtra:Only here\r\n";
    std::string bytes = "\xFF\xFE";
    // Each UTF-16 unit is written low byte first after the FF FE mark, so 'P' (0x50) becomes 50
    // 00.
    for (char16_t ch : ext) bytes += static_cast<char>(ch & 0xFF), bytes += static_cast<char>(ch >> 8);
    f.write("EN_ext.txt", bytes);
    Configuration c(f.sources());
    ASSERT_TRUE(c.Load().ok);
    // The _ext file is read after EN.txt: its keys override, new keys are added, and keys it lacks
    // keep EN.txt's values.
    EXPECT_EQ(c.LangText("PromptTitle"), L"Heads up");
    EXPECT_EQ(c.LangText("Extra"), L"Only here");
    EXPECT_EQ(c.LangText("ShortMessage"), L"Messages");
}

TEST(Configuration, MissingConfigurationIsReported) {
    struct Case {
        const char* what;
        std::function<void(ConfigFiles&)> damage;
        std::vector<std::string> log;
    };
    // Each case damages one part of a complete standard set and expects the exact log. A missing
    // Base.dat logs three errors; every other case logs one code, and a brand of ".." is refused
    // before its VerCfg path is used.
    const std::vector<Case> cases = {
        {"no Base.dat", [](ConfigFiles& f) { std::filesystem::remove(f.dir.path() / "Lang" / "Base.dat"); },
         {"ReadBaseCfg err 1", "ReadBaseCfg err 2", "ReadBaseCfg err 3"}},
        {"no version", [](ConfigFiles& f) { f.write("Base.dat", "[Setting]\nBrand=Acme\nlanguage=CN\n"); },
         {"ReadBaseCfg err 2"}},
        {"no VerCfg", [](ConfigFiles& f) { std::filesystem::remove(f.dir.path() / "Lang" / "Acme" / "VerCfg.txt"); },
         {"GetSoftCfgFromFile err 2"}},
        {"brand escapes", [](ConfigFiles& f) { f.write("Base.dat", "[Setting]\nBrand=..\nVersion=1\nlanguage=CN\n"); },
         {"GetSoftCfgFromFile err 1"}},
        {"no language file", [](ConfigFiles& f) { std::filesystem::remove(f.dir.path() / "Lang" / "CN.txt"); },
         {"GetSoftCfgFromFile err 4"}},
    };
    for (const auto& c : cases) {
        ConfigFiles f;
        f.writeStandard();
        c.damage(f);
        Configuration config(f.sources());
        ConfigStatus st = config.Load();
        EXPECT_FALSE(st.ok) << c.what;
        EXPECT_EQ(st.log, c.log) << c.what;
    }
    // The flag picks the wording: true gives the Chinese text, false the English title.
    EXPECT_EQ(ConfigFailureText(true), L"抱歉，获取软件配置失败，请重新安装我们软件！");
    EXPECT_EQ(ConfigFailureTitle(false), L"Warning");
}

TEST(Configuration, UserBaseSettingsOverrideTheShippedOnes) {
    ConfigFiles f;
    f.writeStandard("CN");
    // Section and key differ in case from the shipped file, so names match regardless of case;
    // only the language is overridden.
    writeFile(f.sources().baseUser, "[setting]\r\nLANGUAGE=EN\r\n");
    Configuration c(f.sources());
    ASSERT_TRUE(c.Load().ok);
    EXPECT_EQ(c.LangText("PromptTitle"), L"Notice");
    EXPECT_EQ(c.BaseSetting("Brand"), L"Acme");  // not overridden: kept from the shipped file
}

TEST(Configuration, LanguageSwitchWritesTheUserSettingsAndReloads) {
    ConfigFiles f;
    f.writeStandard("CN");
    const std::string shipped = readFile(f.sources().baseDefaults);
    Configuration c(f.sources());
    ASSERT_TRUE(c.Load().ok);
    // Switching writes Language and FontXml=<code>.xml into the user file and reloads the texts.
    ASSERT_TRUE(c.SwitchLanguage("EN"));
    EXPECT_EQ(c.LangText("PromptTitle"), L"Notice");
    EXPECT_EQ(c.languageIndex(), 1);
    EXPECT_EQ(readFile(f.sources().baseDefaults), shipped);  // the shipped file is never written
    const std::string user = readFile(f.sources().baseUser);
    EXPECT_NE(user.find("Language=EN"), std::string::npos);
    EXPECT_NE(user.find("FontXml=EN.xml"), std::string::npos);

    // A new start reads the switched language.
    Configuration again(f.sources());
    ASSERT_TRUE(again.Load().ok);
    EXPECT_EQ(again.LangText("PromptTitle"), L"Notice");

    // A code outside the table uses its own files, but counts as the first language.
    f.write("FR.txt", "PromptTitle:Attention\r\n");
    ASSERT_TRUE(c.SwitchLanguage("FR"));
    EXPECT_EQ(c.LangText("PromptTitle"), L"Attention");
    EXPECT_EQ(c.languageIndex(), 0);

    // A code without texts leaves every text empty and says so.
    EXPECT_FALSE(c.SwitchLanguage("XX"));
    EXPECT_EQ(c.LangText("PromptTitle"), L"");
}

TEST(Configuration, LanguageSwitchRetranslatesTheExportNames) {
    ConfigFiles f;
    f.writeStandard("CN");
    // Replaces the global configuration; the free functions below act on it.
    ResetAppConfiguration(f.sources());
    ASSERT_TRUE(LoadConfiguration().ok);
    // The lookup is taken once before the switch yet gives English afterwards, so it reads the
    // current configuration at each call; names change only when translateCategoryNames runs
    // again.
    const auto lookup = LangTextLookup();
    translateCategoryNames(lookup);
    EXPECT_EQ(categoryNameA(CategoryId::ShortMessage), L"短信");
    ASSERT_TRUE(SwitchLanguage("EN"));
    translateCategoryNames(lookup);
    EXPECT_EQ(categoryNameA(CategoryId::ShortMessage), L"Messages");
    // Restores the untranslated names so later tests see the defaults.
    resetCategoryNames();
}

// ---------------------------------------------------------------- the shipped texts

namespace {

// Reads the real text files from the source tree, keyed by normalised key.
std::map<std::string, std::wstring> shippedTexts(const std::string& code) {
    TextTable t;
    std::string bytes = readFile(std::filesystem::path(QUILLMAR_SOURCE_DIR) / "Lang" / (code + ".txt"));
    t.addLines(bytes);
    return t.entries();
}

// One more name than commas: "a,b,c" gives 3, and an empty header gives 1.
std::size_t columns(const std::wstring& header) { return std::count(header.begin(), header.end(), L',') + 1; }

}  // namespace

TEST(ShippedTexts, LoadAndCarryTheSameKeysInBothLanguages) {
    ConfigSources s;
    s.baseDefaults = std::filesystem::path(QUILLMAR_SOURCE_DIR) / "Lang" / "Base.dat";
    TempFolder home("shipped");
    // The user base settings point into a temporary folder, so only the shipped files are read
    // from the source tree.
    s.baseUser = home.path() / "Base.dat";
    s.langDir = std::filesystem::path(QUILLMAR_SOURCE_DIR) / "Lang";
    s.retryDelay = std::chrono::milliseconds(0);
    Configuration c(s);
    ConfigStatus st = c.Load();
    ASSERT_TRUE(st.ok) << (st.log.empty() ? "" : st.log.front());
    EXPECT_FALSE(c.VersionValue("ProductName").empty());

    const auto cn = shippedTexts("CN");
    const auto en = shippedTexts("EN");
    std::set<std::string> cnKeys, enKeys;
    for (const auto& [k, v] : cn) cnKeys.insert(k);
    for (const auto& [k, v] : en) enKeys.insert(k);
    // Equal key sets mean a language switch never leaves a key without a text.
    EXPECT_EQ(cnKeys, enKeys);
    // Every category name of the three export tables translates to a non-empty text.
    resetCategoryNames();
    for (const CategoryNameTable* table : {&categoryNamesA, &categoryNamesB, &categoryNamesC}) {
        for (const std::wstring& name : *table) {
            const std::string key = TextTable::normaliseKey(wideToUtf8(name));
            EXPECT_FALSE(cn.at(key).empty()) << key;
            EXPECT_FALSE(en.at(key).empty()) << key;
        }
    }
}

TEST(ShippedTexts, ExportHeadersHaveOneNamePerWrittenColumn) {
    // Columns the row writers write (see each category's export).
    const std::vector<std::pair<std::string, std::size_t>> headers = {
        {"exportheadmessage:", 4},   {"exportheadaddrbook:", 16}, {"exportheadcalendar:", 5},
        {"exportheadcallhistory:", 5}, {"exportheadnote:", 3},    {"exportheadremind:", 7},
        {"exportheadsafari:", 2},    {"exportheadwhatsapp:", 4},  {"exportheadwxbook:", 9},
        {"exportheadqq:", 5},        {"exportqqheader:", 5},      {"exportwxheader:", 6},
    };
    for (const std::string code : {"CN", "EN"}) {
        const auto texts = shippedTexts(code);
        for (const auto& [key, count] : headers) {
            ASSERT_TRUE(texts.count(key)) << code << " " << key;
            EXPECT_EQ(columns(texts.at(key)), count) << code << " " << key;
        }
    }
}
