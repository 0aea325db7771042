/*
 * Shows one category's records on the results page, in the panel ResultsPanels gives that
 * category, and keeps filters, ticks, pages and search in a ResultsModel. Show clears the page,
 * resets the model and runs prepare, ApplyLanguage and fillList in that order; fillList builds the
 * main rows for the model's current page and selects the first, and showDetail then draws the
 * detail list as chat bubbles, a card or a grid of file previews. Notify turns window events into
 * model setters followed by fillList or detail page turns, and the filling_ flag makes it ignore
 * the events that the view's own SetCheck and SelectItem calls raise. Long searches and exports
 * run on jthreads and come back through queued calls to finishSearch and finishExport, which join
 * them.
 */
#include "app/ResultsView.h"

#include "app/RecordRows.h"
#include "app/RowTexts.h"
#include "export/ExportJob.h"
#include "platform/LangText.h"
#include "platform/UserSettings.h"
#include "records/MediaRecords.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLineEdit>
#include <QProgressDialog>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <variant>

namespace quillmar::app {

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

// Looks a language key up and turns the wide text into a QString; every caption and message of the
// page goes through it.
QString Lang(const char* key) { return QString::fromStdWString(GetLangText(std::string_view(key))); }

// Fills the "%d" places of a language text in order.
QString FillNumbers(const QString& format, std::initializer_list<qulonglong> values) {
    // Walks the format one character at a time, replacing each "%d" pair with the next value; once
    // the values run out, later "%d" places become empty. For example, "%d of %d" with {3, 10}
    // gives "3 of 10", and with {3} gives "3 of ".
    QString out;
    auto next = values.begin();
    for (int i = 0; i < format.size(); ++i) {
        // The bounds test keeps a '%' at the very end, or one not followed by 'd', as plain text.
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd') {
            out += next != values.end() ? QString::number(*next++) : QString();
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}

// The entries of the show filter menu and the order menu (language keys).
constexpr const char* kShowEntries[] = {"ShowAll", "OnlyShowDelete", "OnlyShowExist"};
// The order of these entries is the order of the order menu; ApplyLanguage drops the two count
// entries unless the category has NamesAndCounts, and sortEntries_ records which SortOrder each
// remaining combo index stands for.
constexpr std::pair<SortOrder, const char*> kSortEntries[] = {
    {SortOrder::Default, "DefaultSort"}, {SortOrder::CountDesc, "NumberDesc"}, {SortOrder::CountAsce, "NumberAsce"},
    {SortOrder::NameDesc, "NameDesc"},   {SortOrder::NameAsce, "NameAsce"},    {SortOrder::TimeDesc, "TimeDesc"},
    {SortOrder::TimeAsce, "TimeAsce"}};

// Which order menu a category has: member counts order only the messenger
// conversations; contacts, events, bookmarks, voice memos and files keep their order.
enum class SortMenu { None, Names, NamesAndCounts };
// Categories not listed here get None, and prepare then hides the order combo.
SortMenu sortMenuOf(int category) {
    switch (static_cast<CategoryId>(category)) {
        case CategoryId::QQChatRecord:
        case CategoryId::WxChatRecord: return SortMenu::NamesAndCounts;
        case CategoryId::WxAddr:
        case CategoryId::CallRecord:
        case CategoryId::ShortMessage:
        case CategoryId::Memo:
        case CategoryId::WhatsApp: return SortMenu::Names;
        default: return SortMenu::None;
    }
}

// The list that offers the show filter: every category of records (the photos have their
// own options, the voice memos are never deleted).
bool offersShowFilter(int category) { return category < toIndex(CategoryId::VoiceMemo); }
// File categories have no search; prepare hides both the search box and its button for them.
bool hasSearch(int category) { return !isFileCategory(static_cast<CategoryId>(category)); }

constexpr const char* kLetterSelectedColour = "#FF1C64D9";
constexpr const char* kLetterColour = "#FF1C64D9";
constexpr int kBubbleChrome = 50;  // a chat row's header line, the bubble's padding and margins
constexpr int kDetailFont = 4;     // the skin font of bubbles and cards
constexpr int kCardChrome = 110;   // a card's title, actions and margins
// The detail list's width before it has been laid out (width 0); showChat and showCard subtract
// their margins from it, as from the real width.
constexpr int kFallbackDetailWidth = 560;
constexpr int kAnnexBox = 80;      // a note attachment's picture button
// The height a card grows by when its attachment row is shown, once whatever the number of
// attachments.
constexpr int kAnnexLine = 92;
constexpr int kPreviewBox = 80;    // the thumbnail's box inside its 88-unit button
constexpr int kPreviewInset = 4;
// The number of characters ShortName keeps for a preview's label; the whole name stays in the
// tooltip.
constexpr int kPreviewNameLength = 7;

// File categories draw their detail as a grid of previews instead of bubbles or a card.
bool isFiles(int category) { return isFileCategory(static_cast<CategoryId>(category)); }

// The picture of a file without a thumbnail (videos, voice, documents): its category's.
QString iconOf(int category) { return QStringLiteral("cat%1.png").arg(category); }

}  // namespace

// The thumbnail worker, the file opener and the avatar cache all get their own subfolder of one
// cache folder.
ResultsView::ResultsView(QWidget* window, CPaintManagerUI& manager, Hooks hooks)
    : window_(window), manager_(manager), hooks_(std::move(hooks)), panels_(manager) {
    // The user's cache folder, where the thumbnails live too.
    fs::path cache = hooks_.cacheDir;
    // An empty cacheDir from the hooks falls back to the parent of the default thumbnail cache
    // folder.
    if (cache.empty()) cache = thumbnail::defaultThumbnailCacheDir().parent_path();
    thumbs_ = std::make_unique<ThumbnailWorker>(cache / "thumbnails");
    opener_ = std::make_unique<FileOpener>(cache / "open");
    avatars_ = std::make_unique<AvatarCache>(cache / "avatars");
}

// Clear joins the export and search threads, so neither runs on after the view's model and lists
// are gone.
ResultsView::~ResultsView() { Clear(); }

// Looks in the shown panel first, so a name shared by several panels means the shown one's
// control, then falls back to the whole window for controls outside the panels, such as the search
// box and the export button.
CControlUI* ResultsView::ctl(const char* name) const {
    const QString n = QString::fromLatin1(name);
    if (CControlUI* panel = panels_.current())
        if (CControlUI* c = panel->FindSubControl(n)) return c;
    return manager_.FindControl(n);
}

// Captions the shared controls, then every panel, then refills both combos. filling_ is set around
// the refill so the itemselect events from RemoveAll, AddItem and SelectItem are swallowed by
// Notify. The show filter combo's index is the ShowFilter value, the same mapping Notify uses when
// it clamps wParam to 0..2.
void ResultsView::ApplyLanguage() {
    const auto caption = [this](const char* name, const char* key) {
        if (CControlUI* c = manager_.FindControl(QString::fromLatin1(name))) c->SetText(Lang(key));
    };
    caption("btn_search", "Search");
    caption("selectall", "SelectAll");
    caption("btn_recopvery_to_pc", "RecopveryToPc");
    caption("btn_msgback", "PreviousStep");
    caption("cgItemText", "CgItemText");
    panels_.ApplyLanguage();
    if (auto* edit = find<CEditUI>("edit_search")) edit->editor()->setPlaceholderText(Lang("EditSearch"));
    filling_ = true;
    if (auto* combo = find<CComboUI>("btn_ShowType")) {
        const int sel = static_cast<int>(model_.showFilter());
        combo->RemoveAll();
        for (const char* key : kShowEntries) combo->AddItem(Lang(key));
        combo->SelectItem(sel, false);
    }
    if (auto* combo = find<CComboUI>("btn_ShowSort")) {
        combo->RemoveAll();
        sortEntries_.clear();
        // sel stays 0, the default order, when the model's order is not among the entries this
        // menu keeps.
        int sel = 0;
        const SortMenu menu = sortMenuOf(category_);
        for (const auto& [order, key] : kSortEntries) {
            // For a Names menu the entries are Default, NameDesc, NameAsce, TimeDesc and TimeAsce,
            // so combo index 1 maps to NameDesc through sortEntries_.
            if (menu != SortMenu::NamesAndCounts && (order == SortOrder::CountDesc || order == SortOrder::CountAsce)) continue;
            if (order == model_.order()) sel = static_cast<int>(sortEntries_.size());
            sortEntries_.push_back(order);
            combo->AddItem(Lang(key));
        }
        combo->SelectItem(sel, false);
    }
    filling_ = false;
    // The header, counter and pager texts are built from language texts, so they are redrawn in
    // the new language.
    updateHeader();
    updateCounter();
    updatePager();
    // File grids are not redrawn: their labels hold names and sizes only.
    if (selected_ && !isFiles(category_)) showDetail();  // cards carry translated labels
}

// The order matters: Clear joins the workers and empties the lists before category_ changes; the
// panel goes in before prepare so ctl finds its controls; ApplyLanguage fills the order menu for
// the new category_; fillList comes last, once visibility and menus are settled.
void ResultsView::Show(int category, std::vector<const BaseItem*> records) {
    Clear();
    category_ = category;
    panels_.Show(manager_.Find<CContainerUI>(QStringLiteral("panelhost")), category);
    model_.Reset(std::move(records), analysis::categoryRow(static_cast<CategoryId>(category)).output);
    // An emptied box raises textchanged, which Notify acts on only when the model still has search
    // text.
    if (auto* edit = find<CEditUI>("edit_search")) edit->SetText(QString());
    prepare();
    ApplyLanguage();
    fillList();
}

// Which of the page's controls the category uses.
void ResultsView::prepare() {
    // Controls a panel's layout does not have are skipped.
    const auto show = [this](const char* name, bool shown) {
        if (CControlUI* c = ctl(name)) c->SetVisible(shown);
    };
    const auto& out = model_.output();
    // The export button is enabled only when the category's output has a table writer or a file
    // writer, the same test startExport repeats.
    if (CControlUI* button = manager_.FindControl(QStringLiteral("btn_recopvery_to_pc")))
        button->SetEnabled(out.writeRows != nullptr || out.writeFiles != nullptr);
    show("btn_ShowType", offersShowFilter(category_));
    show("btn_ShowSort", sortMenuOf(category_) != SortMenu::None);
    show("edit_search", hasSearch(category_));
    show("btn_search", hasSearch(category_));
    // The detail pager is shown only for grouped outputs, whose selected record has members to
    // page through.
    show("pagearea", out.grouped());
    // The messenger kinds belong to the WeChat lists; the other panels' options are theirs.
    const bool wechat = category_ == toIndex(CategoryId::WxAddr) || category_ == toIndex(CategoryId::WxChatRecord);
    const int panel = panels_.currentIndex();
    // Panel 0 serves several categories, so its option row is shown only for the two WeChat
    // categories; any other panel shows its row whenever KindOptionsOf gives it entries.
    show("opt_btnlist", panel != 0 ? !KindOptionsOf(panel).empty() : wechat);
    show("wxAttachSelect", category_ == toIndex(CategoryId::WxAnnex));
    // filling_ keeps the selections below from reaching onKindOption: "select_item_0" and each
    // list's first kind option are shown selected, the pointer test picking only the first entry.
    filling_ = true;
    if (auto* all = find<COptionUI>("select_item_0")) all->Selected(true, false);
    for (const KindOption& o : KindOptionsOf(panel))
        if (auto* option = find<COptionUI>(o.control)) option->Selected(&o == KindOptionsOf(panel).data(), false);
    if (auto* all = find<CCheckBoxUI>("selectall")) all->SetCheck(false, false);
    filling_ = false;
}

// Joins the export worker, then the search worker, closes a search progress window left open, and
// drops thumbnail requests for buttons about to be removed.
void ResultsView::Clear() {
    if (worker_.joinable()) worker_.join();
    if (search_.joinable()) search_.join();  // its answer finds the model changed
    if (searchProgress_) {
        searchProgress_->close();
        searchProgress_->deleteLater();
    }
    if (thumbs_) thumbs_->DropPending();
    rows_.clear();
    detailRows_.clear();
    selected_ = nullptr;
    detailMembers_.clear();
    detailPage_ = 0;
    // Every built panel is emptied, not only the shown one, since a panel shown earlier may still
    // hold rows.
    for (int i = 0; i < kPanelCount; ++i) {
        CControlUI* panel = panels_.panel(i);
        if (!panel) continue;
        if (auto* list = qobject_cast<CListUI*>(panel->FindSubControl(QStringLiteral("recordlist")))) list->RemoveAll();
        if (auto* list = qobject_cast<CListUI*>(panel->FindSubControl(QStringLiteral("recorddetail")))) list->RemoveAll();
    }
    model_.Reset({}, {});
}

// A grouped output reads the avatar field from its group fields (the conversation), any other from
// its record fields. Rows without "headimage" and outputs without "smallHeadUrl" get nothing. The
// size is the image's fixed width, or kAvatarSize when that width is 0.
void ResultsView::showAvatar(CControlUI& row, const BaseItem& record) {
    CControlUI* head = row.FindSubControl(QStringLiteral("headimage"));
    const auto& out = model_.output();
    // The row's record: a conversation of its messages, or a contact itself.
    const FieldList fields = out.groupFields ? out.groupFields() : out.recordFields ? out.recordFields() : FieldList{};
    if (!head || !findField(fields, "smallHeadUrl")) return;
    const QString address = AvatarCache::AddressOf(FieldText(record, fields, "smallHeadUrl"));
    avatars_->Show(head, address, head->GetFixedWidth() > 0 ? head->GetFixedWidth() : kAvatarSize);
}

// Rebuilds the main list for the model's current page. rows_ keeps the same order as the list's
// items, so a list index from selectRow, onTick or onSubTick maps straight to its record. Each row
// comes from the category's main template, gets its member count only for grouped outputs (0
// otherwise) and shows its tick from the model with no event.
void ResultsView::fillList() {
    auto* list = find<CListUI>("recordlist");
    if (!list) return;
    filling_ = true;
    list->RemoveAll();
    rows_.assign(model_.PageRecords().begin(), model_.PageRecords().end());
    const QString file = QString::fromLatin1(RowStyleOf(category_).mainTemplate);
    for (const BaseItem* r : rows_) {
        CControlUI* row = CDialogBuilder::Create(file, &manager_);
        list->Add(row);
        const std::size_t members = model_.grouped() ? model_.DetailMembers(*r).size() : 0;
        FillMainRow(*row, *r, category_, model_.output(), members);
        showAvatar(*row, *r);
        if (auto* tick = qobject_cast<CCheckBoxUI*>(row->FindSubControl(QStringLiteral("selectitem"))))
            tick->SetCheck(model_.IsTicked(r), false);
    }
    filling_ = false;
    updatePager();
    updateLetters();
    updateCounter();
    // selectRow is called directly so the detail list follows the first row; an empty page instead
    // clears the selection and members, and showDetail then empties the detail list and hides the
    // header.
    if (!rows_.empty()) {
        list->SelectItem(0, false);
        selectRow(0);
    } else {
        selected_ = nullptr;
        detailMembers_.clear();
        showDetail();
    }
}

// Indexes outside rows_ are ignored, as Notify passes wParam as it comes. Members are gathered
// only for grouped outputs, and the detail list goes back to its first page.
void ResultsView::selectRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    selected_ = rows_[row];
    detailMembers_ = model_.grouped() ? model_.DetailMembers(*selected_) : std::vector<const BaseItem*>{};
    detailPage_ = 0;
    showDetail();
}

