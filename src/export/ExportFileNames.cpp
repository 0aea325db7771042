/*
 * Turns names that come from the phone into one file stem and copies files into a folder without
 * replacing any file already there. SafeFileStem drops refused characters, trims blanks and dots,
 * cuts the UTF-8 length to kMaxFileStemBytes, trims again, and then guards device names.
 * CopyWithoutOverwrite tries the plain name and then numbered names in rising order, letting
 * copy_file itself refuse a taken name. Callers pass the result of SafeFileStem as its stem.
 */
#include "export/ExportFileNames.h"

#include <algorithm>
#include <cwctype>

#include "records/TextConv.h"

namespace fs = std::filesystem;

namespace {

constexpr std::wstring_view kRefused = L"/\\:*?\"<>|";
// A copy gives up after this many taken names.
constexpr int kMostNumberedNames = 10000;

// Only the part before the first dot counts, uppercased: "con.txt" and "Com3" match, while "COM10"
// does not, because of the four-character check.
bool isDeviceName(std::wstring_view stem) {
    static constexpr std::wstring_view kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL"};
    static constexpr std::wstring_view kNumbered[] = {L"COM", L"LPT"};
    std::wstring upper(stem.substr(0, stem.find(L'.')));
    for (wchar_t& c : upper) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    for (auto d : kDevices)
        if (upper == d) return true;
    for (auto d : kNumbered)
        if (upper.size() == 4 && upper.compare(0, 3, d) == 0 && upper[3] >= L'0' && upper[3] <= L'9') return true;
    return false;
}

// The longest prefix of `text` whose UTF-8 form has at most `bytes` bytes.
std::wstring cutToBytes(const std::wstring& text, std::size_t bytes) {
    std::size_t used = 0, keep = 0;
    for (; keep < text.size(); ++keep) {
        // Each wide character is measured on its own, so the cut never splits the UTF-8 bytes of
        // one character.
        const std::size_t n = wideToUtf8(std::wstring_view(&text[keep], 1)).size();
        if (used + n > bytes) break;
        used += n;
    }
    return text.substr(0, keep);
}

void trimBlanksAndDots(std::wstring& s) {
    // Besides the blank and the dot, the ideographic space U+3000 is trimmed too.
    auto edge = [](wchar_t c) { return c == L' ' || c == L'.' || c == L'\x3000'; };
    while (!s.empty() && edge(s.back())) s.pop_back();
    std::size_t lead = 0;
    while (lead < s.size() && edge(s[lead])) ++lead;
    s.erase(0, lead);
}

}  // namespace

std::wstring SafeFileStem(std::wstring_view name, std::wstring_view fallback) {
    std::wstring out;
    out.reserve(std::min<std::size_t>(name.size(), kMaxFileStemBytes));
    for (wchar_t c : name) {
        if (c < 0x20 || c == 0x7F || kRefused.find(c) != std::wstring_view::npos) continue;
        out += c;
        // Every character takes at least one UTF-8 byte, so past 800 characters the 200-byte cut
        // below always bites and the rest need not be read.
        if (out.size() > 4 * kMaxFileStemBytes) break;  // enough to fill the limit
    }
    trimBlanksAndDots(out);
    out = cutToBytes(out, kMaxFileStemBytes);
    // The cut can end on a blank or dot, as in "ab. c" cut after "ab.", so trimming runs again.
    trimBlanksAndDots(out);
    if (out.empty()) return std::wstring(fallback);
    if (isDeviceName(out)) out.insert(out.begin(), L'_');
    return out;
}

CopyResult CopyWithoutOverwrite(const fs::path& source, const fs::path& folder, std::wstring_view stem,
                                std::wstring_view extension, int firstNumber) {
    CopyResult r;
    std::error_code ec;
    // symlink_status does not follow a link. A missing source sets no error code, so
    // no_such_file_or_directory is supplied instead.
    if (!fs::is_regular_file(fs::symlink_status(source, ec))) {
        r.error = ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory);
        return r;
    }
    // n = 1 is the bare name; firstNumber 3 starts at "stem (3)" and gives up after "(10000)".
    for (int n = std::max(firstNumber, 1); n <= kMostNumberedNames; ++n) {
        std::wstring name(stem);
        if (n > 1) name += L" (" + std::to_wstring(n) + L")";
        name += extension;
        const fs::path target = folder / fs::path(wideToUtf8(name));
        // copy_options::none refuses an existing target, so a file that appears between
        // a test and the copy is not replaced either.
        if (fs::copy_file(source, target, fs::copy_options::none, ec)) {
            r.ok = true;
            r.file = target;
            r.number = n;
            return r;
        }
        // Any other failure ends the run, unless the target exists anyway, which counts as a taken
        // name.
        if (ec != std::errc::file_exists && !fs::exists(target)) {
            r.error = ec;
            return r;
        }
    }
    // Reached only when every number up to the limit was taken.
    r.error = std::make_error_code(std::errc::file_exists);
    return r;
}
