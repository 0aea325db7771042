/*
 * Holds one category's records and works out which of them the results page shows, in what order,
 * and which are ticked. Reset folds every record's text, and each group member's text, once into
 * search strings. Each setter changes one criterion, moves back to the first page and calls
 * rebuild. rebuild runs compute (filter, search, letter, sort, deleted first, weights) and then
 * apply, which stores the result, bumps generation_ and recounts the ticks. PrepareSearch and
 * ApplySearch split compute from apply so a search can run on another thread, and generation_
 * rejects results that are stale.
 */
#include "app/ResultsModel.h"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace quillmar::app {

namespace {

// Only FriendItem records count as groups; for any other record this returns null. The pointer is
// to the record's own member vector.
const std::vector<BaseItem*>* membersOf(const BaseItem& record) {
    const auto* group = dynamic_cast<const FriendItem*>(&record);
    return group ? &group->members : nullptr;
}

// A record is deleted only when `deleted` is exactly 1; any other value counts as kept.
// MemberFilter returns these two predicates.
bool deletedOnly(const BaseItem& r) { return r.deleted == 1; }
bool keptOnly(const BaseItem& r) { return r.deleted != 1; }

// The name a record is ordered by: its title, else its main text.
const std::wstring& nameOf(const BaseItem& r) { return r.title().empty() ? r.body() : r.title(); }

}  // namespace

// Each text ends with a newline, so a search without a newline can only match inside one field.
QString ResultsModel::SearchText(const BaseItem& record, FieldList fields) {
    QString out;
    const auto add = [&out](const QString& text) {
        if (text.isEmpty()) return;
        out += text;
        out += QChar(u'\n');  // a hit never spans two fields
    };
    // With no field list, only the title and the main text are searched.
    if (fields.empty()) {
        add(QString::fromStdWString(record.title()));
        add(QString::fromStdWString(record.body()));
        return out.toCaseFolded();
    }
    // Only text views, UTF-8 views and lists of texts add to the search text; the variant's other
    // alternatives add nothing.
    for (const Field& f : fields) {
        std::visit(
            [&](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::wstring_view>)
                    add(QString::fromWCharArray(v.data(), static_cast<qsizetype>(v.size())));
                else if constexpr (std::is_same_v<T, std::string_view>)
                    add(QString::fromUtf8(v.data(), static_cast<qsizetype>(v.size())));
                else if constexpr (std::is_same_v<T, const std::vector<std::wstring>*>) {
                    // A null list means the record has no such field.
                    if (v)
                        for (const std::wstring& s : *v) add(QString::fromStdWString(s));
                }
            },
            f.get(record));
    }
    // Folded here and in SetSearch the same way, so `contains` is case-insensitive.
    return out.toCaseFolded();
}

// Every criterion goes back to its default, but generation_ is not reset: rebuild's apply bumps
// it, so a search prepared before the Reset fails in ApplySearch.
void ResultsModel::Reset(std::vector<const BaseItem*> records, const analysis::CategoryOutput& output) {
    records_ = std::move(records);
    output_ = output;
    filter_ = ShowFilter::All;
    order_ = SortOrder::Default;
    search_.clear();
    ticked_.clear();
    memberTicks_.clear();
    page_ = 0;
    haystacks_.clear();
    memberTexts_.clear();
    sortNames_.clear();
    initials_.clear();
    letter_ = kNoInitial;
    kindField_ = nullptr;
    kindValue_ = 0;
    subKind_ = 0;
    // initials_ stays empty without the letter bar; compute treats an empty initials_ as "no
    // letter filtering or counting".
    if (output_.letterBar)
        for (const BaseItem* r : records_) initials_.push_back(static_cast<signed char>(InitialLetter(r->title())));
    haystacks_.reserve(records_.size());
    // A group is searched by its group fields, and its members by the record fields.
    const FieldList own = output_.grouped() ? output_.groupFields() : (output_.recordFields ? output_.recordFields() : FieldList{});
    const FieldList memberFields = output_.recordFields ? output_.recordFields() : FieldList{};
    for (const BaseItem* r : records_) {
        haystacks_.push_back(SearchText(*r, own));
        // Member texts are keyed by pointer; emplace keeps the first text when a member appears in
        // two groups.
        if (output_.grouped())
            if (const auto* members = membersOf(*r))
                for (const BaseItem* m : *members) memberTexts_.emplace(m, SearchText(*m, memberFields));
    }
    rebuild();
}