// Before any category is shown (category_ is -1) the model's own page size is used.
int ResultsView::detailPageSize() const {
    return category_ >= 0 ? recordsPerPage(static_cast<CategoryId>(category_)) : ResultsModel::kPageSize;
}

// Rounds up and never gives fewer than one page: 45 members at 20 a page make (45 + 19) / 20 = 3
// pages, and 0 members make 1.
int ResultsView::detailPageCount() const {
    const auto n = static_cast<int>(detailMembers_.size());
    const int size = detailPageSize();
    return n == 0 ? 1 : (n + size - 1) / size;
}

// Pending thumbnail requests are dropped first, since the buttons they would paint are removed
// next.
void ResultsView::showDetail() {
    auto* detail = find<CListUI>("recorddetail");
    if (!detail) return;
    thumbs_->DropPending();
    detail->RemoveAll();
    detailRows_.clear();
    // The clamp keeps the page valid after the member list shrinks; detailPageCount is at least 1,
    // so its range is never empty.
    detailPage_ = std::clamp(detailPage_, 0, detailPageCount() - 1);
    if (selected_) {
        // Files get a preview grid, grouped outputs a page of chat rows, and anything else a
        // single card.
        if (isFiles(category_)) showFiles(*detail);
        else if (model_.grouped()) showChat(*detail);
        else showCard(*detail);
    }
    // The list goes back to its top, and the header and pager follow the new selection and page.
    detail->GetBody()->SetScrollPos(0);
    updateHeader();
    updatePager();
}

