/*
 * Copies files out of a backup into one folder per day without overwriting anything.
 * CopyDayGroupFiles makes each day's folder and passes each kept member to CopyFileExclusive. That
 * function makes the phone's name into one path component with SafeFileName, then tries the name,
 * then "name (1)", "name (2)" and so on, through CopyIntoNewFile's exclusive create. A failure
 * becomes one error line and the other files go on. Progress is shared evenly among the groups,
 * then among each group's members.
 */
#include "export/FileCopy.h"

#include <chrono>
#include <system_error>

#include "export/FileCopyFastPath.h"
#include "platform/Paths.h"
#include "records/FileRecords.h"
#include "records/TextConv.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxNameBytes = 200;  // well under every file system's 255
constexpr int kMaxCounter = 100000;
constexpr double kFirstPercent = 2, kLastPercent = 98;

bool forbidden(wchar_t c) {
    static constexpr std::wstring_view kForbidden = L"/\\<>:\"|?*";
    return c < 0x20 || c == 0x7F || kForbidden.find(c) != std::wstring_view::npos;
}

fs::path pathOf(const std::wstring& name) { return fs::path(wideToUtf8(name)); }

// "name (n).ext" of a safe name.
std::wstring numbered(const std::wstring& name, int n) {
    const auto dot = name.rfind(L'.');
    // A dot at position 0 does not start an extension, so ".profile" with n = 1 becomes ".profile
    // (1)", while "IMG_0001.HEIC" with n = 2 becomes "IMG_0001 (2).HEIC".
    const bool hasExt = dot != std::wstring::npos && dot > 0;
    const std::wstring stem = hasExt ? name.substr(0, dot) : name;
    const std::wstring ext = hasExt ? name.substr(dot) : std::wstring();
    return stem + L" (" + std::to_wstring(n) + L")" + ext;
}

void setModifiedTime(const fs::path& file, std::int64_t unixSeconds) {
    // Zero or less means the time is unknown. A failure to set the time goes into a discarded
    // error code, so it never fails the copy.
    if (unixSeconds <= 0) return;
    using namespace std::chrono;
    const auto sys = system_clock::time_point(seconds(unixSeconds));
    std::error_code ec;
    fs::last_write_time(file, fs::file_time_type::clock::from_sys(sys), ec);
}

}  // namespace

std::wstring SafeFileName(std::wstring_view name, std::wstring_view fallback) {
    std::wstring out;
    out.reserve(name.size());
    for (wchar_t c : name) out += forbidden(c) ? L'_' : c;
    while (!out.empty() && (out.back() == L'.' || out.back() == L' ')) out.pop_back();
    while (!out.empty() && out.front() == L' ') out.erase(out.begin());
    // The length is measured in UTF-8 bytes: 100 CJK characters take 300 bytes and are cut, though
    // they are only 100 wide characters.
    if (wideToUtf8(out).size() > kMaxNameBytes) {
        const auto dot = out.rfind(L'.');
        // Only a last dot with at most 16 characters from it onward counts as the extension. A
        // longer tail belongs to the stem and is cut with it.
        std::wstring ext = dot != std::wstring::npos && out.size() - dot <= 16 ? out.substr(dot) : std::wstring();
        std::wstring stem = out.substr(0, out.size() - ext.size());
        while (!stem.empty() && wideToUtf8(stem + ext).size() > kMaxNameBytes) stem.pop_back();
        out = stem + ext;
    }
    // This check comes after trimming and cutting, so a name made only of dots or blanks still
    // gets the fallback.
    if (out.empty() || out == L"." || out == L"..") out = std::wstring(fallback);
    return out;
}

fs::path CopyFileExclusive(const fs::path& source, const fs::path& folder, std::wstring_view name,
                           std::int64_t modifiedTime, std::string& error) {
    const std::wstring safe = SafeFileName(name);
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) {
        error = source.string() + ": not in the backup";
        return {};
    }
    for (int n = 0; n < kMaxCounter; ++n) {
        const fs::path target = folder / pathOf(n == 0 ? safe : numbered(safe, n));
        ec.clear();
        // Fails when the target exists (created exclusively).
        if (CopyIntoNewFile(source, target, ec)) {
            setModifiedTime(target, modifiedTime);
            return target;
        }
        // The error is saved because the symlink_status call below writes its own result into ec.
        const std::error_code copyError = ec;
        // A name counts as taken on file_exists, or when any entry stands there, a dangling link
        // included. Any other failure, such as no permission, ends the search instead of trying
        // more names.
        const bool taken = copyError == std::errc::file_exists || fs::exists(fs::symlink_status(target, ec));
        if (!taken) {
            error = target.string() + ": " + copyError.message();
            return {};
        }
    }
    error = (folder / pathOf(safe)).string() + ": too many files of that name";
    return {};
}

FileCopyOutcome CopyDayGroupFiles(ExportJob& job, const ItemList& dayGroups, RecordFilter members) {
    FileCopyOutcome out;
    // The tiny addend keeps the division finite for an empty list. With 4 groups, each group gets
    // about (98 - 2) / 4 = 24 points.
    const double step = (kLastPercent - kFirstPercent) / (static_cast<double>(dayGroups.size()) + 0.00001);
    double percent = kFirstPercent;
    job.SetProgress(static_cast<int>(percent));
    for (const BaseItem* g : dayGroups) {
        const auto& group = *static_cast<const FriendItem*>(g);
        fs::path folder = job.outputFolder();
        const std::wstring day = SanitizeFolderName(group.title());
        // A title that sanitizes to nothing or to a dot name cannot be a folder, so those files go
        // into the output folder itself.
        if (!day.empty() && day != L"." && day != L"..") folder /= pathOf(day);
        if (!quillmar::platform::ensureDir(folder)) {
            out.errors.push_back("cannot create the folder " + folder.string());
            percent += step;
            continue;
        }
        const double perFile = step / (static_cast<double>(group.members.size()) + 0.00001);
        for (const BaseItem* m : group.members) {
            // Progress is advanced before the filter, so skipped members still use up their slice
            // and the group ends at its full share.
            percent += perFile;
            if (!keeps(members, *m)) continue;
            const auto& file = *static_cast<const DBITEM_FileList*>(m);
            std::string error;
            // The birth time is used when no modification time is known. When both are 0 or less,
            // setModifiedTime leaves the time alone.
            const std::int64_t modified = file.lastModified > 0 ? file.lastModified : file.birth;
            const fs::path written = CopyFileExclusive(pathOf(file.diskPath), folder, file.fileName, modified, error);
            if (written.empty()) {
                out.errors.push_back(error);
            } else {
                out.written.push_back(written);
                ++out.copied;
            }
            job.SetProgress(static_cast<int>(percent));
        }
    }
    return out;
}
