#include "export/ExportJob.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/LangText.h"
#include "platform/Paths.h"
#include "records/TextConv.h"
#include "records/TimeText.h"

namespace fs = std::filesystem;
using quillmar::platform::ensureDir;
using quillmar::platform::readWholeFile;
using quillmar::platform::replaceFileContents;
using quillmar::platform::trimBlanks;

namespace {

constexpr std::string_view kQuoteMarkerUtf8 = "\x1F\"";
constexpr const char* kTemplateFile = "ListPage.html";
// Progress in percent: the header is set at 6, the rows take it to 62.
constexpr double kHeaderDone = 6;
constexpr double kRowsDone = 62;
// Starts the CSV file, so that spreadsheet programs read it as UTF-8.
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Wide text (names from tables and the phone) as a path component.
fs::path widePath(std::wstring_view text) { return fs::path(wideToUtf8(text)); }

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
        out.append(text, pos, hit - pos);
        out.append(to);
    }
    out.append(text, pos, std::string::npos);
    text = std::move(out);
}

// Cell text for the page, in one pass: quote markers dropped, doubled quotes made
// single, and the text made safe for HTML (text from the phone must never become
// markup, nor a placeholder of the template). Line breaks inside a field become <br>.
void appendPageCell(std::string& out, std::string_view cell) {
    const std::size_t n = cell.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = cell[i];
        const char next = i + 1 < n ? cell[i + 1] : '\0';
        switch (c) {
            case '\x1F':
                // A quote marker, or an escaped unit separator of the text (a control
                // character a page cannot show).
                if (next == '"' || next == '\x1F') ++i;
                break;
            case '"':
                if (next == '"') ++i;  // a doubled quote
                out += "&quot;";
                break;
            case '&': out += "&amp;"; break;
            case '$': out += "&#36;"; break;  // never a template placeholder
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '\r':
                if (next == '\n') ++i;
                out += "<br>";
                break;
            case '\n': out += "<br>"; break;
            default: out += c;
        }
    }
}

// CSV text: every quote marker becomes a plain double quote, an escaped unit separator
// the text's own.
void appendCsv(std::string& out, std::string_view row) {
    for (std::size_t i = 0; i < row.size(); ++i) {
        const char next = i + 1 < row.size() ? row[i + 1] : '\0';
        if (row[i] == '\x1F' && next == '"') continue;
        if (row[i] == '\x1F' && next == '\x1F') ++i;
        out += row[i];
    }
}

// Splits at every "," outside a quoted field (between two quote markers): a comma of
// the user's text stays in its cell.
template <typename Fn>
void forEachCell(std::string_view line, Fn fn) {
    std::size_t start = 0;
    bool quoted = false;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || (line[i] == ',' && !quoted)) {
            fn(line.substr(start, i - start), start == 0);
            start = i + 1;
        } else if (line[i] == '\x1F' && i + 1 < line.size()) {
            if (line[i + 1] == '"') quoted = !quoted;
            ++i;  // a marker, or an escaped unit separator
        }
    }
}

// The look of the cells (colours, borders, widths) lives in the page template's style
// sheet, so that a row costs a few bytes of markup and the page prints well.
constexpr std::string_view kHeaderCellOpen = "<th>";
constexpr std::string_view kHeaderCellClose = "</th>";
constexpr std::string_view kRowOpen = "<tr>";
constexpr std::string_view kDeletedRowOpen = "<tr class=\"deleted\">";
constexpr std::string_view kFirstCellOpen = "<td class=\"first\">";
constexpr std::string_view kCellOpen = "<td>";
constexpr std::string_view kCellClose = "</td>";
constexpr std::string_view kRowClose = "</tr>\n";
constexpr std::string_view kDeletedMark = "<img src=\"image/DeleteFlag.png\" alt=\"\" class=\"delflag\">";

// One path component from a name of our own (category names, folder texts): only
// what would leave the folder or end the path is dropped; `fallback` when nothing
// usable remains.
fs::path nameComponent(std::wstring_view name, const char* fallback) {
    std::wstring out;
    for (wchar_t c : name) {
        if (c == L'/' || c < 0x20) continue;
#ifdef _WIN32
        if (c == L'\\' || c == L':') continue;
#endif
        out += c;
    }
    if (out.empty() || out == L"." || out == L"..") return fs::path(fallback);
    return widePath(out);
}

}  // namespace