// One page of a conversation's messages, the owner's on the right.
// The height a text takes in the detail list's font, wrapped at `width`.
int ResultsView::textHeight(const QString& text, int width) const {
    // Measures in a box 100000 high so that only the width wraps; the width is at least 40, and an
    // empty text is measured as one space so an empty bubble still gets a line's height.
    const QFontMetrics metrics(manager_.GetFont(kDetailFont));
    return metrics.boundingRect(QRect(0, 0, std::max(width, 40), 100000), Qt::TextWordWrap, text.isEmpty() ? QStringLiteral(" ") : text)
        .height();
}

// Texts wrap at the detail width less 160: a list 720 wide wraps at 560. With 20 a page, page 2
// (index 1) shows members 20 to 39, cut off at the member count.
void ResultsView::showChat(CListUI& detail) {
    const RowStyle& style = RowStyleOf(category_);
    const auto& out = model_.output();
    const int width = (detail.width() > 0 ? detail.width() : kFallbackDetailWidth) - 160;
    const std::size_t from = static_cast<std::size_t>(detailPage_) * static_cast<std::size_t>(detailPageSize());
    const std::size_t to = std::min(detailMembers_.size(), from + static_cast<std::size_t>(detailPageSize()));
    for (std::size_t i = from; i < to; ++i) {
        const BaseItem& m = *detailMembers_[i];
        // The sent template is used only when the style has one; otherwise every message uses the
        // detail template.
        const bool sent = style.sentTemplate && IsSentMessage(m, out);
        CControlUI* row = CDialogBuilder::Create(QString::fromLatin1(sent ? style.sentTemplate : style.detailTemplate), &manager_);
        detail.Add(row);
        FillChatRow(*row, m, *selected_, out);
        const CControlUI* text = row->FindSubControl(QStringLiteral("rhEdit_msg"));
        // A row is as tall as its measured text plus kBubbleChrome: a text measured at 54 gives a
        // row of 104.
        row->SetFixedHeight(textHeight(text ? text->GetText() : QString(), width) + kBubbleChrome);
        // detailRows_ keeps the shown members in row order.
        detailRows_.push_back(&m);
    }
}

