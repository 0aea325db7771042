// The tabular export frame: quoting, folder names, the dated layout, the CSV and the
// table page, replacement on the same day.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "export/ExportJob.h"
#include "platform/LangText.h"
#include "platform/TempFolder.h"
#include "records/TextConv.h"

namespace fs = std::filesystem;
using quillmar::test::readFile;
using quillmar::test::ScopedEnv;
using quillmar::test::TempFolder;

namespace {
using TextCases = std::vector<std::pair<std::wstring, std::wstring>>;
// Runs fn on every input and compares it with the expected output. On a mismatch it streams the
// input as UTF-8, so the failing case can be identified even when it holds control characters or
// non-ASCII text.
template <typename Fn>
void expectEach(Fn fn, const TextCases& cases) {
    for (const auto& [in, out] : cases) EXPECT_EQ(fn(in), out) << wideToUtf8(in);
}
}  // namespace

TEST(QuoteCsvField, QuotesTheFieldAndDoublesItsQuotes) {
    // QuoteCsvField wraps the field in a \x1F-prefixed quote at each end. Plain quotes inside are
    // doubled, and an embedded \x1F-quote pair is doubled to \x1F\x1F"". Commas, CR and LF pass
    // through untouched, and an empty field still gets both markers.
    expectEach(QuoteCsvField, {
        {L"", L"\x1F\"\x1F\""},
        {L"plain", L"\x1F\"plain\x1F\""},
        {L"Smith, \"Bob\"", L"\x1F\"Smith, \"\"Bob\"\"\x1F\""},
        {L"a,b,,c", L"\x1F\"a,b,,c\x1F\""},
        {L"line1\r\nline2", L"\x1F\"line1\r\nline2\x1F\""},
        {L"unit\x1F\"sep", L"\x1F\"unit\x1F\x1F\"\"sep\x1F\""},
    });
}

TEST(SanitizeFolderName, DropsWhatCannotNameAFolder) {
    // Apostrophes, colons, question marks, spaces, slashes, angle brackets, pipes, asterisks,
    // double quotes and control characters are removed. Trailing dots are stripped, but inner dots
    // stay, so "../../etc" keeps four dots while ".." becomes empty. Non-ASCII letters survive, as
    // the last case shows.
    expectEach(SanitizeFolderName, {
        {L"John's iPhone", L"JohnsiPhone"},
        {L"a:b?c", L"abc"},
        {L"name...", L"name"},
        {L"../../etc", L"....etc"},
        {L"..", L""},
        {L"x/y\\z", L"xy\\z"},  // the backslash is an ordinary character here
        {L"<>|*\"\r\n\t\x01", L""},
        {L"张三的 iPhone.", L"张三的iPhone"},
    });
}

namespace {

// Shipped texts in English, the user's settings in a scratch folder.
class ExportTest : public ::testing::Test {
protected:
    // Loads the shipped defaults and language files from the source tree, while user settings go
    // to the scratch folder so no real profile is touched. A zero retry delay keeps a failing load
    // from stalling the test. English is selected because the expected headers and folder names
    // below are English texts.
    void SetUp() override {
        ConfigSources s;
        s.baseDefaults = fs::path(QUILLMAR_SOURCE_DIR) / "Lang" / "Base.dat";
        s.baseUser = tmp.path() / "config" / "Base.dat";
        s.langDir = fs::path(QUILLMAR_SOURCE_DIR) / "Lang";
        s.retryDelay = std::chrono::milliseconds(0);
        ResetAppConfiguration(s);
        ASSERT_TRUE(LoadConfiguration().ok);
        ASSERT_TRUE(SwitchLanguage("EN"));
        // Category names are reset both here and in TearDown, so one test's category state does
        // not reach the next.
        resetCategoryNames();
    }
    void TearDown() override { resetCategoryNames(); }

