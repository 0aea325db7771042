#pragma once
// What the results page shows of one category's records, without its windows: the show
// filter (all, only deleted, only kept), the search over the records' texts, the order,
// the pages of the main list and of a group's members, and the ticks with their counts.
// Everything it knows of a category comes from the category's row of the category
// table (its field lists, whether it groups records), so any category works.
//
//   ResultsModel model;
//   model.Reset(analysis.TopLevelRecords(), categoryRow(id).output);
//   model.SetShowFilter(ShowFilter::OnlyDeleted);
//   model.SetSearch(L"report");                  // case-insensitive, every text field
//   for (const BaseItem* r : model.PageRecords()) ...   // one page of the main list
//   model.SetTicked(r, true);
//   writeRows(job, model.TickedRecords(), model.MemberFilter());
//
// Deleted records always come first (in the chosen order among themselves), then the
// kept ones. Records must outlive the model's use of them (until the next Reset).
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/CategoryTable.h"
#include "app/Initials.h"
#include "records/BaseItem.h"

namespace quillmar::app {

enum class ShowFilter { All = 0, OnlyDeleted = 1, OnlyKept = 2 };

// The entries of the order menu, in menu order.
enum class SortOrder { Default = 0, CountDesc, CountAsce, NameDesc, NameAsce, TimeDesc, TimeAsce };

class ResultsModel {
public:
    // Rows per page of the main list and of the detail list.
    static constexpr int kPageSize = 60;
    // Files per page of the detail list of the photo and video categories.
    static constexpr int kPicturePageSize = 30;

    // New records: filter, search, order, pages and ticks start over.
    void Reset(std::vector<const BaseItem*> records, const analysis::CategoryOutput& output);

    void SetShowFilter(ShowFilter filter);
    // Case-insensitive; an empty text shows everything.
    void SetSearch(const QString& text);
    void SetOrder(SortOrder order);
    // The letter bar (categories whose output asks for it): only the records whose name
    // starts with letter 0 ("a") to 25; kNoInitial shows all.
    void SetLetter(int letter);
    int letter() const { return letter_; }
    // The kind options: only records (or, for grouped categories, only members) whose
    // numeric field `field` equals `value`. A null field shows every kind.
    void SetKindFilter(const char* field, int value);
    // The files of one sub-kind of a day (WeChat's files: chats, stickers, favourites,
    // friends' posts, others; 0: every sub-kind), on top of the kind filter.
    void SetSubKindFilter(int subKind);
    int subKind() const { return subKind_; }
    const char* kindField() const { return kindField_; }
    int kindValue() const { return kindValue_; }
    // Per initial letter, the records that pass the show filter and the search.
    const std::array<int, kInitialCount>& LetterCounts() const { return letterCounts_; }
    ShowFilter showFilter() const { return filter_; }
    const QString& searchText() const { return search_; }
    SortOrder order() const { return order_; }
    bool grouped() const { return output_.grouped(); }
    const analysis::CategoryOutput& output() const { return output_; }

    // The records that pass the filter and search, deleted first, in the chosen order.
    const std::vector<const BaseItem*>& Shown() const { return shown_; }
    // The main list's pages (at least one).
    int PageCount() const { return pageCount(shown_.size()); }
    int Page() const { return page_; }
    void SetPage(int page);
    std::span<const BaseItem* const> PageRecords() const;
    // The page that holds a shown record (or the current one).
    int PageOf(const BaseItem* record) const;

    // A record's members that the detail list shows: those that pass the show filter and,
    // while a search runs, that hold the search text (all of them when the group's own
    // texts hold it). Empty for a record that is not a group.
    std::vector<const BaseItem*> DetailMembers(const BaseItem& record) const;
    static int pageCount(std::size_t rows) {
        return rows == 0 ? 1 : static_cast<int>((rows + kPageSize - 1) / kPageSize);
    }