// The selected record's card: its fields under their labels.
void ResultsView::showCard(CListUI& detail) {
    // Falls back to baseFields when the output gives no record fields, as the other card helpers
    // do.
    const auto& out = model_.output();
    CControlUI* card = CDialogBuilder::Create(QString::fromLatin1(RowStyleOf(category_).detailTemplate), &manager_);
    detail.Add(card);
    FillCard(*card, *selected_, out.recordFields ? out.recordFields() : baseFields(), category_);
    // The field text wraps at the detail width less 40; a text that needs 200 becomes 208 high and
    // its card 318, and showAttachments may add kAnnexLine to that.
    const int width = (detail.width() > 0 ? detail.width() : kFallbackDetailWidth) - 40;
    if (auto* text = qobject_cast<CTextUI*>(card->FindSubControl(QStringLiteral("cardfields")))) {
        text->SetFixedHeight(text->NeededHeight(width) + 8);
        card->SetFixedHeight(text->GetFixedHeight() + kCardChrome);
    }
    // A card's detailRows_ holds just the selected record.
    detailRows_.push_back(selected_);
    showAttachments(*card);
}

// A note's attachment files: a picture button each, with its thumbnail when it is one.
void ResultsView::showAttachments(CControlUI& card) {
    // annexes_ is cleared before the early return, so a btn_annex name never reaches a path of a
    // card shown earlier.
    auto* area = qobject_cast<CContainerUI*>(card.FindSubControl(QStringLiteral("cgListItemShowArea")));
    const auto& out = model_.output();
    const FieldList fields = out.recordFields ? out.recordFields() : baseFields();
    const Field* paths = findField(fields, "AttachmentPaths");
    const FieldValue value = paths ? paths->get(*selected_) : FieldValue{};
    // The field's value must be a pointer to a list of wide strings; a missing field, another
    // type, a null pointer or an empty list shows no attachment row.
    const auto* list = std::get_if<const std::vector<std::wstring>*>(&value);
    annexes_.clear();
    if (!area || !list || !*list || (*list)->empty()) return;
    area->SetVisible(true);
    card.SetFixedHeight(card.GetFixedHeight() + kAnnexLine);
    for (const std::wstring& path : **list) {
        auto* button = new CButtonUI();
        // The number in the name is the path's index in annexes_, which Notify's btn_annex branch
        // reads back after the 9-character prefix.
        button->SetName(QStringLiteral("btn_annex%1").arg(annexes_.size()));
        button->SetFixedWidth(kAnnexBox);
        button->SetFixedHeight(kAnnexBox);
        button->SetBkColor(QColor(0xF1, 0xF3, 0xF6));
        button->SetToolTip(QString::fromStdWString(fs::path(path).filename().wstring()));
        // Each button starts with the note attachment category's picture and swaps it for a
        // thumbnail if the worker delivers one.
        button->SetNormalImage(QStringLiteral("file='%1' dest='20,20,60,60'").arg(iconOf(toIndex(CategoryId::MemoAnnex))));
        area->Add(button);
        annexes_.push_back(path);
        // The QPointer turns a late thumbnail into a no-op once the card has been rebuilt and the
        // button deleted.
        QPointer<CButtonUI> target(button);
        thumbs_->Request(fs::path(path), [target](const thumbnail::ThumbnailResult& t) {
            if (target && t)
                target->SetNormalImage(QStringLiteral("file='%1' dest='%2,%3,%4,%5'")
                                           .arg(QString::fromStdString(t->file.string()))
                                           .arg(t->left).arg(t->top).arg(t->right).arg(t->bottom));
        });
    }
}

// One page of a day's files, a line of previews per row; pictures get their thumbnails
// from the worker.
void ResultsView::showFiles(CListUI& detail) {
    // Uses the same page slice as showChat and lays the files previewsPerLine to a line: with 4 a
    // line and a page starting at member 40, members 40 to 43 fill the first line and 44 to 47 the
    // second.
    const RowStyle& style = RowStyleOf(category_);
    const auto& out = model_.output();
    const FieldList fields = out.recordFields ? out.recordFields() : baseFields();
    const std::size_t from = static_cast<std::size_t>(detailPage_) * static_cast<std::size_t>(detailPageSize());
    const std::size_t to = std::min(detailMembers_.size(), from + static_cast<std::size_t>(detailPageSize()));
    CControlUI* line = nullptr;
    for (std::size_t i = from; i < to; ++i) {
        const BaseItem& file = *detailMembers_[i];
        // The position is counted from the page's first member, so every page starts a new line.
        if (!line || static_cast<int>((i - from) % static_cast<std::size_t>(style.previewsPerLine)) == 0) {
            line = CDialogBuilder::Create(QString::fromLatin1(style.detailTemplate), &manager_);
            detail.Add(line);
        }
        auto* preview = CDialogBuilder::Create(QString::fromLatin1(style.previewTemplate), &manager_);
        static_cast<CContainerUI*>(line)->Add(preview);
        const QString name = QString::fromStdWString(file.title());
        // The caption with name, size and dimensions goes into the tooltips; the label shows only
        // the shortened name.
        const QString caption = FileCaption(name, static_cast<std::int64_t>(numberField(file, fields, "size")),
                                            static_cast<int>(numberField(file, fields, "width")),
                                            static_cast<int>(numberField(file, fields, "height")));
        // A preview template carries one of the two label names, so both are tried; deleted files
        // (deleted == 1) get orange labels.
        for (const char* label : {"Lab_FileName_photo", "Lab_FileName"})
            if (CControlUI* c = preview->FindSubControl(QString::fromLatin1(label))) {
                c->SetText(ShortName(name, kPreviewNameLength));
                c->SetToolTip(caption);
                if (file.deleted == 1) c->SetTextColor(QColor(0xFF, 0x79, 0x00));
            }
        auto* button = qobject_cast<CButtonUI*>(preview->FindSubControl(QStringLiteral("btn_photo")));
        // A preview without a "btn_photo" button gets no tick and no detailRows_ entry.
        if (!button) continue;
        // Button and tick get the same number, the file's index in detailRows_, which Notify's
        // btn_photo branch and onSubTick parse back out of the name.
        button->SetName(QStringLiteral("btn_photo%1").arg(detailRows_.size()));
        if (auto* tick = qobject_cast<CCheckBoxUI*>(preview->FindSubControl(QLatin1String(kSubTick)))) {
            tick->SetName(QStringLiteral("%1%2").arg(QLatin1String(kSubTick)).arg(detailRows_.size()));
            // The tick shows whether this file is ticked within the selected day.
            tick->SetCheck(selected_ && model_.IsMemberTicked(*selected_, &file), false);
        }
        button->SetToolTip(caption);
        detailRows_.push_back(&file);
        const auto icon = [button, this] {
            button->SetNormalImage(QStringLiteral("file='%1' dest='24,24,64,64'").arg(iconOf(category_)));
        };
        const int kind = static_cast<int>(numberField(file, fields, "fileKind"));
        // Attachment categories and the photos use different kind values to mark a picture.
        const bool picture = isAttachmentCategory(static_cast<CategoryId>(category_)) ? kind == kAttachmentPicture
                                                                                     : kind == kPhotoKindPhoto;
        const QString thumbnail = FieldText(file, fields, "thumbnailPath");
        const QString disk = FieldText(file, fields, "diskPath");
        // A picture shows its thumbnail or itself; a video its poster frame or library
        // thumbnail when it has one (never the video file).
        const QString image = picture ? (thumbnail.isEmpty() ? disk : thumbnail) : (thumbnail != disk ? thumbnail : QString());
        if (image.isEmpty()) {
            icon();
            continue;
        }
        // The icon stays until the worker answers, and stays for good if it never does.
        icon();  // until the thumbnail arrives
        QPointer<CButtonUI> target(button);
        // The thumbnail's box is moved by kPreviewInset into the 88-unit button: a box of
        // 0,10,80,70 is drawn at 4,14,84,74.
        thumbs_->Request(image.toStdString(), [target](const thumbnail::ThumbnailResult& t) {
            if (!target || !t) return;
            target->SetNormalImage(QStringLiteral("file='%1' dest='%2,%3,%4,%5'")
                                       .arg(QString::fromStdString(t->file.string()))
                                       .arg(t->left + kPreviewInset)
                                       .arg(t->top + kPreviewInset)
                                       .arg(t->right + kPreviewInset)
                                       .arg(t->bottom + kPreviewInset));
        });
    }
    static_assert(kPreviewBox + 2 * kPreviewInset == 88, "the preview button holds the thumbnail's box");
}

