#pragma once
// The results page: the main list of a category's records (deleted first, in orange),
// the show filter, the search, the order menu, the pages of the main list, the detail
// pane with the pages of a group's members, the ticks with their counter and select-all,
// and the export of the ticked records through the category's row writer on a worker
// thread behind a progress window. What it knows of a category comes from the category
// table; the state lives in a ResultsModel.
//
//   ResultsView view(window, manager, hooks);
//   view.Show(category, analysis.TopLevelRecords());   // after the page message
//   if (view.Notify(msg)) return;                       // from the window's Notify
//   view.Clear();                                       // before the records go
#include "app/ResultsModel.h"
#include "duilib/UIlib.h"

#include <QPointer>

#include <filesystem>
#include <functional>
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
    int detailPage() const { return detailPage_; }
    int detailPageCount() const;
    const BaseItem* selectedRecord() const { return selected_; }
    bool exporting() const { return worker_.joinable(); }

private:
    template <class T> T* find(const char* name) const { return manager_.Find<T>(QString::fromLatin1(name)); }
    void fillList();
    void selectRow(int row);
    void showDetail();
    void updateCounter();
    void updatePager();
    void updateLetters();
    void applySearch();
    void onTick(DuiLib::CControlUI* box);
    void startExport();
    void finishExport(bool ok, const QString& folder, const QString& error);

    QWidget* window_;
    DuiLib::CPaintManagerUI& manager_;
    Hooks hooks_;
    ResultsModel model_;
    int category_ = -1;
    std::vector<SortOrder> sortEntries_;  // the order menu's entries
    std::vector<const BaseItem*> rows_;   // the records of the main list's rows
    const BaseItem* selected_ = nullptr;
    std::vector<const BaseItem*> detailMembers_;  // what the detail list pages through
    int detailPage_ = 0;
    bool filling_ = false;  // notifications caused by the view itself are ignored
    std::jthread worker_;
    QPointer<QProgressDialog> progress_;
};

}  // namespace quillmar::app
