#include "analysis/AnalysisRun.h"

#include <cctype>
#include <chrono>
#include <filesystem>

#include "apple/Progress.h"
#include "db/CppSQLite3.h"
#include "db/StopToken.h"
#include "platform/LangText.h"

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

// A Manifest.db that SQLite cannot read is no index: the lookups would all fail.
bool manifestReadable(const std::string& backupPath) {
    const fs::path manifest = fs::path(backupPath) / "Manifest.db";
    std::error_code ec;
    if (!fs::is_regular_file(manifest, ec)) return true;
    try {
        CppSQLite3DB db;
        db.openFile(manifest.string());
        db.runQuery("SELECT 1 FROM Files LIMIT 1;");
        return true;
    } catch (const CppSQLite3Exception&) {
        return false;
    }
}

// One database of a category: its file name and backup domain.
struct DatabaseRef {
    const char* file;
    const char* domain;
    bool bareNameInIndex = false;  // looked up without a leading "/" in an index too
};

struct Lookup {
    bool ok = false;   // the look-up could be made (index) / found something (folder)
    std::string path;  // the first path found, or empty
};

Lookup locate(CFileListDB& index, const AnalysisResult& result, const DatabaseRef& db,
              CategoryId category, MessageTarget& target) {
    std::vector<std::string> paths;
    Lookup out;
    if (index.openMode == 2) {
        // Loose folder: walk from the backup folder (or its media sub-folder).
        std::string root = result.searchRoot;
        if (category == CategoryId::VoiceMemo) root = "MediaDomain";
        if (category == CategoryId::Photo || category == CategoryId::Video) root = "CameraRollDomain";
        out.ok = index.findFilePaths(db.file, root, paths, 1) > 0;
    } else {
        const std::string relative = db.bareNameInIndex ? db.file : std::string("/") + db.file;
        out.ok = index.findFilePaths(relative, db.domain, paths, 1) != 0;
    }
    if (!paths.empty()) {
        out.path = paths.front();
        reportAnalysisProgress(target, 10);
    }
    return out;
}

const DatabaseRef kAddressBook{"AddressBook.sqlitedb", "HomeDomain"};
const DatabaseRef kSms{"sms.db", "HomeDomain"};
const DatabaseRef kCallHistory{"CallHistory.storedata", "HomeDomain"};
const DatabaseRef kCalendar{"Calendar.sqlitedb", "HomeDomain"};
const DatabaseRef kWhatsApp{"ChatStorage.sqlite", "AppDomainGroup-group.net.whatsapp.WhatsApp.shared", true};
const DatabaseRef kRecordings{"Recordings.db", "MediaDomain"};
const DatabaseRef kPhotos{"Photos.sqlite", "CameraRollDomain"};
const DatabaseRef kNoteStore{"NoteStore.sqlite", "AppDomainGroup-group.com.apple.notes"};

// The address book for categories 3 to 5. False when the look-up itself failed.
bool loadAddressBook(AnalysisResult& result, CFileListDB& index, CategoryId category,
                     MessageTarget& target) {
    const Lookup ab = locate(index, result, kAddressBook, category, target);
    if (!ab.ok) {
        result.notes.push_back("AddressBook.sqlitedb not found in the backup");
        return false;
    }
    if (ab.path.empty()) {
        result.notes.push_back("AddressBook.sqlitedb not found in the backup: no contact names");
        return true;
    }
    result.addressBook = std::make_unique<CAddressBookDB>(&index);
    if (!result.addressBook->Open(ab.path, 0))
        result.notes.push_back("AddressBook.sqlitedb could not be opened: no contact names");
    result.addressBook->Close();
    return true;
}

// A database whose reader belongs to a later part of the program: located, not read.
void locateOnly(AnalysisResult& result, CFileListDB& index, const DatabaseRef& db,
                CategoryId category, MessageTarget& target) {
    const Lookup found = locate(index, result, db, category, target);
    if (!found.path.empty()) result.locatedWithoutReader.push_back(found.path);
}

}  // namespace

const ItemList* AnalysisResult::records() const {
    switch (category) {
    case CategoryId::AddrBook: return addressBook ? &addressBook->contacts : nullptr;
    case CategoryId::ShortMessage: return messages ? &messages->conversations : nullptr;
    default: return nullptr;
    }
}

void reportAnalysisProgress(MessageTarget& target, float percent) {
    analysisProgress = percent;
    target.post(WM_ANALYSIS_PROGRESS, 0, static_cast<MsgParam>(percent));
}