// The conversation header: the name and the number of messages shown.
void ResultsView::updateHeader() {
    // Only a grouped non-file output with a selection shows the header area.
    const bool conversation = model_.grouped() && !isFiles(category_);
    if (CControlUI* area = ctl("infoarea")) area->SetVisible(conversation && selected_);
    if (!conversation || !selected_) return;
    // The "FriendInfo" button is hidden when it has no picture.
    if (auto* picture = find<CButtonUI>("FriendInfo")) picture->SetVisible(!picture->GetNormalImage().isEmpty());
    if (CControlUI* c = ctl("FriendTitle")) c->SetText(QString::fromStdWString(selected_->title()));
    // The count is every member of the conversation, not just the shown page.
    if (CControlUI* c = ctl("msgtotal")) c->SetText(FillNumbers(Lang("TotalMessage"), {detailMembers_.size()}));
}

// Shows "ticked of shown" and sets the select-all box from whether every shown record is ticked.
// filling_ swallows the box's own event and is then restored to its earlier value, since callers
// may already be filling.
void ResultsView::updateCounter() {
    if (CControlUI* c = manager_.FindControl(QStringLiteral("SelectedNumber")))
        c->SetText(FillNumbers(Lang("SelectedNumber"), {model_.TickedCount(), model_.ShownCount()}));
    if (auto* all = find<CCheckBoxUI>("selectall")) {
        const bool was = filling_;
        filling_ = true;
        all->SetCheck(model_.AllShownTicked(), false);
        filling_ = was;
    }
}

// Page numbers are shown from 1: page index 0 of 3 reads "1 / 3", with the back button off and the
// next button on.
void ResultsView::updatePager() {
    // The main list's pages.
    const int page = model_.Page(), count = model_.PageCount();
    if (CControlUI* c = ctl("list_page")) c->SetText(QStringLiteral("%1 / %2").arg(page + 1).arg(count));
    if (CControlUI* c = ctl("btn_list_prev")) c->SetEnabled(page > 0);
    if (CControlUI* c = ctl("btn_list_next")) c->SetEnabled(page + 1 < count);
    // The detail list's pages: "page/pages" and the word, the buttons, the page box.
    const std::size_t total = detailMembers_.size();
    const int pages = detailPageCount();
    // With 45 members on page index 1 the text reads "2/3" and the page word; with no members it
    // is only the word, and the page box is disabled.
    if (CControlUI* c = ctl("totaltext"))
        c->SetText(total < 1 ? Lang("Page") : QStringLiteral("%1/%2%3").arg(detailPage_ + 1).arg(pages).arg(Lang("Page")));
    for (const char* back : {"btn_startpage", "btn_backpage"})
        if (CControlUI* c = ctl(back)) c->SetEnabled(detailPage_ > 0);
    for (const char* next : {"btn_nextpage", "btn_endpage"})
        if (CControlUI* c = ctl(next)) c->SetEnabled(detailPage_ + 1 < pages);
    if (auto* edit = find<CEditUI>("edit_page")) {
        edit->SetText(QString::number(detailPage_ + 1));
        edit->SetEnabled(total >= 1);
    }
}

// The letter bar is shown only when the category's output asks for one; "btn_PY" is the "all"
// button, and "btn_PY0" up to kInitialCount - 1 are the letters.
void ResultsView::updateLetters() {
    const bool shown = model_.output().letterBar;
    if (CControlUI* bar = ctl("pylist")) bar->SetVisible(shown);
    if (!shown) return;
    // The chosen letter (or "all") is drawn selected.
    const auto mark = [](CControlUI* b, bool chosen) {
        b->SetBkColor(chosen ? QColor(kLetterSelectedColour) : QColor(Qt::transparent));
        b->SetTextColor(chosen ? QColor(Qt::white) : QColor(kLetterColour));
        b->setProperty("chosen", chosen);
    };
    if (CControlUI* all = ctl("btn_PY")) mark(all, model_.letter() == kNoInitial);
    for (int n = 0; n < kInitialCount; ++n)
        if (CControlUI* b = ctl(QStringLiteral("btn_PY%1").arg(n).toLatin1().constData())) {
            // A letter with no records is disabled unless it is the chosen one, so the chosen
            // letter always stays usable.
            b->SetEnabled(model_.LetterCounts()[n] > 0 || model_.letter() == n);
            mark(b, model_.letter() == n);
        }
}

