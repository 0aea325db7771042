#pragma once
// The results page: the category's panel (ResultsPanels) with its main list of records
// (deleted first, in orange), the kind options, the show filter, the search, the order
// menu, the letter bar of the contact lists, the pages of the main list, the detail list
// (a conversation's messages as chat bubbles, a record's card, a day's files as
// thumbnails) with its pager, the ticks with their counter and select-all, the actions
// that open a link or a file, and the export of the ticked records (the category's row
// writer, or the copy-out of the files of a file category) on a worker thread behind a
// progress window. What it knows of a category comes from the category table; the state
// lives in a ResultsModel, the rows' look in RecordRows.
//
//   ResultsView view(window, manager, hooks);
//   view.Show(category, analysis.TopLevelRecords());   // after the page message
//   if (view.Notify(msg)) return;                       // from the window's Notify
//   view.Clear();                                       // before the records go
#include "app/FileOpener.h"
#include "app/ResultsModel.h"
#include "app/ResultsPanels.h"
#include "app/AvatarCache.h"
#include "app/ThumbnailWorker.h"
#include "duilib/UIlib.h"

#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QProgressDialog;

namespace quillmar::app {

class ResultsView {
public:
    // What the view asks of its window (tests replace the choosers).
    struct Hooks {
        // Folder chooser (title, prompt, start folder); an empty answer cancels.
        std::function<QString(const QString&, const QString&, const QString&)> pickFolder;
        std::function<void(const QString& folder)> openFolder;
        // The backup being shown: its device name (may be empty) and path.
        std::function<QString()> deviceName;
        std::function<std::filesystem::path()> sourcePath;
        // The user's cache folder (thumbnails, copies of opened files); empty: the
        // platform's cache location.
        std::filesystem::path cacheDir;
    };

    ResultsView(QWidget* window, DuiLib::CPaintManagerUI& manager, Hooks hooks);
    ~ResultsView();
    ResultsView(const ResultsView&) = delete;
    ResultsView& operator=(const ResultsView&) = delete;

    // Fills the page with a finished run's records of `category`.
    void Show(int category, std::vector<const BaseItem*> records);
    // Empties the lists (waits for a running export first: it reads the records).
    void Clear();
    // Captions and menu entries in the language in use.
    void ApplyLanguage();
    // Handles the page's notifications; false for those of other controls.
    bool Notify(DuiLib::TNotifyUI& msg);

    const ResultsModel& model() const { return model_; }
    int category() const { return category_; }
    int detailPage() const { return detailPage_; }
    int detailPageCount() const;
    int detailPageSize() const;
    const BaseItem* selectedRecord() const { return selected_; }
    bool exporting() const { return worker_.joinable(); }
    bool searching() const { return search_.joinable(); }
    // Searches that read more records and members than this run on a worker thread
    // behind a progress window; smaller ones on the window thread.
    static constexpr std::size_t kSearchOnWorker = 200'000;
    DuiLib::CControlUI* panel() const { return panels_.current(); }
    int panelIndex() const { return panels_.currentIndex(); }
    // Opens links and files (tests replace its `open`).
    FileOpener& opener() { return *opener_; }
    ThumbnailWorker& thumbnails() { return *thumbs_; }
    AvatarCache& avatars() { return *avatars_; }

private:
    DuiLib::CControlUI* ctl(const char* name) const;
    template <class T> T* find(const char* name) const { return qobject_cast<T*>(ctl(name)); }
    void prepare();
    void fillList();
    void selectRow(int row);
    void showDetail();
    int textHeight(const QString& text, int width) const;
    void showChat(DuiLib::CListUI& detail);
    void showCard(DuiLib::CListUI& detail);
    void showFiles(DuiLib::CListUI& detail);
    void showAttachments(DuiLib::CControlUI& card);
    void updateHeader();
    void updateCounter();
    void updatePager();
    void updateLetters();
    void applySearch();
    void finishSearch(ResultsModel::Prepared prepared);
    void onKindOption(DuiLib::CControlUI* option);
    void onTick(DuiLib::CControlUI* box);
    // A row's picture of its person or room, where the phone keeps one as an address.
    void showAvatar(DuiLib::CControlUI& row, const BaseItem& record);
    static constexpr int kAvatarSize = 36;
    // The tick of one file of the selected day ("select_sub_item<n>", n its preview).
    void onSubTick(DuiLib::CControlUI* box);
    void syncSubTicks();
    static constexpr const char* kSubTick = "select_sub_item";
    void turnDetailPage(int page);
    void goToTypedPage();
    void openRecordFile(const BaseItem& record);
    void startExport();
    void finishExport(bool ok, const QString& folder, const QString& error);

    QWidget* window_;
    DuiLib::CPaintManagerUI& manager_;
    Hooks hooks_;
    ResultsPanels panels_;
    ResultsModel model_;
    std::unique_ptr<ThumbnailWorker> thumbs_;
    std::unique_ptr<AvatarCache> avatars_;
    std::unique_ptr<FileOpener> opener_;
    int category_ = -1;
    std::vector<SortOrder> sortEntries_;  // the order menu's entries
    std::vector<const BaseItem*> rows_;   // the records of the main list's rows
    const BaseItem* selected_ = nullptr;
    std::vector<const BaseItem*> detailMembers_;  // what the detail list pages through
    std::vector<const BaseItem*> detailRows_;     // the records of the detail page's rows or previews
    std::vector<std::wstring> annexes_;           // the files of the card's attachment buttons
    int detailPage_ = 0;
    bool filling_ = false;  // notifications caused by the view itself are ignored
    std::jthread worker_;
    QPointer<QProgressDialog> progress_;
    std::jthread search_;
    QPointer<QProgressDialog> searchProgress_;
};

}  // namespace quillmar::app
