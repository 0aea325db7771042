#pragma once
// One analysis run: a backup folder and a category in, records out.
//
// StartAnalysis prepares the backup's file index on the calling (window) thread and
// starts one worker thread. The worker finds the category's databases through the
// index, runs their extractors, leaves the records in the view's `records` list and
// posts WM_SHOW_PAGE with the page to show: 1 account choice, 2 results, 4 nothing
// found. Progress goes out as WM_ANALYSIS_PROGRESS (lParam percent) through the view's
// MessageTarget. The window thread reads the view's records only after the page
// message. CancelAnalysis asks the worker to stop (it checks between databases, rows
// and pages) and waits for it; no thread is ever killed. A run that has already ended
// is not cancelled: its results (and a messenger load) stay for re-use.
//
// What a category reads and which extractors read it come from the category table
// (analysis/CategoryTable.h).
//
//   AnalysisView view(target);
//   if (!StartAnalysis(view, "/backups/0000...", CategoryId::ShortMessage))
//       show(view.errorText);          // "NoBackupFound"
//   ... on WM_SHOW_PAGE: view.records, view.result->...
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/CategoryTable.h"
#include "analysis/TencentAccounts.h"
#include "backup/FileListDB.h"
#include "extract/ExtractContext.h"
#include "platform/MessageTarget.h"
#include "records/Categories.h"

// Pages named by WM_SHOW_PAGE.
enum AnalysisPage : int { kPageAccounts = 1, kPageResults = 2, kPageNothingFound = 4 };

// Percent of the running analysis. Only the analysis worker writes it; whoever changes
// it posts WM_ANALYSIS_PROGRESS with the value truncated.
extern std::atomic<float> analysisProgress;

// The extractors of one run of categories 3 to 17 and what the run noticed.
struct AnalysisResult {
    AnalysisResult() = default;
    // Destroys the extractors last first: none outlives one it refers to.
    ~AnalysisResult();
    AnalysisResult(const AnalysisResult&) = delete;
    AnalysisResult& operator=(const AnalysisResult&) = delete;

    CFileListDB* fileIndex = nullptr;  // not owned
    CategoryId category = CategoryId::CallRecord;
    // Root of loose-folder look-ups: the backup folder itself.
    std::string searchRoot;
    // The run's extractors in the order the category table makes them (the address book
    // before the messages that are named through it).
    quillmar::analysis::Extractors extractors;
    // The extractor whose records the category shows (null when it has none yet).
    quillmar::extract::Extractor* content = nullptr;
    // Databases located for categories whose extractors are not part of this build
    // yet: the path found for each (looked up, nothing read).
    std::vector<std::string> locatedWithoutReader;
    // What stops the category from being read at all (its database missing or not a
    // database): the user has to act, e.g. pick another backup.
    std::vector<std::string> problems;
    // What the user should know about a partial result (loading stopped early).
    std::vector<std::string> notes;

    // The category's record list, or null when its extractor does not exist.
    const ItemList* records() const;
};

class AnalysisView {
public:
    explicit AnalysisView(MessageTarget& target);
    // Stops a running worker and waits for it before the run's objects go.
    virtual ~AnalysisView();
    AnalysisView(const AnalysisView&) = delete;
    AnalysisView& operator=(const AnalysisView&) = delete;

    MessageTarget& target;
    // Seconds since 1970; replaceable so that tests can move the clock.
    std::function<std::int64_t()> clock;

    CategoryId currentCategory = CategoryId::QQChatRecord;
    std::string lastBackupPath;
    std::unique_ptr<CFileListDB> fileIndex;
    std::unique_ptr<CTencentAccounts> messengers;
    std::unique_ptr<AnalysisResult> result;
    // Filled by the worker before its page message: the records to show, or for page 1
    // the accounts to choose from.
    ItemList records;
    std::vector<FriendItem*> accountChoice;
    // Set by StartAnalysis when it returns 0: the text to show ("NoBackupFound").
    std::wstring errorText;
    // The last page posted by the worker (0 while running or before any run).
    std::atomic<int> lastPage{0};

    bool running() const;
    // Waits for the worker to end (batch callers).
    void wait();

    // After page 1: the accounts to choose from, by name in order, and the records of the
    // chosen one for the category shown (the messengers' accounts, or the account folders
    // of the WeChat files).
    std::vector<std::wstring> accountNames() const;
    ItemList accountRecords(std::size_t index) const;

    // Hooks for the desktop view; the defaults do nothing. Called on the window thread.
    virtual void selectPanel(CategoryId) {}
    virtual void clearSearch() {}
    virtual void discardVoiceJobs() {}

private:
    friend int StartAnalysis(AnalysisView&, const std::string&, CategoryId);
    friend void CancelAnalysis(AnalysisView&);
    friend struct AnalysisWorker;
    std::jthread worker_;
    std::atomic<bool> workerEnded_{false};  // the worker has finished its run
};

// Starts a run (see above). 1 when a run was started or a messenger result re-used,
// 0 when the backup has no usable file index (view.errorText says so).
int StartAnalysis(AnalysisView& view, const std::string& backupPath, CategoryId category);
// Stops a running worker and discards the run's file index (and, for a messenger run,
// the messenger holder). Nothing is discarded when no worker runs or the run has ended.
void CancelAnalysis(AnalysisView& view);

// The worker's step for categories 3 to 17: locates the databases of the category's row
// in the category table and runs its extractors in order. A missing address book leaves
// the records unnamed; a missing database of the category's own is a problem of the result.
void runCategory(CategoryId category, AnalysisResult& result, CFileListDB& fileIndex,
                 const quillmar::extract::ExtractContext& ctx, MessageTarget& target);

// Sets analysisProgress and posts it.
void reportAnalysisProgress(MessageTarget& target, float percent);