    // Two messages as the message row writer builds them; the second is deleted.
    static void writeMessages(ExportJob& job, const std::wstring& lastText) {
        // Two rows are announced; the count feeds the progress share for rows.
        job.BeginTable(2);
        // The header comes from the language file: in English it reads
        // Contact,Time,Direction,Text.
        job.SetHeader(GetLangText("ExportHeadMessage") + L"\r\n");
        job.AddRow(kRowCsvAndPage, L"Bob,2024-01-02 03:04:05 ,Sent," + QuoteCsvField(L"Hi, \"you\"") + L"\r\n", false);
        // The last argument marks this row as deleted. On the page that yields the "deleted" row
        // class and the delete-flag image.
        job.AddRow(kRowCsvAndPage, L"Bob,2024-01-02 03:05:00 ,Received," + QuoteCsvField(lastText) + L"\r\n", true);
    }

    // The scratch folder holds both the user settings and every export output of the test.
    TempFolder tmp{"export"};
    // Points resource lookups at the source tree, which is where the page's image files, such as
    // DeleteFlag.png, are copied from.
    ScopedEnv resources{"QUILLMAR_RESOURCE_DIR", QUILLMAR_SOURCE_DIR};
};

}  // namespace

TEST_F(ExportTest, WritesTheCsvAndTheTablePageIntoTheDatedFolder) {
    std::vector<int> progress;
    ExportJob job(CategoryId::ShortMessage, [&](int p) { progress.push_back(p); });
    // The device name becomes the folder name through the same rules as SanitizeFolderName: "Bob's
    // iPhone: 15?..." loses the apostrophe, spaces, colon, question mark and trailing dots,
    // leaving "BobsiPhone15". Below it come the date and the English category name.
    ASSERT_TRUE(job.Prepare(tmp.path() / "out", L"Bob's iPhone: 15?...", "2024-05-06"));
    const fs::path folder = tmp.path() / "out" / "BobsiPhone15" / "2024-05-06" / "Messages";
    EXPECT_EQ(job.outputFolder(), folder);
    writeMessages(job, L"gone");
    ExportFiles files = job.WriteFiles();
    ASSERT_TRUE(files.ok()) << files.errors.front();

    EXPECT_EQ(files.csvFile, folder / "CSV" / "Messages.csv");
    // In the written CSV, the quote markers from QuoteCsvField become ordinary double quotes, so
    // "Hi, ""you""" is standard CSV. The space after each time is kept exactly as the row text had
    // it.
    EXPECT_EQ(readFile(files.csvFile),
              "\xEF\xBB\xBF"  // byte-order mark: spreadsheet programs read UTF-8
              "Contact,Time,Direction,Text\r\n"
              "Bob,2024-01-02 03:04:05 ,Sent,\"Hi, \"\"you\"\"\"\r\n"
              "Bob,2024-01-02 03:05:00 ,Received,\"gone\"\r\n");

    EXPECT_EQ(files.htmlFile, folder / "HTML" / "Messages.html");
    const std::string page = readFile(files.htmlFile);
    // The page title uses the device name as given, not the sanitized folder name.
    EXPECT_NE(page.find("<title>Bob's iPhone: 15?... Messages</title>"), std::string::npos) << page.substr(0, 400);
    EXPECT_EQ(page.find('$'), std::string::npos);  // every placeholder filled
    EXPECT_NE(page.find("<tr align=\"center\"><th>Contact</th><th>Time</th><th>Direction</th><th>Text</th></tr>"),
              std::string::npos);
    // One cell for the quoted text, holding the comma and a single quote character.
    EXPECT_NE(page.find("<tr><td class=\"first\">Bob</td><td>2024-01-02 03:04:05 </td><td>Sent</td>"
                        "<td>Hi, &quot;you&quot;</td></tr>"),
              std::string::npos);
    // A deleted row starts with the flag image inside its first cell, and the row carries the
    // "deleted" class.
    EXPECT_NE(page.find("<tr class=\"deleted\"><td class=\"first\"><img src=\"image/DeleteFlag.png\" alt=\"\" "
                        "class=\"delflag\">Bob</td>"),
              std::string::npos);
    // The flag image is copied byte for byte from the skin folder into the page's image folder.
    EXPECT_EQ(readFile(folder / "HTML" / "image" / "DeleteFlag.png"),
              readFile(fs::path(QUILLMAR_SOURCE_DIR) / "skin" / "html" / "DeleteFlag.png"));

    // WriteFiles alone reports progress from 2 up to 80, never going backwards, and passes through
    // 4 and 6. The remaining share up to 100 is reached only by RunExport in the test further
    // down.
    EXPECT_EQ(progress.front(), 2);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(progress.back(), 80);
    for (int step : {4, 6}) EXPECT_NE(std::find(progress.begin(), progress.end(), step), progress.end()) << step;
}