void ResultsModel::SetShowFilter(ShowFilter filter) {
    // An unchanged criterion returns without a rebuild and leaves the page where it is.
    if (filter == filter_) return;
    filter_ = filter;
    page_ = 0;
    rebuild();
}

void ResultsModel::SetSearch(const QString& text) {
    const QString folded = text.trimmed().toCaseFolded();
    if (folded == search_) return;
    search_ = folded;
    page_ = 0;
    rebuild();
}

void ResultsModel::SetLetter(int letter) {
    // Letters outside 0 to kInitialCount-1, or any letter in a category without a letter bar, fall
    // back to kNoInitial (show all).
    if (letter < 0 || letter >= kInitialCount || !output_.letterBar) letter = kNoInitial;
    if (letter == letter_) return;
    letter_ = letter;
    page_ = 0;
    rebuild();
}

void ResultsModel::SetKindFilter(const char* field, int value) {
    const FieldList fields = output_.recordFields ? output_.recordFields() : FieldList{};
    // The field name is kept as the given pointer and compared by pointer below.
    if (field && !findField(fields, field)) field = nullptr;  // a kind this category lacks
    // With a null field the value is ignored, so clearing an already cleared kind does nothing.
    if (field == kindField_ && (!field || value == kindValue_)) return;
    kindField_ = field;
    kindValue_ = value;
    // Grouped categories choose among their members (a day's photos), the others among
    // their records (bookmarks among the visits).
    kindOnMembers_ = output_.grouped();
    page_ = 0;
    rebuild();
}

void ResultsModel::SetSubKindFilter(int subKind) {
    const FieldList fields = output_.recordFields ? output_.recordFields() : FieldList{};
    // Forced to 0 (no sub-kind filter) unless the category is grouped and its record fields have
    // "subKind".
    if (!output_.grouped() || !findField(fields, "subKind")) subKind = 0;  // a category without sub-kinds
    if (subKind == subKind_) return;
    subKind_ = subKind;
    page_ = 0;
    rebuild();
}

void ResultsModel::SetOrder(SortOrder order) {
    if (order == order_) return;
    order_ = order;
    page_ = 0;
    rebuild();
}

// The tests for a single record or member: kind (when it applies to members), sub-kind, then the
// show filter.
bool ResultsModel::memberPasses(const BaseItem& m) const {
    if (kindField_ && kindOnMembers_ && kindOf(m) != kindValue_) return false;
    if (subKind_ && numberField(m, output_.recordFields ? output_.recordFields() : FieldList{}, "subKind") != subKind_)
        return false;
    switch (filter_) {
        case ShowFilter::OnlyDeleted: return m.deleted == 1;
        case ShowFilter::OnlyKept: return m.deleted != 1;
        case ShowFilter::All: break;
    }
    return true;
}

int ResultsModel::kindOf(const BaseItem& r) const {
    return static_cast<int>(numberField(r, output_.recordFields ? output_.recordFields() : FieldList{}, kindField_));
}

// The kind filter applies here only to the records of ungrouped categories. A group with members
// passes when any member passes. For example, a conversation with 3 kept messages and 1 deleted
// one passes under OnlyDeleted. A non-group, or an empty group, is tested on its own.
bool ResultsModel::passes(const BaseItem& r) const {
    if (kindField_ && !kindOnMembers_ && kindOf(r) != kindValue_) return false;
    const auto* members = output_.grouped() ? membersOf(r) : nullptr;
    if (members && !members->empty()) {
        // A group shows when one of its members does (a conversation with kept and
        // deleted messages appears under both filters, with the matching messages).
        if (!std::any_of(members->begin(), members->end(), [this](const BaseItem* m) { return memberPasses(*m); }))
            return false;
    } else if (!memberPasses(r)) {
        return false;
    }
    return true;
}

