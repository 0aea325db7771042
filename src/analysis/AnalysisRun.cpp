#include "analysis/AnalysisRun.h"

#include "messenger/WxAnnex.h"

#include <cctype>
#include <chrono>
#include <filesystem>

#include "db/CppSQLite3.h"
#include "db/StopToken.h"
#include "messenger/VoiceConverter.h"
#include "platform/LangText.h"
#include "records/TextConv.h"

std::atomic<float> analysisProgress{0.0f};

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kReuseWindowSeconds = 3600;

std::string asciiLower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

void postPage(AnalysisView& view, int page) {
    view.lastPage = page;
    view.target.post(WM_SHOW_PAGE, page, 0);
}

using quillmar::analysis::CategoryRow;
using quillmar::analysis::ExtractorStep;
using quillmar::extract::BackupDatabase;
using quillmar::extract::ExtractContext;
using quillmar::extract::Problem;

constexpr float kDatabaseFound = 10;

BackupDatabase locate(CFileListDB& index, const AnalysisResult& result, const quillmar::extract::DatabaseRef& ref,
                      MessageTarget& target) {
    BackupDatabase db = quillmar::extract::locateDatabase(index, ref, result.searchRoot);
    if (db.found()) reportAnalysisProgress(target, kDatabaseFound);
    return db;
}

// Runs one step of the category's row. False when the run cannot go on (a required
// look-up failed, or the category's own database is missing).
bool runStep(const ExtractorStep& step, AnalysisResult& result, CFileListDB& index, const ExtractContext& ctx,
             MessageTarget& target) {
    const std::string file = step.database.file;
    const bool names = step.role == ExtractorStep::Role::Names;
    const bool part = step.role == ExtractorStep::Role::Part;
    const BackupDatabase db = locate(index, result, step.database, target);
    if (part && !db.found()) return true;
    // The content database missing after a part was read: the part is the result.
    if (!names && !part && !db.found() && result.content) {
        result.notes.push_back(file + " not found in the backup");
        return true;
    }
    if (!db.found()) {
        // What names the records is optional: without it (not in the index, not in the
        // folder, or an index that cannot be asked) the records are shown unnamed.
        if (names) {
            result.notes.push_back(file + " not found in the backup: no contact names");
            return true;
        }
        if (!step.listsBackupFiles) {
            result.problems.push_back(file + " not found in the backup");
            return false;
        }
        result.notes.push_back(file + " not found in the backup");
    }
    std::unique_ptr<quillmar::extract::Extractor> extractor = step.make(index, result.extractors);
    if (!extractor->load(db, ctx)) {
        if (names)
            result.notes.push_back(file + " could not be opened: no contact names");
        else if (part)
            result.notes.push_back(file + " could not be opened");
        else if (!step.listsBackupFiles)  // those say what stopped them in their problems
            result.problems.push_back(file + " could not be opened");
    }
    for (const Problem& p : extractor->problems)
        (p.blocks() ? result.problems : result.notes).push_back(file + ": " + p.text);
    if (!names) result.content = extractor.get();
    result.extractors.push_back(std::move(extractor));
    return true;
}

}  // namespace

AnalysisResult::~AnalysisResult() {
    while (!extractors.empty()) extractors.pop_back();
}

const ItemList* AnalysisResult::records() const { return content ? &content->records() : nullptr; }

void reportAnalysisProgress(MessageTarget& target, float percent) {
    analysisProgress = percent;
    target.post(WM_ANALYSIS_PROGRESS, 0, static_cast<MsgParam>(percent));
}

void runCategory(CategoryId category, AnalysisResult& result, CFileListDB& index, const ExtractContext& ctx,
                 MessageTarget& target) {
    const CategoryRow& row = quillmar::analysis::categoryRow(category);
    for (const ExtractorStep& step : row.steps) {
        if (ctx.stopRequested() || !runStep(step, result, index, ctx, target)) return;
    }
    for (const auto& ref : row.locatedOnly) {
        if (ctx.stopRequested()) return;
        const BackupDatabase db = locate(index, result, ref, target);
        if (db.found()) result.locatedWithoutReader.push_back(db.path);
    }
}

// ---------------------------------------------------------------- the view and the worker

AnalysisView::AnalysisView(MessageTarget& t)
    : target(t), clock([] {
          return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
      }) {}

AnalysisView::~AnalysisView() {
    if (worker_.joinable()) {
        worker_.request_stop();
        worker_.join();
    }
}

std::vector<std::wstring> AnalysisView::accountNames() const {
    std::vector<std::wstring> names;
    if (const auto* files = dynamic_cast<const CWxAnnexFiles*>(result ? result->content : nullptr)) {
        if (files->accounts.size() > 1)
            for (const auto& a : files->accounts)
                names.push_back(a.displayName.empty() ? utf8ToWide(a.userName) : a.displayName);
        return names;
    }
    for (const FriendItem* account : accountChoice) names.push_back(account->title());
    return names;
}

ItemList AnalysisView::accountRecords(std::size_t index) const {
    if (const auto* files = dynamic_cast<const CWxAnnexFiles*>(result ? result->content : nullptr)) {
        if (index >= files->accounts.size() || !files->accounts[index].files) return {};
        return files->accounts[index].files->records();
    }
    if (index >= accountChoice.size() || !isMessengerCategory(currentCategory)) return {};
    return CTencentAccounts::accountRecords(*accountChoice[index], currentCategory);
}

bool AnalysisView::running() const { return worker_.joinable() && !workerEnded_; }