TEST_F(ExportTest, TextFromThePhoneNeverBecomesMarkup) {
    ExportJob job(CategoryId::ShortMessage);
    // The device name carries both markup and a placeholder name, so the title must neither render
    // the tags nor expand the placeholder.
    ASSERT_TRUE(job.Prepare(tmp.path(), L"<b>phone</b>$ListContent", "2024-05-06"));
    writeMessages(job, L"<script>alert(1)</script> & more\nnext line $ListHeader");
    ExportFiles files = job.WriteFiles();
    ASSERT_TRUE(files.ok());
    const std::string page = readFile(files.htmlFile);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    // Row text is HTML-escaped, a newline becomes <br>, and a dollar sign becomes &#36;. That
    // means no text from the phone can form a placeholder that a later substitution would expand.
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt; &amp; more<br>next line &#36;ListHeader"),
              std::string::npos);
    EXPECT_EQ(page.find("$List"), std::string::npos);
    // If placeholders were filled again after the rows went in, a $ListContent-like text could
    // duplicate the table. Finding the first and last deleted row at the same position proves the
    // rows were inserted once.
    EXPECT_EQ(page.find("<tr class=\"deleted\">"), page.rfind("<tr class=\"deleted\">"));  // rows appear once
}

TEST_F(ExportTest, SameDayExportsReplaceTheFilesAndShareTheDateFolder) {
    const fs::path root = tmp.path() / "out";
    fs::path firstCsv;
    // Two exports in a row for the same device, day and category. firstCsv ends up holding the
    // second run's path, which is the same path as the first run's.
    for (const wchar_t* text : {L"first run, long text", L"second"}) {
        ExportJob job(CategoryId::ShortMessage);
        ASSERT_TRUE(job.Prepare(root, L"Phone", "2024-05-06"));
        writeMessages(job, text);
        ExportFiles files = job.WriteFiles();
        ASSERT_TRUE(files.ok());
        firstCsv = files.csvFile;
    }
    const std::string csv = readFile(firstCsv);
    // The longer first text is gone entirely, so the second write replaced the file rather than
    // overwriting it in place and leaving a longer tail behind.
    EXPECT_EQ(csv.find("first run"), std::string::npos);
    EXPECT_NE(csv.find("\"second\""), std::string::npos);
    const std::string page = readFile(firstCsv.parent_path().parent_path() / "HTML" / "Messages.html");
    EXPECT_EQ(page.find("first run"), std::string::npos);

    ExportJob calls(CategoryId::CallRecord);
    ASSERT_TRUE(calls.Prepare(root, L"Phone", "2024-05-06"));
    // Zero announced rows with no AddRow still yields a header-only table and succeeds.
    calls.BeginTable(0);
    calls.SetHeader(GetLangText("ExportHeadCallHistory") + L"\r\n");
    ASSERT_TRUE(calls.WriteFiles().ok());

    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root / "Phone" / "2024-05-06")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    // Both categories share the one date folder, each under its English category name.
    EXPECT_EQ(names, (std::vector<std::string>{"Call history", "Messages"}));
    // No temporary file is left behind.
    for (const auto& e : fs::recursive_directory_iterator(root)) EXPECT_NE(e.path().extension(), ".part") << e.path();
}

