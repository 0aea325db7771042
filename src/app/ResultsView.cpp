#include "app/ResultsView.h"

#include "export/ExportJob.h"
#include "platform/LangText.h"
#include "platform/UserSettings.h"
#include "records/TextConv.h"
#include "records/TimeText.h"

#include <QLineEdit>
#include <QProgressDialog>
#include <QTextBrowser>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

namespace quillmar::app {

using namespace DuiLib;
namespace fs = std::filesystem;

namespace {

QString Lang(const char* key) { return QString::fromStdWString(GetLangText(std::string_view(key))); }

// Fills the "%d" places of a language text in order.
QString FillNumbers(const QString& format, std::initializer_list<qulonglong> values) {
    QString out;
    auto next = values.begin();
    for (int i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd') {
            out += next != values.end() ? QString::number(*next++) : QString();
            ++i;
            continue;
        }
        out += format[i];
    }
    return out;
}

QString DateText(double time) {
    return time > 0 ? QString::fromStdWString(FormatTimeText(static_cast<int64_t>(time), 0)).trimmed() : QString();
}

// The entries of the show filter menu and the order menu (language keys).
constexpr const char* kShowEntries[] = {"ShowAll", "OnlyShowDelete", "OnlyShowExist"};
constexpr std::pair<SortOrder, const char*> kSortEntries[] = {
    {SortOrder::Default, "DefaultSort"}, {SortOrder::CountDesc, "NumberDesc"}, {SortOrder::CountAsce, "NumberAsce"},
    {SortOrder::NameDesc, "NameDesc"},   {SortOrder::NameAsce, "NameAsce"},    {SortOrder::TimeDesc, "TimeDesc"},
    {SortOrder::TimeAsce, "TimeAsce"}};

constexpr const char* kDeletedColour = "#F07800";
constexpr const char* kFieldNameColour = "#6B7785";

// A field's value as text: numbers without a fraction print as integers; "time" as a date.
QString ValueText(const Field& f, const BaseItem& record) {
    return std::visit(
        [&](const auto& v) -> QString {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>) {
                if (std::string_view(f.name) == "time") return DateText(v);
                return v == std::floor(v) && std::fabs(v) < 9.0e15 ? QString::number(static_cast<long long>(v))
                                                                  : QString::number(v);
            } else if constexpr (std::is_same_v<T, std::wstring_view>) {
                return QString::fromWCharArray(v.data(), static_cast<qsizetype>(v.size()));
            } else if constexpr (std::is_same_v<T, std::string_view>) {
                return QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size()));
            } else {
                QStringList parts;
                if (v)
                    for (const std::wstring& s : *v) parts << QString::fromStdWString(s);
                return parts.join(QStringLiteral("; "));
            }
        },
        f.get(record));
}

// A record's fields as rows of a table (empty texts left out).
QString FieldsHtml(const BaseItem& record, FieldList fields) {
    QString html = QStringLiteral("<table cellspacing='0' cellpadding='2'>");
    for (const Field& f : fields) {
        if (std::string_view(f.name) == "deleted") continue;  // the colour says it
        const QString value = ValueText(f, record);
        if (value.isEmpty()) continue;
        html += QStringLiteral("<tr><td style='color:%1;padding-right:12px'>%2</td><td>%3</td></tr>")
                    .arg(QLatin1String(kFieldNameColour), QString::fromLatin1(f.name).toHtmlEscaped(),
                         value.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    }
    return html + QStringLiteral("</table>");
}

}  // namespace

ResultsView::ResultsView(QWidget* window, CPaintManagerUI& manager, Hooks hooks)
    : window_(window), manager_(manager), hooks_(std::move(hooks)) {}

ResultsView::~ResultsView() { Clear(); }

