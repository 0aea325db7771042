/*
 * Holds the fixed category keys and three name tables, maps a key or a number to a category, and
 * swaps the tables' English names for translations. kKeys never changes. The live tables start as
 * copies of the English constants; translateCategoryNames rewrites them in place and
 * resetCategoryNames copies the constants back, both under one mutex. The name getters read the
 * live tables, so they return whatever the latest translate or reset left there.
 */
#include "records/Categories.h"

#include <charconv>
#include <mutex>

namespace {
// Indexed by CategoryId value, so the order must follow the enum: parseCategory turns a matching
// index straight back into a CategoryId.
constexpr const char* kKeys[kCategoryCount] = {
    "QQChatRecord", "WxAddr",   "WxChatRecord", "CallRecord", "AddrBook",  "ShortMessage",
    "Calendar",     "Safari",   "Memo",         "Reminder",   "WhatsApp",  "VoiceMemo",
    "Photo",        "Video",    "MemoAnnex",    "MessageAnnex", "WxAnnex", "WhatsAppAnnex"};

const CategoryNameTable kEnglishA = {
    L"QQChatRecord", L"WxAddr", L"WxChatRecord", L"CallRecord", L"AddrBook",  L"ShortMessage",
    L"Calendar",     L"Safari", L"Memo",         L"Reminder",   L"WhatsApp",  L"VoiceMemo",
    L"Photo",        L"Video",  L"MemoAnnex",    L"MessageAnnex", L"WxAnnex", L"WhatsAppAnnex"};
// Same as table A except that the two chat categories have the short names "QQ" and "Wx".
const CategoryNameTable kEnglishB = {
    L"QQ",       L"WxAddr", L"Wx",   L"CallRecord", L"AddrBook",  L"ShortMessage",
    L"Calendar", L"Safari", L"Memo", L"Reminder",   L"WhatsApp",  L"VoiceMemo",
    L"Photo",    L"Video",  L"MemoAnnex", L"MessageAnnex", L"WxAnnex", L"WhatsAppAnnex"};
// Same as table A except for "Contacts" and "SafariBookmarks".
const CategoryNameTable kEnglishC = {
    L"QQChatRecord", L"WxAddr",          L"WxChatRecord", L"CallRecord", L"Contacts",
    L"ShortMessage", L"Calendar",        L"SafariBookmarks", L"Memo",    L"Reminder",
    L"WhatsApp",     L"VoiceMemo",       L"Photo",        L"Video",      L"MemoAnnex",
    L"MessageAnnex", L"WxAnnex",         L"WhatsAppAnnex"};

// A function-local static is constructed on first use, so the mutex exists before any caller locks
// it, whatever the order of static initialisation.
std::mutex& tableMutex() {
    static std::mutex m;
    return m;
}

// Only the ASCII letters A to Z are folded, and every other byte must match exactly; for example
// "shortmessage" matches "ShortMessage".
bool equalsIgnoreAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}
}  // namespace

CategoryNameTable categoryNamesA = kEnglishA;
CategoryNameTable categoryNamesB = kEnglishB;
CategoryNameTable categoryNamesC = kEnglishC;

const char* categoryKey(CategoryId id) {
    int i = toIndex(id);
    return isValidCategory(i) ? kKeys[i] : "";
}

std::optional<CategoryId> parseCategory(std::string_view text) {
    for (int i = 0; i < kCategoryCount; ++i)
        if (equalsIgnoreAsciiCase(text, kKeys[i])) return static_cast<CategoryId>(i);
    // Keys are tried before numbers. from_chars skips no whitespace and accepts a leading minus,
    // so " 5" and "5x" fail, "-1" parses but is out of range, and a value too large for int sets
    // ec.
    int value = -1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (!text.empty() && ec == std::errc() && end == text.data() + text.size() && isValidCategory(value))
        return static_cast<CategoryId>(value);
    return std::nullopt;
}

// at() throws std::out_of_range for an id cast from a number outside 0..17.
const std::wstring& categoryNameA(CategoryId id) { return categoryNamesA.at(toIndex(id)); }
const std::wstring& categoryNameB(CategoryId id) { return categoryNamesB.at(toIndex(id)); }
const std::wstring& categoryNameC(CategoryId id) { return categoryNamesC.at(toIndex(id)); }

bool translateCategoryNames(const LangLookup& lookup) {
    if (!lookup) return false;
    std::lock_guard lock(tableMutex());
    // Probe with the first entry. After a successful call it already holds a translated text,
    // which the lookup does not find as a key, so a repeated call returns false here.
    if (lookup(categoryNamesA[0]).empty()) return false;
    for (CategoryNameTable* table : {&categoryNamesA, &categoryNamesB, &categoryNamesC}) {
        for (std::wstring& entry : *table) {
            std::wstring text = lookup(entry);
            if (!text.empty()) entry = std::move(text);
        }
    }
    return true;
}

void resetCategoryNames() {
    std::lock_guard lock(tableMutex());
    categoryNamesA = kEnglishA;
    categoryNamesB = kEnglishB;
    categoryNamesC = kEnglishC;
}