std::wstring QuoteCsvField(std::wstring_view text) {
    std::wstring out;
    out.reserve(text.size() + 4);
    out += kQuoteMarker;
    for (wchar_t c : text) {
        if (c == L'"')
            out += L"\"\"";
        else if (c == L'\x1F')
            out += L"\x1F\x1F";  // never read as a marker
        else
            out += c;
    }
    out += kQuoteMarker;
    return out;
}

std::wstring SanitizeFolderName(std::wstring_view text) {
    static constexpr std::wstring_view kRemoved = L"/\"<>?|*:\r\n' ";
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        if (kRemoved.find(c) != std::wstring_view::npos) continue;
        if (c < 0x20 || c == 0x7F) continue;  // control characters (NUL ends a path)
#ifdef _WIN32
        if (c == L'\\') continue;  // a folder separator there
#endif
        out += c;
    }
    while (!out.empty() && out.back() == L'.') out.pop_back();
    return out;
}

ExportJob::ExportJob(CategoryId category, ExportProgress progress)
    : category_(category), progress_(std::move(progress)) {
    translateCategoryNames(LangTextLookup());
}

void ExportJob::SetProgress(int percent) {
    progress_value_ = percent;
    if (percent > reported_) {
        reported_ = percent;
        if (progress_) progress_(percent);
    }
}

void ExportJob::advance(double points) {
    // A writer that adds more rows than it announced never moves the progress past the
    // rows' share: the files are still to be written.
    progress_value_ = std::min(progress_value_ + points, kRowsDone);
    const int percent = static_cast<int>(progress_value_);
    if (percent > reported_) {
        reported_ = percent;
        if (progress_) progress_(percent);
    }
}

bool ExportJob::Prepare(const fs::path& root, std::wstring_view label, std::string_view date) {
    label_ = std::wstring(label);
    error_.clear();
    if (!ensureDir(root)) {
        error_ = "cannot create the folder " + root.string();
        return false;
    }
    fs::path folder = root;
    // A label that sanitises to nothing adds no level (the folder would have no name).
    if (const std::wstring name = SanitizeFolderName(label); !name.empty()) folder /= widePath(name);
    folder /= date.empty() ? FormatTimeTextA(static_cast<int64_t>(std::time(nullptr)), 1) : std::string(date);
    folder /= nameComponent(categoryNameA(category_), categoryKey(category_));
    if (!ensureDir(folder)) {
        error_ = "cannot create the folder " + folder.string();
        return false;
    }
    outputFolder_ = folder;
    SetProgress(2);
    return true;
}

void ExportJob::BeginTable(std::size_t rowCount) {
    listPage_.clear();
    if (!readWholeFile(quillmar::platform::htmlTemplateDir() / kTemplateFile, listPage_)) listPage_.clear();
    std::string title;
    appendPageCell(title, wideToUtf8(label_) + " " + wideToUtf8(categoryNameA(category_)));
    replaceAll(listPage_, "$titleValue", title);
    SetProgress(4);
    rowStep_ = rowCount ? (kRowsDone - kHeaderDone) / static_cast<double>(rowCount) : 0.0;
}

void ExportJob::SetHeader(std::wstring_view header) {
    const std::string h = wideToUtf8(header);
    csv_ = h;
    std::string cells;
    if (!trimBlanks(h).empty()) forEachCell(trimBlanks(h), [&](std::string_view cell, bool) {
        cells += kHeaderCellOpen;
        appendPageCell(cells, cell);
        cells += kHeaderCellClose;
    });
    replaceAll(listPage_, "$ListHeader", cells);
    SetProgress(6);
}

void ExportJob::AddRow(int mode, std::wstring_view text, bool deleted) {
    const std::string row = wideToUtf8(text);
    if (mode == kRowCsvAndPage || mode == kRowCsvOnly) appendCsv(csv_, row);
    if (mode == kRowCsvAndPage || mode == kRowPageOnly) {
        rows_ += deleted ? kDeletedRowOpen : kRowOpen;
        forEachCell(trimBlanks(row), [&](std::string_view cell, bool first) {
            if (first) {
                rows_ += kFirstCellOpen;
                if (deleted) rows_ += kDeletedMark;
            } else {
                rows_ += kCellOpen;
            }
            appendPageCell(rows_, cell);
            rows_ += kCellClose;
        });
        rows_ += kRowClose;
        if (deleted) hasDeleted_ = true;
    }
    if (category_ != CategoryId::QQChatRecord && category_ != CategoryId::WxChatRecord) advance(rowStep_);
}

