#pragma once
// The frame of a tabular export: one ExportJob per export run builds the dated output
// folder, collects the CSV text and the HTML table page from the category's row writer
// and writes both files.
//
// Layout of one run:
//   <root>/<label>/<YYYY-MM-DD>/<category name A>/<FormFormat text>/<name C>.csv
//   <root>/<label>/<YYYY-MM-DD>/<category name A>/<WebFormat text>/<name C>.html
//   <root>/<label>/<YYYY-MM-DD>/<category name A>/<WebFormat text>/image/DeleteFlag.png
//     (the last only when a deleted row was exported)
// A second export of the same category on the same day replaces the CSV file and page.
//
// What a row writer does, in this order:
//   job.BeginTable(n);                                  // n selected records
//   job.SetHeader(GetLangText("ExportHead...") + L"\r\n");
//   for each selected record:  job.AddRow(kRowCsvAndPage, row, record.deleted);
// A row is comma-separated and ends in "\r\n"; free text (names, bodies, titles) goes
// through QuoteCsvField, so a comma outside a quoted field separates columns and every
// text comes back exactly from the CSV (standard quoting) and the page (escaped).
//
// Text: UTF-8; the CSV file starts with a byte-order mark, the page has none.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/Categories.h"

// Marks both ends of a quoted CSV field: unit separator, then a double quote. The CSV
// keeps the quote; the page drops the marker.
inline constexpr std::wstring_view kQuoteMarker = L"\x1F\"";

// The text with every double quote doubled and kQuoteMarker before and after (a quoted
// CSV field: its commas and line breaks stay the text's own). A unit separator of the
// text is doubled so that it never reads as a marker.
std::wstring QuoteCsvField(std::wstring_view text);

// The text without "/", double quote, "<", ">", "?", "|", "*", ":", CR, LF, "'", blank
// and other control characters, and without trailing full stops. Where the backslash
// separates folders (Windows) it is removed too; elsewhere it is an ordinary character.
std::wstring SanitizeFolderName(std::wstring_view text);

// Receives the export's progress in percent (2 .. 100), each value once, rising.
using ExportProgress = std::function<void(int percent)>;

// AddRow modes.
enum ExportRowMode : int { kRowCsvAndPage = 0, kRowCsvOnly = 1, kRowPageOnly = 2 };

// What WriteFiles wrote. A file that could not be written is skipped (the other one is
// still written) and named in `errors`.
struct ExportFiles {
    std::filesystem::path csvFile;
    std::filesystem::path htmlFile;
    bool csvWritten = false;
    bool htmlWritten = false;
    std::vector<std::string> errors;
    bool ok() const { return errors.empty(); }
};

class ExportJob {
public:
    // Translates the category name tables through the language texts on first use.
    explicit ExportJob(CategoryId category, ExportProgress progress = {});

    // Creates <root>/<SanitizeFolderName(label)>/<today>/<name A>. `date` ("2019-03-04")
    // replaces today's local date when not empty. False (with error()) when a folder
    // cannot be created.
    bool Prepare(const std::filesystem::path& root, std::wstring_view label, std::string_view date = {});
    // Starts the page: title "<label> <name A>", row step 56 / rowCount.
    void BeginTable(std::size_t rowCount);
    // The header line: the CSV text starts with it; its comma-separated parts become
    // the page's header cells.
    void SetHeader(std::wstring_view header);
    // One row (see ExportRowMode). A deleted row is drawn in orange with the deleted mark.
    void AddRow(int mode, std::wstring_view text, bool deleted);
    // Writes the CSV file and the page, replacing those of an earlier run.
    ExportFiles WriteFiles();

    // Sets the progress directly (writers that drive the frame themselves).
    void SetProgress(int percent);

    CategoryId category() const { return category_; }
    const std::wstring& label() const { return label_; }
    const std::filesystem::path& outputFolder() const { return outputFolder_; }
    const std::string& error() const { return error_; }
    bool hasDeleted() const { return hasDeleted_; }
    // The CSV text so far (UTF-8) and the page rows so far.
    const std::string& csvText() const { return csv_; }
    const std::string& tableRows() const { return rows_; }

    // The folder names below the category folder and the file names.
    std::filesystem::path csvFolder() const;
    std::filesystem::path pageFolder() const;

private:
    void advance(double points);

    CategoryId category_;
    ExportProgress progress_;
    std::wstring label_;
    std::filesystem::path outputFolder_;
    std::string error_;
    std::string csv_;       // header and rows, quote markers already turned into quotes
    std::string listPage_;  // the table page template with title and header filled in
    std::string rows_;      // the page rows built so far
    bool hasDeleted_ = false;
    double rowStep_ = 0;
    double progress_value_ = 0;
    int reported_ = 0;
};

// ---------------------------------------------------------------- the export run

// Everything an export run needs from the results view, without its windows.
struct ExportRequest {
    CategoryId category = CategoryId::ShortMessage;
    std::filesystem::path root;    // the chosen target folder
    std::wstring deviceName;       // the backup's device name, may be empty
    std::filesystem::path source;  // the analysed backup or folder
    // The category's writer: a row writer (BeginTable, SetHeader, AddRow), the
    // messenger writer, or the file copier of a file category. Empty when the
    // category's extractor does not exist: the files are then written with no header
    // and no rows.
    std::function<void(ExportJob&)> writer;
    ExportProgress progress;
    std::string date;              // "YYYY-MM-DD" instead of today, when not empty
};

struct ExportOutcome {
    bool ok = false;                     // the folder was made and the files written
    std::filesystem::path outputFolder;  // <root>/<label>/<date>/<name A>
    ExportFiles files;                   // empty for file categories (they copy files)
    std::string error;
};

// The label of a run: the device name, or the text of "DesigDir" followed by the last
// component of the source path.
std::wstring ExportLabel(std::wstring_view deviceName, const std::filesystem::path& source);

// Prepare, the writer, WriteFiles (not for file categories 12 to 17), progress 100.
ExportOutcome RunExport(const ExportRequest& request);