void ResultsView::ApplyLanguage() {
    const auto caption = [this](const char* name, const char* key) {
        if (CControlUI* c = manager_.FindControl(QString::fromLatin1(name))) c->SetText(Lang(key));
    };
    caption("btn_search", "Search");
    caption("btn_PY", "PinYinAll");
    caption("selectall", "SelectAll");
    caption("btn_recopvery_to_pc", "RecopveryToPc");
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
        int sel = 0;
        for (const auto& [order, key] : kSortEntries) {
            // Member counts order only groups.
            if (!model_.grouped() && (order == SortOrder::CountDesc || order == SortOrder::CountAsce)) continue;
            if (order == model_.order()) sel = static_cast<int>(sortEntries_.size());
            sortEntries_.push_back(order);
            combo->AddItem(Lang(key));
        }
        combo->SelectItem(sel, false);
    }
    filling_ = false;
    updateCounter();
    updatePager();
}

void ResultsView::Show(int category, std::vector<const BaseItem*> records) {
    Clear();
    category_ = category;
    model_.Reset(std::move(records), analysis::categoryRow(static_cast<CategoryId>(category)).output);
    if (auto* edit = find<CEditUI>("edit_search")) edit->SetText(QString());
    if (CControlUI* button = manager_.FindControl(QStringLiteral("btn_recopvery_to_pc")))
        button->SetEnabled(model_.output().writeRows != nullptr);
    ApplyLanguage();
    fillList();
}

void ResultsView::Clear() {
    if (worker_.joinable()) worker_.join();
    rows_.clear();
    selected_ = nullptr;
    detailMembers_.clear();
    detailPage_ = 0;
    if (auto* list = find<CListUI>("recordlist")) list->RemoveAll();
    if (auto* detail = find<CRichEditUI>("recorddetail")) detail->SetText(QString());
    model_.Reset({}, {});
}

void ResultsView::fillList() {
    auto* list = find<CListUI>("recordlist");
    if (!list) return;
    filling_ = true;
    list->RemoveAll();
    rows_.assign(model_.PageRecords().begin(), model_.PageRecords().end());
    for (const BaseItem* r : rows_) {
        CControlUI* row = CDialogBuilder::Create(QStringLiteral("Item_Record.xml"), &manager_);
        QString title = QString::fromStdWString(r->title());
        if (title.isEmpty()) title = QString::fromStdWString(r->body()).section(QLatin1Char('\n'), 0, 0);
        if (model_.grouped())
            if (const auto* group = dynamic_cast<const FriendItem*>(r))
                title += QStringLiteral("  (%1)").arg(group->members.size());
        if (CControlUI* c = row->FindSubControl(QStringLiteral("row_title"))) c->SetText(title.isEmpty() ? QStringLiteral("—") : title);
        if (CControlUI* c = row->FindSubControl(QStringLiteral("row_time")))
            c->SetText(DateText(r->time).section(QLatin1Char(' '), 0, 0));
        if (auto* tick = qobject_cast<CCheckBoxUI*>(row->FindSubControl(QStringLiteral("row_tick"))))
            tick->SetCheck(model_.IsTicked(r), false);
        list->Add(row);
        if (auto* item = dynamic_cast<IListItemUI*>(row)) item->SetDeleted(r->deleted == 1);
    }
    filling_ = false;
    updatePager();
    updateLetters();
    updateCounter();
    if (!rows_.empty()) {
        list->SelectItem(0, false);
        selectRow(0);
    } else {
        selected_ = nullptr;
        detailMembers_.clear();
        showDetail();
    }
}

void ResultsView::selectRow(int row) {
    if (row < 0 || row >= static_cast<int>(rows_.size())) return;
    selected_ = rows_[row];
    detailMembers_ = model_.grouped() ? model_.DetailMembers(*selected_) : std::vector<const BaseItem*>{};
    detailPage_ = 0;
    showDetail();
}

int ResultsView::detailPageCount() const { return ResultsModel::pageCount(detailMembers_.size()); }

