#pragma once
// The initial letter of a name, for the letter bar of the contact lists: a Latin letter
// is its own initial; a CJK ideograph (U+4E00 to U+9FA5) takes the initial of its
// Mandarin reading, as ICU's Han-to-Latin transliteration gives it.
//
//   InitialLetter(L"王芳") == 'w' - 'a';  InitialLetter(L"Emily") == 'e' - 'a';
//   InitialLetter(L"+86 138") == kNoInitial;
#include <string_view>

namespace quillmar::app {

inline constexpr int kNoInitial = -1;
inline constexpr int kInitialCount = 26;

// 0 ("a") to 25 ("z") from the first character of `name`, or kNoInitial.
int InitialLetter(std::wstring_view name);

}  // namespace quillmar::app