    // Ticks. A ticked group exports its members that DetailMembers would show.
    bool IsTicked(const BaseItem* record) const { return ticked_.count(record) != 0; }
    void SetTicked(const BaseItem* record, bool ticked);
    // Ticks of single files of a day (grouped categories): a day whose shown files are
    // all ticked becomes ticked itself; unticking one file of a ticked day unticks the day
    // and keeps its other shown files ticked. Ticking or unticking a day sets its files.
    bool IsMemberTicked(const BaseItem& group, const BaseItem* member) const;
    void SetMemberTicked(const BaseItem* group, const BaseItem* member, bool ticked);
    // The shown groups that are ticked or hold ticked files, in shown order, and the
    // files of one that go out with it (the shown ones, ticked).
    ItemList TickedGroupsAndParts() const;
    std::vector<const BaseItem*> TickedMembers(const BaseItem& group) const;
    // Ticks (or unticks) every shown record.
    void TickAllShown(bool ticked);
    bool AllShownTicked() const;
    // The counter: ticked and offered records, counted in members for grouped categories.
    std::size_t TickedCount() const { return tickedCount_; }
    std::size_t ShownCount() const { return shownCount_; }
    // The ticked records that are shown, in shown order, for the category's row writer.
    ItemList TickedRecords() const;
    // The members the row writer takes with TickedRecords (null: all of them).
    RecordFilter MemberFilter() const;

    // The text of a record's fields that the search reads (case-folded).
    static QString SearchText(const BaseItem& record, FieldList fields);

    // A search made on another thread: PrepareSearch reads the model (call it while the
    // window thread leaves the model alone), ApplySearch takes the result on the window
    // thread, unless the model changed meanwhile (false then).
    //
    //   auto prepared = model.PrepareSearch(text);          // worker thread
    //   if (model.ApplySearch(std::move(prepared))) ...     // window thread
    struct Prepared {
        QString search;
        std::vector<const BaseItem*> shown;
        std::vector<std::size_t> weights;
        std::array<int, kInitialCount> letterCounts{};
        std::uint64_t generation = 0;
    };
    Prepared PrepareSearch(const QString& text) const;
    bool ApplySearch(Prepared prepared);
    // How much a search reads: records and group members.
    std::size_t SearchWork() const;

private:
    void rebuild();
    Prepared compute(const QString& search) const;
    void apply(Prepared prepared);
    void foldSortNames();
    std::vector<const BaseItem*> detailMembers(const BaseItem& record, const QString& search) const;
    void recount();
    void dropMemberTicks(const BaseItem& group);
    bool passes(const BaseItem& record) const;
    std::size_t weight(const BaseItem& record, const QString& search) const;
    bool memberPasses(const BaseItem& member) const;
    int kindOf(const BaseItem& record) const;
    bool memberMatches(const BaseItem& member, const QString& search) const;

    std::vector<const BaseItem*> records_;
    std::vector<QString> haystacks_;  // per record: its own texts (folded)
    std::unordered_map<const BaseItem*, QString> memberTexts_;  // per member of a group (folded)
    std::vector<signed char> initials_;  // per record, with the letter bar
    std::array<int, kInitialCount> letterCounts_{};
    int letter_ = kNoInitial;
    const char* kindField_ = nullptr;
    int kindValue_ = 0;
    int subKind_ = 0;
    bool kindOnMembers_ = false;
    std::vector<QString> sortNames_;  // per record: its name folded, made by the first name order
    analysis::CategoryOutput output_;
    ShowFilter filter_ = ShowFilter::All;
    SortOrder order_ = SortOrder::Default;
    QString search_;  // folded
    std::vector<const BaseItem*> shown_;
    std::vector<std::size_t> weights_;  // per shown record
    std::unordered_set<const BaseItem*> ticked_;
    std::unordered_set<const BaseItem*> memberTicks_;  // single files of days not ticked whole
    std::size_t tickedCount_ = 0, shownCount_ = 0;
    int page_ = 0;
    std::uint64_t generation_ = 0;  // grows with every change of what is shown
};

}  // namespace quillmar::app