TEST_F(ExportTest, AFileThatCannotBeWrittenIsReportedAndThePageStillWritten) {
    ExportJob job(CategoryId::ShortMessage);
    ASSERT_TRUE(job.Prepare(tmp.path(), L"Phone", "2024-05-06"));
    // A directory sitting at the CSV file's path makes only that write fail. The HTML file is
    // still written, and exactly one error is reported, naming the blocked file.
    fs::create_directories(job.outputFolder() / "CSV" / "Messages.csv" / "in the way");
    writeMessages(job, L"x");
    ExportFiles files = job.WriteFiles();
    EXPECT_FALSE(files.csvWritten);
    EXPECT_TRUE(files.htmlWritten);
    ASSERT_EQ(files.errors.size(), 1u);
    EXPECT_NE(files.errors[0].find("Messages.csv"), std::string::npos);

    ExportJob blocked(CategoryId::ShortMessage);
    const fs::path file = tmp.path() / "a file";
    quillmar::test::writeFile(file, "x");
    // The root is a regular file, so the folder tree cannot be created. Prepare then returns false
    // and leaves a message in error().
    EXPECT_FALSE(blocked.Prepare(file, L"Phone", "2024-05-06"));
    EXPECT_FALSE(blocked.error().empty());
}

TEST_F(ExportTest, RunExport) {
    // A category whose extractor is missing: an empty table is still written.
    std::vector<int> progress;
    ExportRequest req;
    req.category = CategoryId::Memo;
    req.root = tmp.path();
    // The trailing empty component gives the source path a final separator. Even so, the folder
    // name is still taken from "00008030-ABC", with "Folder-" prepended because no device name is
    // set.
    req.source = tmp.path() / "backups" / "00008030-ABC" / "";
    req.date = "2024-05-06";
    req.progress = [&](int p) { progress.push_back(p); };
    ExportOutcome out = RunExport(req);
    ASSERT_TRUE(out.ok) << out.error;
    EXPECT_EQ(out.outputFolder, tmp.path() / "Folder-00008030-ABC" / "2024-05-06" / "Notes");
    // With no writer, the CSV holds only the byte-order mark and the page has no table cell at
    // all. RunExport still takes progress to 100.
    EXPECT_EQ(readFile(out.files.csvFile), "\xEF\xBB\xBF");
    EXPECT_EQ(readFile(out.files.htmlFile).find("<td"), std::string::npos);
    EXPECT_EQ(progress.back(), 100);

    // A row writer; the device name labels the run.
    req.category = CategoryId::ShortMessage;
    req.deviceName = L"Anna";
    // kRowCsvOnly rows go only to the CSV, and kRowPageOnly rows only to the page. One row is
    // announced while two are added.
    req.writer = [](ExportJob& job) {
        job.BeginTable(1);
        job.SetHeader(L"A,B\r\n");
        job.AddRow(kRowCsvOnly, L"1,2\r\n", false);
        job.AddRow(kRowPageOnly, L"3,4\r\n", false);
    };
    out = RunExport(req);
    ASSERT_TRUE(out.ok);
    EXPECT_EQ(out.files.csvFile, tmp.path() / "Anna" / "2024-05-06" / "Messages" / "CSV" / "Messages.csv");
    EXPECT_EQ(readFile(out.files.csvFile), "\xEF\xBB\xBF" "A,B\r\n1,2\r\n");
    const std::string page = readFile(out.files.htmlFile);
    EXPECT_EQ(page.find(">1</td>"), std::string::npos);
    EXPECT_NE(page.find(">3</td>"), std::string::npos);

    // File categories copy their files themselves: no table is written.
    req.category = CategoryId::Photo;
    bool copied = false;
    // For a file category the writer is called but no table is written, so csvFile stays empty and
    // no CSV folder exists.
    req.writer = [&](ExportJob&) { copied = true; };
    out = RunExport(req);
    ASSERT_TRUE(out.ok);
    EXPECT_TRUE(copied);
    EXPECT_TRUE(out.files.csvFile.empty());
    EXPECT_FALSE(fs::exists(out.outputFolder / "CSV"));
}

