/*
 * Turns the first character of a name into a letter index from 0 to 25. ASCII letters map
 * directly. Ideographs in the handled range are read through ICU's Han-Latin then Latin-ASCII
 * transliteration. One function-local Initials object caches one slot per ideograph. Each slot is
 * filled at most once under a mutex, and the transliterator is created the first time it is
 * needed.
 */
#include "app/Initials.h"

#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <array>
#include <memory>
#include <mutex>

namespace quillmar::app {

namespace {

constexpr char32_t kFirstIdeograph = 0x4E00;
constexpr char32_t kLastIdeograph = 0x9FA5;
constexpr std::size_t kIdeographs = kLastIdeograph - kFirstIdeograph + 1;  // 20,902
// Both markers lie below 'a', so they never collide with a stored letter. The zero-filled table
// starts with every slot unknown.
constexpr char kUnknown = 0;  // not asked yet
constexpr char kNone = 1;     // no Latin reading

// Readings where the letter bar keeps the initial users of this list expect over the
// transliteration's most common reading.
constexpr std::pair<char32_t, char> kPreferredInitials[] = {
    {U'\u54E6', 'e'},  // 哦: read é in 吟哦
};

class Initials {
public:
    int of(char32_t c) {
        std::lock_guard lock(mutex_);
        // InitialLetter has already checked the range, so the offset is always within the table.
        char& slot = table_[c - kFirstIdeograph];
        if (slot == kUnknown) slot = read(c);
        // A stored letter becomes its index. For example, 'w' - 'a' gives 22.
        return slot == kNone ? kNoInitial : slot - 'a';
    }

private:
    char read(char32_t c) {
        for (const auto& [ideograph, letter] : kPreferredInitials)
            if (ideograph == c) return letter;
        if (!translit_) {
            UErrorCode error = U_ZERO_ERROR;
            translit_.reset(icu::Transliterator::createInstance("Han-Latin; Latin-ASCII", UTRANS_FORWARD, error));
            // If creation fails, translit_ stays null and the ideograph is cached as having no
            // initial. Creation is tried again for the next uncached ideograph.
            if (U_FAILURE(error)) translit_.reset();
            if (!translit_) return kNone;
        }
        icu::UnicodeString text(static_cast<UChar32>(c));
        translit_->transliterate(text);
        if (text.length() == 0) return kNone;
        const char16_t first = text.charAt(0);
        // Only the first UTF-16 unit of the reading counts. The header's own example has 王
        // yielding 'w'.
        if (first >= u'a' && first <= u'z') return static_cast<char>(first);
        if (first >= u'A' && first <= u'Z') return static_cast<char>(first - u'A' + 'a');
        return kNone;
    }

    std::mutex mutex_;
    std::array<char, kIdeographs> table_{};
    std::unique_ptr<icu::Transliterator> translit_;
};

}  // namespace

int InitialLetter(std::wstring_view name) {
    if (name.empty()) return kNoInitial;
    // Only the first code unit of the name is looked at. Anything that is neither an ASCII letter
    // nor in the ideograph range has no initial.
    const auto c = static_cast<char32_t>(name.front());
    if (c >= U'a' && c <= U'z') return static_cast<int>(c - U'a');
    if (c >= U'A' && c <= U'Z') return static_cast<int>(c - U'A');
    if (c < kFirstIdeograph || c > kLastIdeograph) return kNoInitial;
    // A function-local static is built once, and the language makes that construction thread-safe.
    static Initials initials;
    return initials.of(c);
}

}  // namespace quillmar::app