void AnalysisView::wait() {
    if (worker_.joinable()) worker_.join();
}

struct AnalysisWorker {
    // Categories 0 to 2: show the accounts of the messenger holder.
    static void messengerStep(AnalysisView& view, bool scan, const ExtractContext& ctx = {}) {
        // The category table installs the messenger loaders.
        quillmar::analysis::categoryRow(view.currentCategory);
        if (scan && !view.messengers->DiscoverAccounts(*view.fileIndex, view.currentCategory,
                                                       view.clock(), ctx)) {
            postPage(view, kPageNothingFound);
            return;
        }
        auto& accounts = view.currentCategory == CategoryId::QQChatRecord ? view.messengers->qqAccounts
                                                                           : view.messengers->wxAccounts;
        view.accountChoice.clear();
        view.records.clear();
        if (accounts.size() > 1) {
            for (auto& a : accounts) view.accountChoice.push_back(a.get());
            postPage(view, kPageAccounts);
        } else if (accounts.empty()) {
            postPage(view, kPageNothingFound);
        } else {
            view.records = CTencentAccounts::accountRecords(*accounts.front(), view.currentCategory);
            postPage(view, kPageResults);
        }
    }

    static void categoryStep(AnalysisView& view, const ExtractContext& ctx) {
        view.result.reset();
        view.result = std::make_unique<AnalysisResult>();
        AnalysisResult& result = *view.result;
        result.fileIndex = view.fileIndex.get();
        result.category = view.currentCategory;
        result.searchRoot = view.lastBackupPath;
        view.records.clear();
        view.accountChoice.clear();
        runCategory(view.currentCategory, result, *view.fileIndex, ctx, view.target);
        if (ctx.stopRequested()) return;
        if (const auto* files = dynamic_cast<const CWxAnnexFiles*>(result.content); files && files->accounts.size() > 1) {
            postPage(view, kPageAccounts);  // each account's files apart
            return;
        }
        if (const ItemList* list = result.records()) view.records = *list;
        // A category without a reader has nothing to show: the empty page ends the run.
        postPage(view, view.records.empty() ? kPageNothingFound : kPageResults);
    }

    static void run(std::stop_token stop, AnalysisView* view) {
        // The file index's own loops and the messenger discovery check the thread's token;
        // extractors get it, with the progress sink, in their context.
        StopScope scope(stop);
        const ExtractContext ctx{stop, [view](float percent) { reportAnalysisProgress(view->target, percent); }};
        if (isMessengerCategory(view->currentCategory))
            messengerStep(*view, true, ctx);
        else
            categoryStep(*view, ctx);
        view->fileIndex->Close();
        view->workerEnded_ = true;
    }
};

int StartAnalysis(AnalysisView& view, const std::string& backupPath, CategoryId category) {
    // One run at a time: a run still going is stopped first.
    if (view.worker_.joinable()) {
        view.worker_.request_stop();
        view.worker_.join();
    }
    view.errorText.clear();
    view.lastPage = 0;
    view.workerEnded_ = false;
    analysisProgress = 0;
    view.currentCategory = category;
    view.selectPanel(category);
    view.clearSearch();

    const bool sameBackup =
        !view.lastBackupPath.empty() && asciiLower(view.lastBackupPath) == asciiLower(backupPath);
    if (sameBackup && view.messengers && view.fileIndex && isMessengerCategory(category)) {
        const std::int64_t loaded = category == CategoryId::QQChatRecord ? view.messengers->qqLoadTime
                                                                         : view.messengers->wxLoadTime;
        // A clock set back (now before the load) still counts as within the window.
        if (loaded != 0 && view.clock() - loaded < kReuseWindowSeconds) {
            AnalysisWorker::messengerStep(view, false);
            view.fileIndex->Close();
            return 1;
        }
    }
    if (!(sameBackup && view.messengers)) {
        if (!sameBackup) {
            // Voice notes of the previous backup are not converted any more.
            quillmar::messenger::WxVoiceQueue::instance().clearQueues();
            view.discardVoiceJobs();
        }
        view.messengers = std::make_unique<CTencentAccounts>();
    }

    view.result.reset();  // its extractors may refer to the old index
    view.fileIndex = std::make_unique<CFileListDB>();
    std::error_code ec;
    // A Manifest.db that SQLite cannot read is no index: the lookups would all fail.
    if (!fs::is_directory(backupPath, ec) || !view.fileIndex->Open(backupPath, -1) ||
        !view.fileIndex->indexReadable()) {
        // An encrypted backup that was not unlocked this run is named as such.
        const char* key = view.fileIndex->encryption() == CFileListDB::Encryption::Locked ? "BackupEncrypted"
                                                                                          : "NoBackupFound";
        view.fileIndex.reset();
        view.lastBackupPath.clear();
        view.errorText = GetLangText(key);
        if (view.errorText.empty()) view.errorText = utf8ToWide(key);
        return 0;
    }
    view.lastBackupPath = backupPath;
    view.worker_ = std::jthread(&AnalysisWorker::run, &view);
    return 1;
}

void CancelAnalysis(AnalysisView& view) {
    if (!view.worker_.joinable()) return;
    if (view.workerEnded_) {
        // A finished run is not cancelled: its records and messenger load stay.
        view.worker_.join();
        return;
    }
    view.worker_.request_stop();
    view.worker_.join();
    if (isMessengerCategory(view.currentCategory)) view.messengers.reset();
    view.result.reset();
    view.records.clear();
    view.accountChoice.clear();
    view.fileIndex.reset();
}