// Small searches, below kSearchOnWorker, run at once on the window thread. A larger one is not
// started while another runs, nor when the trimmed, case-folded text equals the model's current
// search, so pressing Enter again does nothing.
void ResultsView::applySearch() {
    auto* edit = find<CEditUI>("edit_search");
    const QString text = edit ? edit->GetText() : QString();
    if (model_.SearchWork() < kSearchOnWorker) {
        model_.SetSearch(text);
        fillList();
        return;
    }
    if (search_.joinable() || text.trimmed().toCaseFolded() == model_.searchText()) return;
    // A long search: the window stays responsive behind a progress window while a worker
    // reads the records; nothing changes the model meanwhile (the window is blocked and
    // Clear waits for the worker).
    searchProgress_ = new QProgressDialog(Lang("Search"), QString(), 0, 0, window_);
    searchProgress_->setObjectName(QStringLiteral("search_progress"));
    searchProgress_->setCancelButton(nullptr);
    searchProgress_->setWindowModality(Qt::WindowModal);
    searchProgress_->setMinimumDuration(0);
    searchProgress_->show();
    QPointer<QWidget> window(window_);
    // The prepared result goes into a shared_ptr so the queued lambda can be copied; if the window
    // is gone by the end, the result is dropped and nothing is queued.
    search_ = std::jthread([this, window, text] {
        auto prepared = std::make_shared<ResultsModel::Prepared>(model_.PrepareSearch(text));
        if (!window) return;
        QMetaObject::invokeMethod(window.data(), [this, prepared] { finishSearch(std::move(*prepared)); },
                                  Qt::QueuedConnection);
    });
}

// Runs on the window thread once the worker has posted its result, so the join returns at once;
// after it search_ is no longer joinable and Notify handles events again.
void ResultsView::finishSearch(ResultsModel::Prepared prepared) {
    if (search_.joinable()) search_.join();
    if (searchProgress_) {
        searchProgress_->close();
        searchProgress_->deleteLater();
    }
    // The list is rebuilt only when the model accepts the prepared result.
    if (model_.ApplySearch(std::move(prepared))) fillList();
}

// "select_item_<n>" names pick a sub-kind, and a name whose tail is not a number is ignored. Other
// names are matched against the shown panel's kind options: an option with a show filter sets that
// filter, and any other sets the kind filter by its field and value.
void ResultsView::onKindOption(CControlUI* option) {
    // WeChat's files: "select_item_<sub-kind>" (0: every sub-kind).
    static const QString kSubKindPrefix = QStringLiteral("select_item_");
    if (option->GetName().startsWith(kSubKindPrefix)) {
        bool ok = false;
        const int subKind = option->GetName().mid(kSubKindPrefix.size()).toInt(&ok);
        if (!ok) return;
        model_.SetSubKindFilter(subKind);
        fillList();
        return;
    }
    for (const KindOption& o : KindOptionsOf(panels_.currentIndex())) {
        if (option->GetName() != QLatin1String(o.control)) continue;
        if (o.showFilter >= 0) model_.SetShowFilter(static_cast<ShowFilter>(o.showFilter));
        else model_.SetKindFilter(o.field, o.value);
        fillList();
        return;
    }
}

// The file's index comes from the number after the kSubTick prefix and must fall within
// detailRows_; an unselected day or a sender that is not a check box is ignored.
void ResultsView::onSubTick(CControlUI* box) {
    auto* tick = qobject_cast<CCheckBoxUI*>(box);
    bool ok = false;
    const int index = box->GetName().mid(static_cast<int>(std::strlen(kSubTick))).toInt(&ok);
    if (!tick || !ok || !selected_ || index < 0 || index >= static_cast<int>(detailRows_.size())) return;
    model_.SetMemberTicked(selected_, detailRows_[static_cast<size_t>(index)], tick->GetCheck());
    // The day's own tick follows: set when all its shown files are ticked.
    filling_ = true;
    // rows_ and the list's items share indexes, so the loop finds the selected day's row and
    // redraws its tick from the model.
    if (auto* list = find<CListUI>("recordlist"))
        for (std::size_t i = 0; i < rows_.size() && i < static_cast<std::size_t>(list->GetCount()); ++i)
            if (rows_[i] == selected_)
                if (auto* t = qobject_cast<CCheckBoxUI*>(list->GetItemAt(static_cast<int>(i))->FindSubControl(QStringLiteral("selectitem"))))
                    t->SetCheck(model_.IsTicked(selected_), false);
    // The page's file ticks are read back from the model as well.
    syncSubTicks();
    filling_ = false;
    updateCounter();
}

// Ticks are found by the kSubTick name plus index that showFiles gave them, searching the whole
// window.
void ResultsView::syncSubTicks() {
    if (!selected_) return;
    for (std::size_t i = 0; i < detailRows_.size(); ++i)
        if (auto* t = manager_.Find<CCheckBoxUI>(QStringLiteral("%1%2").arg(QLatin1String(kSubTick)).arg(i)))
            t->SetCheck(model_.IsMemberTicked(*selected_, detailRows_[i]), false);
}

// Walks up from the check box until an ancestor is an item of the main list; that item's index
// picks the record in rows_, and a check box outside the list changes nothing.
void ResultsView::onTick(CControlUI* box) {
    auto* list = find<CListUI>("recordlist");
    auto* tick = qobject_cast<CCheckBoxUI*>(box);
    if (!list || !tick) return;
    for (QObject* p = box->parent(); p; p = p->parent()) {
        auto* row = qobject_cast<CControlUI*>(p);
        const int index = row ? list->GetItemIndex(row) : -1;
        if (index < 0) continue;
        if (index < static_cast<int>(rows_.size())) model_.SetTicked(rows_[index], tick->GetCheck());
        break;
    }
    filling_ = true;
    // The selected day's file ticks are read back from the model, with their events swallowed.
    syncSubTicks();
    filling_ = false;
    updateCounter();
}

// The page is clamped, so back on the first page stays on it and next on the last page stays
// there.
void ResultsView::turnDetailPage(int page) {
    detailPage_ = std::clamp(page, 0, detailPageCount() - 1);
    showDetail();
}

// The box holds a page counted from 1: "7" with 3 pages goes to index 2, and "abc" reads as 0, is
// clamped to 1 and goes to index 0.
void ResultsView::goToTypedPage() {
    const auto* edit = find<CEditUI>("edit_page");
    const int typed = edit ? edit->GetText().trimmed().toInt() : 0;  // not a number: 0
    turnDetailPage(std::clamp(typed, 1, detailPageCount()) - 1);
}

