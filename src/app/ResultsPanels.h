#pragma once
// The panels of the results page. Each category is shown in one of seven panels, each
// built from its own layout file: the record lists, the calls, the browser history, the
// voice memos, the photos, the videos and the attachment files. A panel holds the main
// list ("recordlist"), the detail list ("recorddetail"), its pager ("pagearea"), the
// options that choose a kind ("opt_btnlist") and, where the category has them, column
// headers, the letter bar ("pylist") and the conversation header ("infoarea"). Only the
// chosen panel is in the window; the others wait outside it, so a control name always
// means the shown panel's control.
//
//   ResultsPanels panels(manager);                     // the seven panels, built on first use
//   CControlUI* panel = panels.Show(host, category);   // puts the category's panel in
//   panels.ApplyLanguage();                            // captions of every panel
#include "duilib/UIlib.h"

#include <array>
#include <span>

namespace quillmar::app {

inline constexpr int kPanelCount = 7;

// The panel of a category, and the layout file of a panel.
int PanelOf(int category);
const char* PanelFile(int panel);

// One kind option of a panel: its control, and what it shows.
struct KindOption {
    const char* control;
    const char* field;  // the numeric field the option compares (null: every kind)
    int value;
    int showFilter;     // -1, or the show filter the option chooses (photos: camera, recovered)
};
// The kind options of a panel, in the panel's order (empty: none).
std::span<const KindOption> KindOptionsOf(int panel);

class ResultsPanels {
public:
    explicit ResultsPanels(DuiLib::CPaintManagerUI& manager);
    ~ResultsPanels();
    ResultsPanels(const ResultsPanels&) = delete;
    ResultsPanels& operator=(const ResultsPanels&) = delete;

    // Builds the seven panels once the window's skin is loaded; false before.
    bool Build();
    // Puts the category's panel into `host` (taking the previous one out) and returns it.
    DuiLib::CControlUI* Show(DuiLib::CContainerUI* host, int category);
    // Takes the shown panel out of the window.
    void Hide();
    DuiLib::CControlUI* current() const { return current_ >= 0 ? panels_[static_cast<std::size_t>(current_)] : nullptr; }
    int currentIndex() const { return current_; }
    // A panel (null before Build).
    DuiLib::CControlUI* panel(int index) const { return panels_[static_cast<std::size_t>(index)]; }
    // Sets the captions of every panel in the language in use.
    void ApplyLanguage();

private:
    DuiLib::CPaintManagerUI& manager_;
    std::array<DuiLib::CControlUI*, kPanelCount> panels_{};
    DuiLib::CContainerUI* host_ = nullptr;
    int current_ = -1;
};

}  // namespace quillmar::app
