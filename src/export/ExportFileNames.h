#pragma once
// Names of exported files that come from the phone (a memo's label, an attachment's
// name): made safe to use as one file name inside the chosen folder, and copies that
// never replace a file already there.
//
//   const std::wstring stem = SafeFileStem(memo.Label, L"recording");
//   CopyResult r = CopyWithoutOverwrite(audio, folder, stem, L".m4a");
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// At most this many bytes of UTF-8 in a stem, so that the stem, a " (n)" and an
// extension stay under every file system's 255-byte name limit.
inline constexpr std::size_t kMaxFileStemBytes = 200;

// `name` as one file name without extension: path separators ("/" and "\"), a drive's
// ":", the characters Windows refuses (*?"<>|), control characters, and blanks and dots
// at either end are dropped ("../../x" gives "x"); a name Windows reserves for a device
// (CON, NUL, COM1 ...) gets a leading "_"; the result is cut to kMaxFileStemBytes
// (never inside a character). `fallback` when nothing is left.
std::wstring SafeFileStem(std::wstring_view name, std::wstring_view fallback);

struct CopyResult {
    bool ok = false;
    std::filesystem::path file;  // the copy made (ok), else empty
    int number = 0;              // the number in its name (1: none)
    std::error_code error;       // why no copy was made
};

// Copies `source` into `folder` as <stem><extension>, or as <stem> (2)<extension>,
// (3) ... when that name is taken: an existing file is never replaced. `stem` must be a
// SafeFileStem and `extension` start with "." (or be empty). Numbers below
// `firstNumber` are known to be taken (a caller copying many files of one name passes
// the last number + 1). A source that is a link is not followed.
CopyResult CopyWithoutOverwrite(const std::filesystem::path& source, const std::filesystem::path& folder,
                                std::wstring_view stem, std::wstring_view extension, int firstNumber = 1);