// An empty path from RecordFile shows a "file not exist" message. The shown name tries the
// "fileName" field, then "AudioName", then the title.
void ResultsView::openRecordFile(const BaseItem& record) {
    const auto& out = model_.output();
    const FieldList fields = out.recordFields ? out.recordFields() : baseFields();
    const QString path = RecordFile(record, fields);
    if (path.isEmpty()) {
        CMessageWnd::Show(window_, Lang("FileNotExist"), Lang("Prompt"), {Lang("confirm")});
        return;
    }
    QString name = FieldText(record, fields, "fileName");
    if (name.isEmpty()) name = FieldText(record, fields, "AudioName");
    if (name.isEmpty()) name = QString::fromStdWString(record.title());
    QPointer<QWidget> window(window_);
    // The error message is shown only while the window still exists.
    opener_->OpenFile(path.toStdString(), name, [window](const QString& error) {
        if (window) CMessageWnd::Show(window, Lang("FileNotExist") + QStringLiteral("\n") + error, Lang("Prompt"), {Lang("confirm")});
    });
}

// Returns true for handled events. While a search worker is joinable every event is left
// unhandled, so no handler changes the model it reads; a selection in "recorddetail" is taken and
// does nothing.
bool ResultsView::Notify(TNotifyUI& msg) {
    if (!msg.pSender) return false;
    if (search_.joinable()) return false;  // the worker reads the model
    const QString name = msg.pSender->GetName();
    const auto is = [&name](const char* n) { return name == QLatin1String(n); };
    if (msg.sType == QLatin1String("itemselect")) {
        if (is("recordlist")) {
            selectRow(static_cast<int>(msg.wParam));
        } else if (is("recorddetail")) {
        } else if (is("btn_ShowType")) {
            if (filling_) return true;
            // wParam is clamped to the three entries of the show filter menu.
            model_.SetShowFilter(static_cast<ShowFilter>(std::clamp<int>(static_cast<int>(msg.wParam), 0, 2)));
            fillList();
        } else if (is("btn_ShowSort")) {
            if (filling_) return true;
            const auto i = static_cast<std::size_t>(msg.wParam);
            // The combo index goes through sortEntries_; an index outside it keeps the order, but
            // the list is still rebuilt.
            if (i < sortEntries_.size()) model_.SetOrder(sortEntries_[i]);
            fillList();
        } else {
            return false;
        }
        return true;
    }
    if (msg.sType == QLatin1String("selectchanged")) {
        if (is("selectitem")) {
            if (!filling_) onTick(msg.pSender);
        } else if (name.startsWith(QLatin1String(kSubTick))) {
            if (!filling_) onSubTick(msg.pSender);
        } else if (is("selectall")) {
            if (filling_) return true;
            // Ticks or unticks every shown record, then sets the main rows' checks and the file
            // ticks to match, with their events swallowed.
            const bool on = qobject_cast<CCheckBoxUI*>(msg.pSender)->GetCheck();
            model_.TickAllShown(on);
            filling_ = true;
            syncSubTicks();
            if (auto* list = find<CListUI>("recordlist"))
                for (int i = 0; i < list->GetCount(); ++i)
                    if (auto* t = qobject_cast<CCheckBoxUI*>(list->GetItemAt(i)->FindSubControl(QStringLiteral("selectitem"))))
                        t->SetCheck(on, false);
            filling_ = false;
            updateCounter();
        } else if (auto* option = qobject_cast<COptionUI*>(msg.pSender);
                   option && panels_.current() && panels_.current()->isAncestorOf(option)) {
            // Deselection events are ignored, so only the newly chosen option acts.
            if (!filling_ && option->IsSelected()) onKindOption(option);
        } else {
            return false;
        }
        return true;
    }
    if (msg.sType == QLatin1String("return") && is("edit_search")) {
        applySearch();
        return true;
    }
    if (msg.sType == QLatin1String("return") && is("edit_page")) {
        goToTypedPage();
        return true;
    }
    if (msg.sType == QLatin1String("textchanged") && is("edit_search")) {
        // Emptying the box ends the search at once; a new text waits for Enter or the button.
        if (msg.pSender->GetText().isEmpty() && !model_.searchText().isEmpty()) applySearch();
        return true;
    }
    if (msg.sType != QLatin1String("click")) return false;
    if (is("btn_search")) applySearch();
    else if (name.startsWith(QLatin1String("btn_PY"))) {
        bool isLetter = false;
        // The number after the 6 characters of "btn_PY" is the letter; "btn_PY" alone gives no
        // number and means every letter.
        const int n = name.mid(6).toInt(&isLetter);
        model_.SetLetter(isLetter ? n : kNoInitial);
        fillList();
    } else if (is("btn_list_prev") || is("btn_list_next")) {
        // updatePager disables these buttons at either end of the list.
        model_.SetPage(model_.Page() + (is("btn_list_next") ? 1 : -1));
        fillList();
    } else if (is("btn_startpage")) {
        turnDetailPage(0);
    } else if (is("btn_backpage")) {
        turnDetailPage(detailPage_ - 1);
    } else if (is("btn_nextpage")) {
        turnDetailPage(detailPage_ + 1);
    } else if (is("btn_endpage")) {
        turnDetailPage(detailPageCount() - 1);
    } else if (is("btn_gotopage")) {
        goToTypedPage();
    } else if (name.startsWith(QLatin1String("btn_photo"))) {
        bool ok = false;
        // The number after the 9 characters of "btn_photo" indexes detailRows_.
        const int index = name.mid(9).toInt(&ok);
        if (ok && index >= 0 && index < static_cast<int>(detailRows_.size())) openRecordFile(*detailRows_[index]);
    } else if (name.startsWith(QLatin1String("btn_annex"))) {
        // The number after the 9 characters of "btn_annex" indexes annexes_, as showAttachments
        // named the buttons.
        const auto index = static_cast<std::size_t>(name.mid(9).toInt());
        if (index < annexes_.size()) {
            const fs::path path(annexes_[index]);
            QPointer<QWidget> window(window_);
            opener_->OpenFile(path, QString::fromStdWString(path.filename().wstring()), [window](const QString& error) {
                if (window) CMessageWnd::Show(window, Lang("FileNotExist") + QStringLiteral("\n") + error, Lang("Prompt"), {Lang("confirm")});
            });
        }
    } else if (is("btn_openfile")) {
        if (selected_) openRecordFile(*selected_);
    } else if (is("openurl") || is("copyurl")) {
        const auto& out = model_.output();
        // Both actions read the selected record's address; with no selection, no address, or a
        // link OpenLink cannot open, the "address not exist" message is shown.
        const QString url = selected_ ? RecordUrl(*selected_, out.recordFields ? out.recordFields() : baseFields()) : QString();
        if (url.isEmpty()) {
            CMessageWnd::Show(window_, Lang("AddrNotExist"), Lang("Prompt"), {Lang("confirm")});
        } else if (is("copyurl")) {
            QApplication::clipboard()->setText(url);
            CMessageWnd::Show(window_, Lang("LinkCopyed"), Lang("Prompt"), {Lang("confirm")});
        } else if (!opener_->OpenLink(url)) {
            CMessageWnd::Show(window_, Lang("AddrNotExist"), Lang("Prompt"), {Lang("confirm")});
        }
    } else if (is("btn_recopvery_to_pc")) {
        startExport();
    } else {
        return false;
    }
    return true;
}