void ResultsView::showDetail() {
    auto* detail = find<CRichEditUI>("recorddetail");
    if (!detail) return;
    if (!selected_) {
        detail->SetText(QString());
        updatePager();
        return;
    }
    const auto& out = model_.output();
    const FieldList memberFields = out.recordFields ? out.recordFields() : baseFields();
    const auto colourOf = [](const BaseItem& r) {
        return r.deleted == 1 ? QStringLiteral(" style='color:%1'").arg(QLatin1String(kDeletedColour)) : QString();
    };
    QString html = QStringLiteral("<div%1><b>%2</b></div>")
                       .arg(colourOf(*selected_), QString::fromStdWString(selected_->title()).toHtmlEscaped());
    if (out.grouped()) {
        html += FieldsHtml(*selected_, out.groupFields());
        const std::vector<const BaseItem*>& members = detailMembers_;
        detailPage_ = std::clamp(detailPage_, 0, ResultsModel::pageCount(members.size()) - 1);
        const std::size_t from = static_cast<std::size_t>(detailPage_) * ResultsModel::kPageSize;
        const std::size_t to = std::min(members.size(), from + ResultsModel::kPageSize);
        for (std::size_t i = from; i < to; ++i) {
            const BaseItem& m = *members[i];
            html += QStringLiteral("<hr><div%1><span style='color:%2'>%3</span>  %4</div>")
                        .arg(colourOf(m), QLatin1String(kFieldNameColour),
                             (m.deleted == 1 ? QStringLiteral("✕ ") : QString()) + DateText(m.time).toHtmlEscaped(),
                             QString::fromStdWString(m.body()).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
        }
    } else {
        html += QStringLiteral("<div%1>%2</div>").arg(colourOf(*selected_), FieldsHtml(*selected_, memberFields));
    }
    detail->browser()->setHtml(html);
    updatePager();
}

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

void ResultsView::updatePager() {
    const auto set = [this](const char* label, const char* prev, const char* next, int page, int count) {
        if (CControlUI* c = manager_.FindControl(QString::fromLatin1(label)))
            c->SetText(QStringLiteral("%1 / %2").arg(page + 1).arg(count));
        if (CControlUI* c = manager_.FindControl(QString::fromLatin1(prev))) c->SetEnabled(page > 0);
        if (CControlUI* c = manager_.FindControl(QString::fromLatin1(next))) c->SetEnabled(page + 1 < count);
    };
    set("list_page", "btn_list_prev", "btn_list_next", model_.Page(), model_.PageCount());
    set("detail_page", "btn_detail_prev", "btn_detail_next", detailPage_, detailPageCount());
    if (CControlUI* area = manager_.FindControl(QStringLiteral("detail_pagearea"))) area->SetVisible(model_.grouped());
}

void ResultsView::updateLetters() {
    const bool shown = model_.output().letterBar;
    if (CControlUI* bar = manager_.FindControl(QStringLiteral("pylist"))) bar->SetVisible(shown);
    if (!shown) return;
    for (int n = 0; n < kInitialCount; ++n)
        if (CControlUI* b = manager_.FindControl(QStringLiteral("btn_PY%1").arg(n)))
            b->SetEnabled(model_.LetterCounts()[n] > 0);
}

void ResultsView::applySearch() {
    auto* edit = find<CEditUI>("edit_search");
    model_.SetSearch(edit ? edit->GetText() : QString());
    fillList();
}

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
    updateCounter();
}