fs::path ExportJob::csvFolder() const { return outputFolder_ / nameComponent(GetLangText("FormFormat"), "CSV"); }
fs::path ExportJob::pageFolder() const { return outputFolder_ / nameComponent(GetLangText("WebFormat"), "HTML"); }

ExportFiles ExportJob::WriteFiles() {
    ExportFiles files;
    if (outputFolder_.empty()) {
        files.errors.push_back("the export folder was not prepared");
        return files;
    }
    const fs::path fileStem = nameComponent(categoryNameC(category_), categoryKey(category_));

    const fs::path csvDir = csvFolder();
    files.csvFile = csvDir / fileStem;
    files.csvFile += ".csv";
    if (ensureDir(csvDir) && replaceFileContents(files.csvFile, std::vector<std::string_view>{kUtf8Bom, csv_}))
        files.csvWritten = true;
    else
        files.errors.push_back("cannot write " + files.csvFile.string());
    SetProgress(60);

    const fs::path pageDir = pageFolder();
    if (!ensureDir(pageDir)) {
        files.errors.push_back("cannot create the folder " + pageDir.string());
        return files;
    }
    // The chat categories write chat pages instead of the table page.
    if (category_ == CategoryId::QQChatRecord || category_ == CategoryId::WxChatRecord) return files;

    files.htmlFile = pageDir / fileStem;
    files.htmlFile += ".html";
    if (listPage_.empty()) {
        files.errors.push_back("the table page template is missing: " +
                               (quillmar::platform::htmlTemplateDir() / kTemplateFile).string());
        return files;
    }
    // The page is the template with the rows in place of "$ListContent", written in
    // pieces: the rows of a large export are never copied.
    std::vector<std::string_view> page;
    std::string_view rest = listPage_;
    for (std::size_t hit; (hit = rest.find("$ListContent")) != std::string_view::npos;) {
        page.push_back(rest.substr(0, hit));
        page.push_back(rows_);
        rest.remove_prefix(hit + std::string_view("$ListContent").size());
    }
    page.push_back(rest);
    if (hasDeleted_) {
        const fs::path imageDir = pageDir / "image";
        const fs::path flag = imageDir / "DeleteFlag.png";
        std::error_code ec;
        if (!ensureDir(imageDir) ||
            (!fs::exists(flag, ec) && !fs::copy_file(quillmar::platform::deleteFlagImage(), flag, ec)))
            files.errors.push_back("cannot copy the deleted mark to " + flag.string());
    }
    SetProgress(80);
    if (replaceFileContents(files.htmlFile, page))
        files.htmlWritten = true;
    else
        files.errors.push_back("cannot write " + files.htmlFile.string());
    return files;
}

std::wstring ExportLabel(std::wstring_view deviceName, const fs::path& source) {
    if (!deviceName.empty()) return std::wstring(deviceName);
    fs::path s = source;
    // "backup/" names the folder "backup", not an empty component.
    while (s.has_relative_path() && s.filename().empty()) s = s.parent_path();
    return GetLangText("DesigDir") + utf8ToWide(s.filename().string());
}

ExportOutcome RunExport(const ExportRequest& request) {
    ExportOutcome outcome;
    ExportJob job(request.category, request.progress);
    if (!job.Prepare(request.root, ExportLabel(request.deviceName, request.source), request.date)) {
        outcome.error = job.error();
        job.SetProgress(100);
        return outcome;
    }
    outcome.outputFolder = job.outputFolder();
    if (request.writer) request.writer(job);
    if (!isFileCategory(request.category)) {
        if (!request.writer) {
            // No extractor: an empty table (no header, no rows) is still written.
            job.BeginTable(0);
            job.SetHeader({});
        }
        outcome.files = job.WriteFiles();
        outcome.ok = outcome.files.ok();
        if (!outcome.ok) outcome.error = outcome.files.errors.front();
    } else {
        outcome.ok = true;
    }
    job.SetProgress(100);
    return outcome;
}