// --- export ---------------------------------------------------------------------------

void ResultsView::startExport() {
    // Only one export runs at a time, and nothing is exported before a category is shown or for a
    // category with no writer.
    if (worker_.joinable() || category_ < 0) return;
    const RowWriter writeRows = model_.output().writeRows;
    const FileWriter writeFiles = model_.output().writeFiles;
    if (!writeRows && !writeFiles) return;
    // Tables take the ticked records; file categories also the days of which only some
    // files are ticked.
    ItemList records = writeRows ? model_.TickedRecords() : model_.TickedGroupsAndParts();
    if (records.empty()) {
        CMessageWnd::Show(window_, Lang("ExportAtLeastOne"), Lang("PromptTitle"), {Lang("confirm")});
        return;
    }
    const QString start = QString::fromStdString(DefaultExportFolder().string());
    const QString chosen = hooks_.pickFolder ? hooks_.pickFolder(Lang("SelectDir"), Lang("SelectDir"), start) : QString();
    // SetSavePath is called only after a folder is chosen.
    if (chosen.isEmpty()) return;  // the remembered folder stays
    const fs::path root = chosen.toStdString();
    SetSavePath(root);

    // Progress runs from 0 to 100 with no cancel button, and auto close and reset are off, so the
    // dialog stays open until finishExport closes it.
    progress_ = new QProgressDialog(Lang("ExportProgress"), QString(), 0, 100, window_);
    progress_->setObjectName(QStringLiteral("export_progress"));
    progress_->setWindowTitle(Lang("ExportProgress"));
    progress_->setCancelButton(nullptr);
    progress_->setWindowModality(Qt::WindowModal);
    progress_->setMinimumDuration(0);
    progress_->setAutoClose(false);
    progress_->setAutoReset(false);
    progress_->setValue(0);
    progress_->show();

    ExportRequest request;
    request.category = static_cast<CategoryId>(category_);
    request.root = root;
    request.deviceName = hooks_.deviceName ? hooks_.deviceName().toStdWString() : std::wstring();
    request.source = hooks_.sourcePath ? hooks_.sourcePath() : fs::path();
    // Filled by the file writer on the worker thread, and read by the worker after RunExport
    // returns.
    auto copied = std::make_shared<FileCopyOutcome>();
    if (writeRows) {
        // The member filter is captured at the start, so later changes in the window do not touch
        // the running export.
        const RecordFilter members = model_.MemberFilter();
        request.writer = [writeRows, records = std::move(records), members](ExportJob& job) { writeRows(job, records, members); };
    } else {
        // The files the page offers of each ticked day (show filter, kind and search
        // applied), gathered into days of their own for the copier.
        auto days = std::make_shared<std::vector<std::unique_ptr<DBITEM_AttachmentFriend>>>();
        // The new days are kept alive by the shared_ptr the writer captures, and chosenDays holds
        // raw pointers to them. Each copies its source day's title and time and takes only the
        // ticked members the page offers.
        ItemList chosenDays;
        for (BaseItem* r : records) {
            auto& day = days->emplace_back(std::make_unique<DBITEM_AttachmentFriend>());
            day->GroupName = r->title();
            day->time = r->time;
            for (const BaseItem* m : model_.TickedMembers(*r)) day->members.push_back(const_cast<BaseItem*>(m));
            chosenDays.push_back(day.get());
        }
        request.writer = [writeFiles, days, chosenDays, copied](ExportJob& job) { *copied = writeFiles(job, chosenDays, nullptr); };
    }
    QPointer<QWidget> window(window_);
    QPointer<QProgressDialog> dialog(progress_);
    // Posts each percentage to the window thread, clamped to 0 to 100; a closed dialog or a gone
    // window ignores it.
    request.progress = [window, dialog](int percent) {
        if (!window) return;
        QMetaObject::invokeMethod(window.data(), [dialog, percent] {
            if (dialog) dialog->setValue(std::clamp(percent, 0, 100));
        }, Qt::QueuedConnection);
    };
    // Runs the export, then joins the outcome's error and each per-file error into one text. For
    // example, with 8 files copied and 2 errors the summary is "FilesNotCopied" filled with 8 and
    // 2, followed by the two errors.
    worker_ = std::jthread([this, window, copied, request = std::move(request)] {
        const ExportOutcome outcome = RunExport(request);
        const QString folder = QString::fromStdString(outcome.outputFolder.string());
        QString error = QString::fromStdString(outcome.error);
        for (const std::string& e : outcome.files.errors) error += QLatin1Char('\n') + QString::fromStdString(e);
        const bool ok = outcome.ok;
        // Files that could not be copied are named; the others were copied.
        QString summary;
        if (ok && !copied->errors.empty()) {
            summary = FillNumbers(Lang("FilesNotCopied"), {copied->copied, copied->errors.size()});
            for (const std::string& e : copied->errors) summary += QLatin1Char('\n') + QString::fromStdString(e);
        }
        // If the window is gone, no result is posted.
        if (!window) return;
        // The view lives as long as its window; the window thread joins this worker.
        QMetaObject::invokeMethod(window.data(), [this, ok, folder, error, summary] {
            // A successful export passes its summary of uncopied files (often empty), a failed one
            // its error text.
            finishExport(ok, folder, ok ? summary : error);
        }, Qt::QueuedConnection);
    });
}

void ResultsView::finishExport(bool ok, const QString& folder, const QString& error) {
    // Runs after the worker has posted its result, so the join returns at once.
    if (worker_.joinable()) worker_.join();
    if (progress_) {
        progress_->setValue(100);
        progress_->close();
        progress_->deleteLater();
    }
    // A non-empty text is shown as a message; the output folder is opened only on success and when
    // the openFolder hook is set.
    if (!error.isEmpty()) CMessageWnd::Show(window_, error.trimmed(), Lang("PromptTitle"), {Lang("confirm")});
    if (ok && hooks_.openFolder) hooks_.openFolder(folder);
}

}  // namespace quillmar::app