// Members that Reset did not index (those of ungrouped categories) never match.
bool ResultsModel::memberMatches(const BaseItem& m, const QString& search) const {
    const auto it = memberTexts_.find(&m);
    return it != memberTexts_.end() && it->second.contains(search);
}

std::vector<const BaseItem*> ResultsModel::DetailMembers(const BaseItem& record) const {
    return detailMembers(record, search_);
}

// When the group's own texts hold the search, every member that passes is shown; otherwise only
// the passing members whose own text matches are shown.
std::vector<const BaseItem*> ResultsModel::detailMembers(const BaseItem& record, const QString& search) const {
    std::vector<const BaseItem*> out;
    const auto* members = membersOf(record);
    if (!members) return out;
    const FieldList ownFields = output_.grouped() ? output_.groupFields() : FieldList{};
    const bool searching = !search.isEmpty() && !SearchText(record, ownFields).contains(search);
    for (const BaseItem* m : *members) {
        if (!memberPasses(*m)) continue;
        if (searching && !memberMatches(*m, search)) continue;
        out.push_back(m);
    }
    return out;
}

// How many rows a shown record counts as. Ungrouped records and non-groups count 1. With no
// criterion active, a group counts all its members without scanning them. Otherwise it counts its
// detail members: for example, a day of 12 photos where 3 match "beach" weighs 3.
std::size_t ResultsModel::weight(const BaseItem& r, const QString& search) const {
    if (!output_.grouped()) return 1;
    const auto* members = membersOf(r);
    if (!members) return 1;
    if (search.isEmpty() && filter_ == ShowFilter::All && !kindField_ && !subKind_) return members->size();
    return detailMembers(r, search).size();
}

void ResultsModel::rebuild() {
    // The names are folded only when a name order is chosen, and compute's name comparison reads
    // them.
    if (order_ == SortOrder::NameDesc || order_ == SortOrder::NameAsce) foldSortNames();
    apply(compute(search_));
}

void ResultsModel::foldSortNames() {
    // If the list is already as long as records_, the names are already made; Reset empties the
    // list.
    if (sortNames_.size() == records_.size()) return;
    // Folded once for every later name order.
    sortNames_.clear();
    sortNames_.reserve(records_.size());
    for (const BaseItem* r : records_) sortNames_.push_back(QString::fromStdWString(nameOf(*r)).toCaseFolded());
}

// This is the number of texts a search may scan: one per record and one per indexed member.
std::size_t ResultsModel::SearchWork() const { return records_.size() + memberTexts_.size(); }

ResultsModel::Prepared ResultsModel::PrepareSearch(const QString& text) const {
    // The text is folded the same way as in SetSearch. The method reads the model without changing
    // it and stamps the result with the current generation.
    Prepared p = compute(text.trimmed().toCaseFolded());
    p.generation = generation_;
    return p;
}

bool ResultsModel::ApplySearch(Prepared prepared) {
    // Every apply bumps generation_ (after a setter, a Reset or another ApplySearch), so any of
    // these between prepare and apply makes this result stale. Ticking does not bump it.
    if (prepared.generation != generation_) return false;  // the model changed meanwhile
    search_ = prepared.search;
    page_ = 0;
    apply(std::move(prepared));
    return true;
}

// The page is clamped because fewer records may be shown now. PageCount is at least 1, so the
// upper bound is never negative. For example, page 4 with 100 shown gives 2 pages, so the page
// becomes 1.
void ResultsModel::apply(Prepared prepared) {
    ++generation_;
    shown_ = std::move(prepared.shown);
    weights_ = std::move(prepared.weights);
    letterCounts_ = prepared.letterCounts;
    page_ = std::clamp(page_, 0, PageCount() - 1);
    recount();
}

