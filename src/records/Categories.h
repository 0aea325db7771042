#pragma once
// The fixed list of data categories and their three tables of export names.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The value indexes the name tables and selects the extractor of an analysis run; the
// order never changes (stored settings and the page layout depend on it).
enum class CategoryId : int {
    QQChatRecord = 0,
    WxAddr,
    WxChatRecord,
    CallRecord,
    AddrBook,
    ShortMessage,
    Calendar,
    Safari,
    Memo,
    Reminder,
    WhatsApp,
    VoiceMemo,
    Photo,
    Video,
    MemoAnnex,
    MessageAnnex,
    WxAnnex,
    WhatsAppAnnex,
};

inline constexpr int kCategoryCount = 18;

using CategoryNameTable = std::array<std::wstring, kCategoryCount>;

// Table A: the category's output folder, page titles and chat frameset.
extern CategoryNameTable categoryNamesA;
// Table B: the type text of the chat navigation page.
extern CategoryNameTable categoryNamesB;
// Table C: the name of the CSV file and of the HTML table page.
extern CategoryNameTable categoryNamesC;

constexpr int toIndex(CategoryId id) { return static_cast<int>(id); }
constexpr bool isValidCategory(int value) { return value >= 0 && value < kCategoryCount; }

// Ranges with a fixed meaning.
constexpr bool isMessengerCategory(CategoryId id) { return toIndex(id) <= 2; }
constexpr bool isFileCategory(CategoryId id) { return toIndex(id) >= 12; }
constexpr bool isAttachmentCategory(CategoryId id) { return toIndex(id) >= 14; }
// Records shown on one page of the results view.
constexpr int recordsPerPage(CategoryId id) {
    return (id == CategoryId::Photo || id == CategoryId::Video) ? 30 : 60;
}

// The untranslated key of a category ("ShortMessage"), never changed by translation.
const char* categoryKey(CategoryId id);
// A category from its key (ASCII case ignored) or its decimal number; nullopt otherwise.
std::optional<CategoryId> parseCategory(std::string_view text);

// Current (possibly translated) names.
const std::wstring& categoryNameA(CategoryId id);
const std::wstring& categoryNameB(CategoryId id);
const std::wstring& categoryNameC(CategoryId id);

// Language lookup: the text of a key, empty when the language lacks the key.
using LangLookup = std::function<std::wstring(const std::wstring&)>;

// Replaces every entry of the three tables by its translation, in place. Nothing is done
// unless the first entry of table A translates to a non-empty text, so a language without
// these keys keeps the English names and a second call (whose keys are then already
// translated) changes nothing. An entry whose own key is missing keeps its current text
// rather than becoming empty (an empty name would put an export beside its folder).
// Returns true when the tables were translated. Thread-safe.
bool translateCategoryNames(const LangLookup& lookup);

// Restores the English names (before switching the language).
void resetCategoryNames();
