// The voice-memo export: each memo's recording copied out under its label, and a table
// of the memos with the name each copy got.
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <unordered_map>

#include "export/ExportFileNames.h"
#include "export/RowWriters.h"
#include "platform/LangText.h"
#include "records/TextConv.h"
#include "records/TimeText.h"
#include "records/VoiceMemoRecords.h"

namespace fs = std::filesystem;

namespace {
constexpr std::wstring_view kDefaultExtension = L".m4a";
constexpr std::size_t kMaxExtensionChars = 8;  // ".m4a", ".caf", ".qta" ...

// The recording's own extension when it is a plain one, else ".m4a".
std::wstring extensionOf(const std::wstring& audioName) {
    const std::size_t dot = audioName.rfind(L'.');
    // No dot at all, or a tail of more than 8 characters from the last dot, is not taken as an
    // extension.
    if (dot == std::wstring::npos || audioName.size() - dot > kMaxExtensionChars) return std::wstring(kDefaultExtension);
    std::wstring ext = audioName.substr(dot);
    // Only ASCII letters and digits may follow the dot. "x.m4a" keeps ".m4a", while "x.a b" or a
    // bare trailing "." falls back to ".m4a".
    for (std::size_t i = 1; i < ext.size(); ++i)
        if (!std::iswalnum(static_cast<wint_t>(ext[i])) || ext[i] > 0x7F) return std::wstring(kDefaultExtension);
    return ext.size() > 1 ? ext : std::wstring(kDefaultExtension);
}
}  // namespace

VoiceMemoExport ExportVoiceMemos(const ItemList& memos, const fs::path& folder) {
    VoiceMemoExport out;
    out.folder = folder;
    std::error_code ec;
    // An empty list returns before the folder is created, so no folder is made for nothing.
    if (memos.empty()) return out;
    // The error code from creating the folder is not checked here.
    fs::create_directories(folder, ec);
    // The next number to try for each name: many memos share a label ("New Recording").
    std::unordered_map<std::wstring, int> nextNumber;
    for (const BaseItem* item : memos) {
        const auto& memo = *static_cast<const DBITEM_NoteVoice*>(item);
        // A memo without a label is named after its recording.
        const std::wstring recording = memo.AudioName.substr(0, memo.AudioName.rfind(L'.'));
        const std::wstring stem = SafeFileStem(memo.Label, SafeFileStem(recording, L"VoiceMemo"));
        CopyResult copy;
        if (!memo.AudioPath.empty()) {
            const std::wstring extension = extensionOf(memo.AudioName);
            // The key is stem and extension together, so "Memo.m4a" and "Memo.caf" keep separate
            // counters. operator[] starts a new name at 0.
            int& next = nextNumber[stem + L'\n' + extension];
            copy = CopyWithoutOverwrite(fs::path(wideToUtf8(memo.AudioPath)), folder, stem, extension, next);
            // After a copy, the next memo with that name starts after the number just used,
            // instead of trying the taken ones again.
            if (copy.ok) next = copy.number + 1;
        }
        // A path is pushed for every memo, copied or not, so files[i] belongs to memos[i].
        // WriteVoiceMemoRows indexes it that way.
        out.files.push_back(copy.ok ? copy.file : fs::path());
        if (copy.ok) ++out.copied;
        else out.errors.push_back(wideToUtf8(memo.Label) + ": " +
                                  (memo.AudioPath.empty() ? std::string("recording not in the backup") : copy.error.message()));
    }
    return out;
}

void WriteVoiceMemoRows(ExportJob& job, const ItemList& memos, RecordFilter) {
    // The same safe localized name serves as the folder and as the prefix of the file column, so
    // each row names its copy relative to the output folder.
    const std::wstring folderName = SafeFileStem(GetLangText("VoiceMemo"), L"VoiceMemo");
    const VoiceMemoExport files = ExportVoiceMemos(memos, job.outputFolder() / fs::path(wideToUtf8(folderName)));
    // The filter is ignored and every memo gets a row. The copies are already made, so each row
    // can name its copy.
    job.BeginTable(memos.size());
    job.SetHeader(GetLangText("ExportHeadVoiceMemo") + L"\r\n");
    for (std::size_t i = 0; i < memos.size(); ++i) {
        const auto& memo = *static_cast<const DBITEM_NoteVoice*>(memos[i]);
        wchar_t duration[64];
        // One decimal place: a duration of 12.34 prints as "12.3".
        std::swprintf(duration, sizeof duration / sizeof duration[0], L"%.1f", static_cast<double>(memo.Duration));
        const std::wstring file = files.files[i].empty() ? std::wstring() : folderName + L"/" + utf8ToWide(files.files[i].filename().string());
        job.AddRow(kRowCsvAndPage,
                   QuoteCsvField(memo.Label) + L"," + FormatAppleTimeText(memo.RecordDate, 0) + L"," + duration +
                       GetLangText("Second") + L"," + QuoteCsvField(file) + L"\r\n",
                   memo.deleted != 0);
    }
}