ResultsModel::Prepared ResultsModel::compute(const QString& search) const {
    Prepared out;
    out.search = search;
    std::vector<std::size_t> order;
    order.reserve(records_.size());
    auto& letterCounts = out.letterCounts;
    letterCounts.fill(0);
    for (std::size_t i = 0; i < records_.size(); ++i) {
        const BaseItem& r = *records_[i];
        if (!passes(r)) continue;
        // A record that fails on its own text still shows when one of its members both passes the
        // filters and matches.
        if (!search.isEmpty() && !haystacks_[i].contains(search)) {
            const auto* members = output_.grouped() ? membersOf(r) : nullptr;
            if (!members || std::none_of(members->begin(), members->end(), [this, &search](const BaseItem* m) {
                    return memberPasses(*m) && memberMatches(*m, search);
                }))
                continue;
        }
        // Letters are counted before the letter filter, so the bar shows a count for every letter
        // under the current filter and search.
        if (!initials_.empty()) {
            const int initial = initials_[i];
            if (initial != kNoInitial) ++letterCounts[initial];
            if (letter_ != kNoInitial && initial != letter_) continue;
        }
        order.push_back(i);
    }
    // The count order uses the total number of members, not the filtered weight.
    const auto count = [](const BaseItem* r) {
        const auto* members = membersOf(*r);
        return members ? members->size() : std::size_t{0};
    };
    // Stable sorts: equal records keep the category's own order.
    switch (order_) {
        case SortOrder::Default: break;
        case SortOrder::CountDesc:
        case SortOrder::CountAsce: {
            const bool desc = order_ == SortOrder::CountDesc;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return desc ? count(records_[a]) > count(records_[b]) : count(records_[a]) < count(records_[b]);
            });
            break;
        }
        case SortOrder::NameDesc:
        case SortOrder::NameAsce: {
            const bool desc = order_ == SortOrder::NameDesc;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                const int c = sortNames_[a].compare(sortNames_[b]);
                return desc ? c > 0 : c < 0;
            });
            break;
        }
        case SortOrder::TimeDesc:
        case SortOrder::TimeAsce: {
            const bool desc = order_ == SortOrder::TimeDesc;
            std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
                return desc ? records_[a]->time > records_[b]->time : records_[a]->time < records_[b]->time;
            });
            break;
        }
    }
    // The partition is stable, so the chosen order holds within the deleted records and within the
    // kept ones.
    std::stable_partition(order.begin(), order.end(), [this](std::size_t i) { return records_[i]->deleted == 1; });
    out.shown.reserve(order.size());
    out.weights.reserve(order.size());
    for (std::size_t i : order) {
        out.shown.push_back(records_[i]);
        out.weights.push_back(weight(*records_[i], search));
    }
    return out;
}

// A ticked record adds its whole weight. Otherwise, when member ticks exist, it adds its ticked
// shown members.
void ResultsModel::recount() {
    shownCount_ = tickedCount_ = 0;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
        shownCount_ += weights_[i];
        if (ticked_.count(shown_[i])) tickedCount_ += weights_[i];
        else if (!memberTicks_.empty()) tickedCount_ += TickedMembers(*shown_[i]).size();
    }
}

// The page changes without a rebuild; the clamp keeps it between 0 and PageCount()-1.
void ResultsModel::SetPage(int page) { page_ = std::clamp(page, 0, PageCount() - 1); }

std::span<const BaseItem* const> ResultsModel::PageRecords() const {
    // For example, page 2 starts at row 120; with 130 shown rows the span holds rows 120 to 129.
    const std::size_t from = static_cast<std::size_t>(page_) * kPageSize;
    if (from >= shown_.size()) return {};
    return std::span<const BaseItem* const>(shown_).subspan(from, std::min<std::size_t>(kPageSize, shown_.size() - from));
}

