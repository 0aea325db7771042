/*
 * Helpers for file look-ups, path pieces and local dates used by the media extractors. Paths are
 * wide strings and are converted to UTF-8 where a narrow text is needed. The date helpers go
 * between Unix seconds and local calendar text through the C time functions.
 */
#include "apple/MediaFiles.h"

#include <cstdio>
#include <ctime>

#include "backup/FileListDB.h"
#include "records/TextConv.h"
#include "records/TimeText.h"

namespace quillmar::apple {

FileRecords backupFiles(CFileListDB& index, const std::string& domainPattern, const std::string& suffix,
                        bool* lookupOk) {
    FileRecords found;
    const int ok = index.findFileRecords(1, domainPattern, suffix, found);
    // The look-up counts as asked when the index reports success or when it found files anyway.
    if (lookupOk) *lookupOk = ok != 0 || !found.empty();
    return found;
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string slashPath(std::wstring_view path) {
    std::string out = wideToUtf8(path);
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::wstring lastComponent(std::wstring_view path) {
    // Either separator counts: "a/b\c.txt" gives "c.txt", and a path without one is returned
    // whole.
    const auto slash = path.find_last_of(L"/\\");
    return std::wstring(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

std::string extensionOf(std::wstring_view path) {
    const std::wstring name = lastComponent(path);
    // Only the last component is searched, so a dot in a folder name does not count; "x.tar.GZ"
    // gives "gz" and a trailing dot gives empty.
    const auto dot = name.rfind(L'.');
    if (dot == std::wstring::npos) return {};
    return lowerAscii(wideToUtf8(std::wstring_view(name).substr(dot + 1)));
}

std::wstring dayText(int64_t unixSeconds) {
    // 0 stands for no time at all.
    if (unixSeconds == 0) return {};
    std::tm tm{};
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
#ifdef _WIN32
    if (localtime_s(&tm, &t) != 0) return {};
#else
    if (!localtime_r(&t, &tm)) return {};
#endif
    wchar_t text[16];
    // Sixteen characters hold the ten of a four-digit-year date plus the terminator.
    std::swprintf(text, 16, L"%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return text;
}

bool parseLocalTime(std::wstring_view text, int64_t& unixSeconds) {
    const std::string narrow = wideToUtf8(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    const int n = std::sscanf(narrow.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s);
    if (n < 3) return false;
    // A date alone, or a date with only part of a time, is read as midnight.
    if (n != 6) h = mi = s = 0;
    // Seconds may reach 60, and day 31 passes for every month; mktime carries such a day on, so
    // 2021-02-31 becomes 2021-03-03.
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return false;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;  // daylight saving as the system decides
    const std::time_t t = std::mktime(&tm);
    // mktime's failure value is -1, which rejects the one local time that maps to that second.
    if (t == static_cast<std::time_t>(-1)) return false;
    unixSeconds = static_cast<int64_t>(t);
    return true;
}

}  // namespace quillmar::apple