namespace {

// The cells of a CSV text read the standard way (RFC 4180), after the byte-order mark.
std::vector<std::vector<std::string>> readCsv(std::string_view text) {
    // Starts with one open row, so cells before the first CRLF have a row to go into.
    std::vector<std::vector<std::string>> rows(1);
    std::string cell;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // Inside quotes, a doubled quote yields one quote character and skips the second; a
            // single quote closes the field. CR and LF inside quotes are kept as text.
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') cell += '"', ++i;
            else if (c == '"') quoted = false;
            else cell += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            rows.back().push_back(std::move(cell));
            cell.clear();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            rows.back().push_back(std::move(cell));
            cell.clear();
            rows.emplace_back();
            ++i;
        } else {
            cell += c;
        }
    }
    // The final CRLF opens a row that never gets a cell, so that empty row is dropped. For
    // example, "A\r\nB\r\n" gives two rows, not three.
    if (rows.back().empty()) rows.pop_back();
    return rows;
}

}  // namespace

TEST_F(ExportTest, EveryTextComesBackExactlyFromTheCsvAndThePage) {
    // The texts cover commas, doubled and lone quotes, mixed line breaks, full-width commas, a
    // trailing comma, the quote marker itself, the empty string and a character outside the Basic
    // Multilingual Plane.
    const std::vector<std::wstring> texts = {
        L"a, b,, c", L"\"quoted\" and \"\"", L"two\r\nlines\nand\rmore", L"张三，李四, 王五",
        L"trailing comma,", L"control \x1F\" mark", L"", L"emoji 😀, done",
    };
    ExportJob job(CategoryId::ShortMessage);
    ASSERT_TRUE(job.Prepare(tmp.path(), L"phone", "2024-05-06"));
    job.BeginTable(texts.size());
    job.SetHeader(L"Name,Text\r\n");
    for (const std::wstring& t : texts) job.AddRow(kRowCsvAndPage, QuoteCsvField(L"Ann, B") + L"," + QuoteCsvField(t) + L"\r\n", false);
    ExportFiles files = job.WriteFiles();
    ASSERT_TRUE(files.ok());

    const std::string csv = readFile(files.csvFile);
    ASSERT_EQ(csv.rfind("\xEF\xBB\xBF", 0), 0u);
    // The first three bytes are the byte-order mark that was checked just above.
    const auto rows = readCsv(std::string_view(csv).substr(3));
    // One row per text, plus the header row.
    ASSERT_EQ(rows.size(), texts.size() + 1);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(rows[i + 1].size(), 2u) << i;
        EXPECT_EQ(rows[i + 1][0], "Ann, B");
        EXPECT_EQ(rows[i + 1][1], wideToUtf8(texts[i])) << i;
    }
    // The page: two cells per row, the commas kept, the text escaped.
    const std::string page = readFile(files.htmlFile);
    // On the page, the first cell of a row carries class "first". The commas inside a quoted field
    // stay inside one cell.
    EXPECT_NE(page.find("<td class=\"first\">Ann, B</td><td>a, b,, c</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>张三，李四, 王五</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>&quot;quoted&quot; and &quot;&quot;</td>"), std::string::npos);
    EXPECT_NE(page.find("<td>trailing comma,</td></tr>"), std::string::npos);
}

TEST_F(ExportTest, MoreRowsThanAnnouncedNeverPassTheRowsShare) {
    std::vector<int> progress;
    ExportJob job(CategoryId::ShortMessage, [&](int p) { progress.push_back(p); });
    ASSERT_TRUE(job.Prepare(tmp.path(), L"phone", "2024-05-06"));
    // Only one row is announced, but twenty are added.
    job.BeginTable(1);
    job.SetHeader(L"A\r\n");
    for (int i = 0; i < 20; ++i) job.AddRow(kRowCsvAndPage, L"x\r\n", false);
    // Progress from rows stops at 62 however many extra rows arrive, so what WriteFiles reports
    // next still climbs from there and stays at or below 100.
    EXPECT_EQ(progress.back(), 62);
    ASSERT_TRUE(job.WriteFiles().ok());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_LE(progress.back(), 100);
}