int runCategory(CategoryId category, AnalysisResult& result, CFileListDB& index, ItemList& list,
                MessageTarget& target) {
    (void)list;  // the photo and attachment loaders add to it while they run
    switch (category) {
    case CategoryId::CallRecord:
        if (!loadAddressBook(result, index, category, target)) return 0;
        if (!stopRequested()) locateOnly(result, index, kCallHistory, category, target);
        return 1;
    case CategoryId::AddrBook:
        if (!loadAddressBook(result, index, category, target)) return 0;
        if (!result.addressBook) result.problems.push_back("AddressBook.sqlitedb not found in the backup");
        return 1;
    case CategoryId::ShortMessage: {
        if (!loadAddressBook(result, index, category, target)) return 0;
        if (stopRequested()) return 1;
        const Lookup sms = locate(index, result, kSms, category, target);
        if (sms.path.empty()) {
            result.problems.push_back("sms.db not found in the backup");
            return 1;
        }
        result.messages = std::make_unique<CMessageDB>(&index, result.addressBook.get());
        if (!result.messages->Open(sms.path, 0))
            result.problems.push_back("sms.db could not be opened");
        else if (!result.messages->loadProblem.empty() && result.messages->expectedCells == 0)
            result.problems.push_back("sms.db: " + result.messages->loadProblem);
        else if (!result.messages->loadProblem.empty())
            result.notes.push_back("sms.db: " + result.messages->loadProblem);
        result.messages->Close();
        return 1;
    }
    case CategoryId::Calendar:
    case CategoryId::Reminder: locateOnly(result, index, kCalendar, category, target); return 1;
    case CategoryId::WhatsApp: locateOnly(result, index, kWhatsApp, category, target); return 1;
    case CategoryId::VoiceMemo: locateOnly(result, index, kRecordings, category, target); return 1;
    case CategoryId::Photo:
    case CategoryId::Video: locateOnly(result, index, kPhotos, category, target); return 1;
    case CategoryId::MemoAnnex: locateOnly(result, index, kNoteStore, category, target); return 1;
    case CategoryId::MessageAnnex: locateOnly(result, index, kSms, category, target); return 1;
    default:
        // Safari, notes and the messenger attachments look up their own files.
        return 1;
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

bool AnalysisView::running() const { return worker_.joinable() && lastPage == 0; }

void AnalysisView::wait() {
    if (worker_.joinable()) worker_.join();
}

struct AnalysisWorker {
    // Categories 0 to 2: show the accounts of the messenger holder.
    static void messengerStep(AnalysisView& view, bool scan) {
        if (scan && !view.messengers->DiscoverAccounts(*view.fileIndex, view.currentCategory,
                                                       view.clock())) {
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
            view.records = accounts.front()->members;
            postPage(view, kPageResults);
        }
    }

    static void categoryStep(AnalysisView& view) {
        view.result.reset();
        view.result = std::make_unique<AnalysisResult>();
        AnalysisResult& result = *view.result;
        result.fileIndex = view.fileIndex.get();
        result.category = view.currentCategory;
        result.searchRoot = view.lastBackupPath;
        view.records.clear();
        view.accountChoice.clear();
        const int ok = runCategory(view.currentCategory, result, *view.fileIndex, view.records,
                                   view.target);
        if (stopRequested()) return;
        if (!ok) {
            postPage(view, kPageResults);
            return;
        }
        if (view.currentCategory == CategoryId::WxAnnex && view.messengers &&
            view.messengers->wxAccounts.size() > 1) {
            for (auto& a : view.messengers->wxAccounts) view.accountChoice.push_back(a.get());
            postPage(view, kPageAccounts);
            return;
        }
        if (const ItemList* list = result.records()) view.records = *list;
        // A category without a reader has nothing to show: the empty page ends the run.
        postPage(view, view.records.empty() ? kPageNothingFound : kPageResults);
    }

    static void run(std::stop_token stop, AnalysisView* view) {
        StopScope scope(stop);
        quillmar::apple::ProgressScope progress(
            [view](float percent) { reportAnalysisProgress(view->target, percent); });
        if (isMessengerCategory(view->currentCategory))
            messengerStep(*view, true);
        else
            categoryStep(*view);
        view->fileIndex->Close();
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
        if (!sameBackup) view.discardVoiceJobs();
        view.messengers = std::make_unique<CTencentAccounts>();
    }

    view.result.reset();  // its extractors may refer to the old index
    view.fileIndex = std::make_unique<CFileListDB>();
    std::error_code ec;
    if (!fs::is_directory(backupPath, ec) || !view.fileIndex->Open(backupPath, -1) ||
        !manifestReadable(backupPath)) {
        view.fileIndex.reset();
        view.lastBackupPath.clear();
        view.errorText = GetLangText("NoBackupFound");
        if (view.errorText.empty()) view.errorText = L"NoBackupFound";
        return 0;
    }
    view.lastBackupPath = backupPath;
    view.worker_ = std::jthread(&AnalysisWorker::run, &view);
    return 1;
}

void CancelAnalysis(AnalysisView& view) {
    if (!view.worker_.joinable()) return;
    view.worker_.request_stop();
    view.worker_.join();
    if (isMessengerCategory(view.currentCategory)) view.messengers.reset();
    view.result.reset();
    view.records.clear();
    view.accountChoice.clear();
    view.fileIndex.reset();
}