int ResultsModel::PageOf(const BaseItem* record) const {
    const auto it = std::find(shown_.begin(), shown_.end(), record);
    // A record that is not shown maps to the current page.
    return it == shown_.end() ? page_ : static_cast<int>((it - shown_.begin()) / kPageSize);
}

// The record's member ticks are dropped, so its whole tick (or its absence) alone decides its
// members.
void ResultsModel::SetTicked(const BaseItem* record, bool ticked) {
    if (!record) return;
    if (ticked) ticked_.insert(record);
    else ticked_.erase(record);
    dropMemberTicks(*record);
    recount();
}

void ResultsModel::TickAllShown(bool ticked) {
    for (const BaseItem* r : shown_) {
        if (ticked) ticked_.insert(r);
        else ticked_.erase(r);
        dropMemberTicks(*r);
    }
    recount();
}

// Member ticks exist only for groups of grouped categories.
void ResultsModel::dropMemberTicks(const BaseItem& group) {
    if (memberTicks_.empty()) return;
    if (const auto* members = output_.grouped() ? membersOf(group) : nullptr)
        for (const BaseItem* m : *members) memberTicks_.erase(m);
}

bool ResultsModel::IsMemberTicked(const BaseItem& group, const BaseItem* member) const {
    return ticked_.count(&group) != 0 || memberTicks_.count(member) != 0;
}

// Ticking a member ticks the whole group once every member DetailMembers shows is ticked; with no
// shown members, all_of is true and the group is ticked. Unticking a member of a wholly ticked
// group turns the group tick into ticks of its shown members, then removes this one. For example,
// day {A,B,C} ticked whole; unticking B leaves A and C ticked alone.
void ResultsModel::SetMemberTicked(const BaseItem* group, const BaseItem* member, bool ticked) {
    if (!group || !member || !output_.grouped()) return;
    const std::vector<const BaseItem*> shown = DetailMembers(*group);
    if (ticked) {
        memberTicks_.insert(member);
        const bool all = std::all_of(shown.begin(), shown.end(), [this](const BaseItem* m) { return memberTicks_.count(m) != 0; });
        if (all) {
            ticked_.insert(group);
            dropMemberTicks(*group);
        }
    } else {
        if (ticked_.erase(group) != 0)
            for (const BaseItem* m : shown) memberTicks_.insert(m);
        memberTicks_.erase(member);
    }
    recount();
}

// For a wholly ticked group this is all its detail members; otherwise only the ones ticked alone.
std::vector<const BaseItem*> ResultsModel::TickedMembers(const BaseItem& group) const {
    std::vector<const BaseItem*> out = DetailMembers(group);
    if (!ticked_.count(&group))
        std::erase_if(out, [this](const BaseItem* m) { return memberTicks_.count(m) == 0; });
    return out;
}

ItemList ResultsModel::TickedGroupsAndParts() const {
    ItemList out;
    for (const BaseItem* r : shown_)
        if (ticked_.count(r) || (!memberTicks_.empty() && !TickedMembers(*r).empty()))
            out.push_back(const_cast<BaseItem*>(r));  // the writers take the list type
    return out;
}

// False when nothing is shown; member ticks alone never count as ticked.
bool ResultsModel::AllShownTicked() const {
    return !shown_.empty() &&
           std::all_of(shown_.begin(), shown_.end(), [this](const BaseItem* r) { return ticked_.count(r) != 0; });
}

// Groups with only member ticks are left out; TickedGroupsAndParts includes them.
ItemList ResultsModel::TickedRecords() const {
    ItemList out;
    for (const BaseItem* r : shown_)
        if (ticked_.count(r)) out.push_back(const_cast<BaseItem*>(r));  // the writers take the list type
    return out;
}

// Only the show filter is turned into a predicate; the kind and search filters are not part of it.
RecordFilter ResultsModel::MemberFilter() const {
    switch (filter_) {
        case ShowFilter::OnlyDeleted: return deletedOnly;
        case ShowFilter::OnlyKept: return keptOnly;
        case ShowFilter::All: break;
    }
    return nullptr;
}

}  // namespace quillmar::app