bool ResultsView::Notify(TNotifyUI& msg) {
    if (!msg.pSender) return false;
    const QString name = msg.pSender->GetName();
    const auto is = [&name](const char* n) { return name == QLatin1String(n); };
    if (msg.sType == QLatin1String("itemselect")) {
        if (is("recordlist")) {
            selectRow(static_cast<int>(msg.wParam));
        } else if (is("btn_ShowType")) {
            if (filling_) return true;
            model_.SetShowFilter(static_cast<ShowFilter>(std::clamp<int>(static_cast<int>(msg.wParam), 0, 2)));
            fillList();
        } else if (is("btn_ShowSort")) {
            if (filling_) return true;
            const auto i = static_cast<std::size_t>(msg.wParam);
            if (i < sortEntries_.size()) model_.SetOrder(sortEntries_[i]);
            fillList();
        } else {
            return false;
        }
        return true;
    }
    if (msg.sType == QLatin1String("selectchanged")) {
        if (is("row_tick")) {
            if (!filling_) onTick(msg.pSender);
        } else if (is("selectall")) {
            if (filling_) return true;
            const bool on = qobject_cast<CCheckBoxUI*>(msg.pSender)->GetCheck();
            model_.TickAllShown(on);
            filling_ = true;
            if (auto* list = find<CListUI>("recordlist"))
                for (int i = 0; i < list->GetCount(); ++i)
                    if (auto* t = qobject_cast<CCheckBoxUI*>(list->GetItemAt(i)->FindSubControl(QStringLiteral("row_tick"))))
                        t->SetCheck(on, false);
            filling_ = false;
            updateCounter();
        } else {
            return false;
        }
        return true;
    }
    if (msg.sType == QLatin1String("return") && is("edit_search")) {
        applySearch();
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
        const int n = name.mid(6).toInt(&isLetter);
        model_.SetLetter(isLetter ? n : kNoInitial);
        fillList();
    }
    else if (is("btn_list_prev") || is("btn_list_next")) {
        model_.SetPage(model_.Page() + (is("btn_list_next") ? 1 : -1));
        fillList();
    } else if (is("btn_detail_prev") || is("btn_detail_next")) {
        detailPage_ = std::clamp(detailPage_ + (is("btn_detail_next") ? 1 : -1), 0, detailPageCount() - 1);
        showDetail();
    } else if (is("btn_recopvery_to_pc")) {
        startExport();
    } else {
        return false;
    }
    return true;
}

// --- export ---------------------------------------------------------------------------

void ResultsView::startExport() {
    if (worker_.joinable() || category_ < 0) return;
    const RowWriter writeRows = model_.output().writeRows;
    if (!writeRows) return;
    ItemList records = model_.TickedRecords();
    if (records.empty()) {
        CMessageWnd::Show(window_, Lang("ExportAtLeastOne"), Lang("PromptTitle"), {Lang("confirm")});
        return;
    }
    const QString start = QString::fromStdString(DefaultExportFolder().string());
    const QString chosen = hooks_.pickFolder ? hooks_.pickFolder(Lang("SelectDir"), Lang("SelectDir"), start) : QString();
    if (chosen.isEmpty()) return;  // the remembered folder stays
    const fs::path root = chosen.toStdString();
    SetSavePath(root);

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
    const RecordFilter members = model_.MemberFilter();
    request.writer = [writeRows, records = std::move(records), members](ExportJob& job) { writeRows(job, records, members); };
    QPointer<QWidget> window(window_);
    QPointer<QProgressDialog> dialog(progress_);
    request.progress = [window, dialog](int percent) {
        if (!window) return;
        QMetaObject::invokeMethod(window.data(), [dialog, percent] {
            if (dialog) dialog->setValue(std::min(percent, 100));
        }, Qt::QueuedConnection);
    };
    worker_ = std::jthread([this, window, request = std::move(request)] {
        const ExportOutcome outcome = RunExport(request);
        const QString folder = QString::fromStdString(outcome.outputFolder.string());
        QString error = QString::fromStdString(outcome.error);
        for (const std::string& e : outcome.files.errors) error += QLatin1Char('\n') + QString::fromStdString(e);
        const bool ok = outcome.ok;
        if (!window) return;
        // The view lives as long as its window; the window thread joins this worker.
        QMetaObject::invokeMethod(window.data(), [this, ok, folder, error] { finishExport(ok, folder, error); },
                                  Qt::QueuedConnection);
    });
}

void ResultsView::finishExport(bool ok, const QString& folder, const QString& error) {
    if (worker_.joinable()) worker_.join();
    if (progress_) {
        progress_->setValue(100);
        progress_->close();
        progress_->deleteLater();
    }
    if (ok) {
        if (hooks_.openFolder) hooks_.openFolder(folder);
    } else {
        CMessageWnd::Show(window_, error.trimmed(), Lang("PromptTitle"), {Lang("confirm")});
    }
}

}  // namespace quillmar::app
