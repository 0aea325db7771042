// The results page's state without its windows: show filter, search over every text
// field, order, pages, ticks and the counter, for a grouped category (messages) and a
// flat one (contacts), read through the category table.
#include "app/ResultsModel.h"

#include "analysis/CategoryTable.h"
#include "records/ContactRecords.h"
#include "records/MediaRecords.h"
#include "records/MessageRecords.h"
#include "records/SafariRecords.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>

using namespace quillmar::app;
using quillmar::analysis::categoryRow;

namespace {

// Builds conversations and owns both them and their messages. Each object sits in its own heap
// block behind a unique_ptr, so the raw pointers handed to ResultsModel stay valid while the
// vectors grow.
class Conversations {
public:
    // Each (text, deleted) pair becomes one message at the given time, linked in with addMember.
    // One deleted message marks the whole conversation deleted, and the conversation takes the
    // same time.
    DBITEM_MsgFriend* add(const std::wstring& name, std::initializer_list<std::pair<std::wstring, bool>> texts,
                          double time = 0) {
        auto& c = groups.emplace_back(std::make_unique<DBITEM_MsgFriend>());
        c->displayName = name;
        for (const auto& [text, deleted] : texts) {
            auto& m = messages.emplace_back(std::make_unique<DBITEM_Message>());
            m->text = text;
            m->deleted = deleted ? 1 : 0;
            m->time = time;
            addMember(*c, m.get());
            if (deleted) c->deleted = 1;
        }
        c->time = time;
        return c.get();
    }
    // Returns only the conversations, as the BaseItem pointers Reset takes; their messages are
    // reached through them.
    std::vector<const BaseItem*> all() const {
        std::vector<const BaseItem*> out;
        for (const auto& g : groups) out.push_back(g.get());
        return out;
    }
    std::vector<std::unique_ptr<DBITEM_MsgFriend>> groups;
    std::vector<std::unique_ptr<DBITEM_Message>> messages;
};

std::vector<std::wstring> titles(const std::vector<const BaseItem*>& records) {
    std::vector<std::wstring> out;
    for (const BaseItem* r : records) out.push_back(r->title());
    return out;
}

}  // namespace

TEST(ResultsModel, ConversationsFilterSearchAndCountMessages) {
    Conversations c;
    // Anna holds two kept messages at time 300, Bert one deleted and one kept at 100, and Cleo one
    // deleted at 200. So Bert and Cleo are deleted conversations, and ShownCount adds 2 + 2 + 1 =
    // 5 messages.
    c.add(L"Anna", {{L"see you at noon", false}, {L"Bring the REPORT, please", false}}, 300);
    c.add(L"Bert", {{L"gone message", true}, {L"kept one", false}}, 100);
    c.add(L"Cleo", {{L"only deleted", true}}, 200);
    ResultsModel m;
    m.Reset(c.all(), categoryRow(CategoryId::ShortMessage).output);
    ASSERT_TRUE(m.grouped());
    // Deleted conversations first, each part in the category's order.
    EXPECT_EQ(titles(m.Shown()), (std::vector<std::wstring>{L"Bert", L"Cleo", L"Anna"}));
    EXPECT_EQ(m.ShownCount(), 5u) << "messages, not conversations";

    // OnlyDeleted keeps conversations holding a deleted message and counts just those messages, 1
    // + 1 = 2; Bert's detail lists only his deleted one.
    m.SetShowFilter(ShowFilter::OnlyDeleted);
    EXPECT_EQ(titles(m.Shown()), (std::vector<std::wstring>{L"Bert", L"Cleo"}));
    EXPECT_EQ(m.ShownCount(), 2u);
    EXPECT_EQ(m.DetailMembers(*c.groups[1]).size(), 1u);
    // OnlyKept drops Cleo, whose single message is deleted, and counts Bert's kept message plus
    // Anna's two, giving 3.
    m.SetShowFilter(ShowFilter::OnlyKept);
    EXPECT_EQ(titles(m.Shown()), (std::vector<std::wstring>{L"Bert", L"Anna"}));
    EXPECT_EQ(m.ShownCount(), 3u);
    m.SetShowFilter(ShowFilter::All);

    // Case-insensitive, over the members' texts; the detail shows the hits.
    m.SetSearch(QStringLiteral("report, PLEASE"));
    EXPECT_EQ(titles(m.Shown()), (std::vector<std::wstring>{L"Anna"}));
    EXPECT_EQ(m.ShownCount(), 1u);
    ASSERT_EQ(m.DetailMembers(*c.groups[0]).size(), 1u);
    EXPECT_EQ(m.DetailMembers(*c.groups[0])[0]->body(), L"Bring the REPORT, please");
    // A hit on the conversation's own name shows all its messages.
    m.SetSearch(QStringLiteral("bert"));
    EXPECT_EQ(titles(m.Shown()), (std::vector<std::wstring>{L"Bert"}));
    EXPECT_EQ(m.ShownCount(), 2u);
    // No hit leaves an empty list, yet the page count is still 1, not 0.
    m.SetSearch(QStringLiteral("nothing like this"));
    EXPECT_TRUE(m.Shown().empty());
    EXPECT_EQ(m.PageCount(), 1);
    m.SetSearch(QStringLiteral("  "));
    EXPECT_EQ(m.Shown().size(), 3u);

    // Orders keep the deleted ones first.
    m.SetOrder(SortOrder::TimeDesc);
    EXPECT_EQ(titles(m.Shown()), (std::vector<std::wstring>{L"Cleo", L"Bert", L"Anna"}));
    m.SetOrder(SortOrder::NameDesc);
    EXPECT_EQ(titles(m.Shown()), (std::vector<std::wstring>{L"Cleo", L"Bert", L"Anna"}));
    m.SetOrder(SortOrder::CountAsce);
    EXPECT_EQ(titles(m.Shown()), (std::vector<std::wstring>{L"Cleo", L"Bert", L"Anna"}));
    m.SetOrder(SortOrder::CountDesc);
    EXPECT_EQ(titles(m.Shown()), (std::vector<std::wstring>{L"Bert", L"Cleo", L"Anna"}));
}

TEST(ResultsModel, TicksCountShownMessagesAndExportInShownOrder) {
    Conversations c;
    // The messages are stored as a1, a2, b1, b2, so messages[2] is Bert's deleted b1 and
    // messages[3] his kept b2.
    c.add(L"Anna", {{L"a1", false}, {L"a2", false}});
    c.add(L"Bert", {{L"b1", true}, {L"b2", false}});
    ResultsModel m;
    m.Reset(c.all(), categoryRow(CategoryId::ShortMessage).output);
    EXPECT_EQ(m.TickedCount(), 0u);
    EXPECT_TRUE(m.TickedRecords().empty());
    // Ticking a conversation counts its messages: Anna gives 2, and ticking everything shown
    // brings the count to 4.
    m.SetTicked(c.groups[0].get(), true);
    EXPECT_EQ(m.TickedCount(), 2u);
    EXPECT_FALSE(m.AllShownTicked());
    m.TickAllShown(true);
    EXPECT_TRUE(m.AllShownTicked());
    EXPECT_EQ(m.TickedCount(), 4u);
    // Ticked records come in shown order, so the deleted Bert precedes Anna.
    EXPECT_EQ(m.TickedRecords(), (ItemList{c.groups[1].get(), c.groups[0].get()}));
    EXPECT_EQ(m.MemberFilter(), nullptr);

    // Only the deleted ones: the counter and the writer's member filter follow.
    m.SetShowFilter(ShowFilter::OnlyDeleted);
    EXPECT_EQ(m.TickedCount(), 1u);
    EXPECT_EQ(m.TickedRecords(), (ItemList{c.groups[1].get()}));
    ASSERT_NE(m.MemberFilter(), nullptr);
    EXPECT_TRUE(m.MemberFilter()(*c.messages[2]));
    EXPECT_FALSE(m.MemberFilter()(*c.messages[3]));
    // Unticking all shown touches only Bert, so back under All, Anna's 2 ticked messages remain.
    m.TickAllShown(false);
    EXPECT_EQ(m.TickedCount(), 0u);
    m.SetShowFilter(ShowFilter::All);
    EXPECT_EQ(m.TickedCount(), 2u) << "Anna stays ticked";

    // New records start with nothing ticked.
    m.Reset(c.all(), categoryRow(CategoryId::ShortMessage).output);
    EXPECT_EQ(m.TickedCount(), 0u);
}

TEST(ResultsModel, ContactsSearchEveryTextFieldAndPage) {
    std::vector<std::unique_ptr<DBITEM_AdrBFriend>> store;
    std::vector<const BaseItem*> records;
    // There are 130 contacts. Those where i % 50 == 7 are deleted, that is 7, 57 and 107, and each
    // contact has one phone ending in 1000 + i.
    for (int i = 0; i < 130; ++i) {
        auto& p = store.emplace_back(std::make_unique<DBITEM_AdrBFriend>());
        p->DisplayName = L"Person " + std::to_wstring(i);
        p->Phones = {L"+86 138 " + std::to_wstring(1000 + i)};
        p->deleted = i % 50 == 7 ? 1 : 0;
        records.push_back(p.get());
    }
    store[42]->Email = L"Zhang.Wei@Example.cn";
    ResultsModel m;
    m.Reset(records, categoryRow(CategoryId::AddrBook).output);
    EXPECT_FALSE(m.grouped());
    EXPECT_EQ(m.ShownCount(), 130u);
    // Three pages, with a full first page and 10 records on the last, fix kPageSize at 60: 60 + 60
    // + 10 = 130.
    EXPECT_EQ(m.PageCount(), 3);
    EXPECT_EQ(m.PageRecords().size(), size_t(ResultsModel::kPageSize));
    EXPECT_EQ(m.PageRecords()[0]->title(), L"Person 7");  // deleted first
    m.SetPage(2);
    EXPECT_EQ(m.PageRecords().size(), 10u);
    // A page past the end is clamped to the last one, 2. Person 7 leads page 0 because deleted
    // contacts come first.
    m.SetPage(9);
    EXPECT_EQ(m.Page(), 2);
    EXPECT_EQ(m.PageOf(store[7].get()), 0);

    m.SetSearch(QStringLiteral("zhang.wei@example"));  // a field beyond the title
    EXPECT_EQ(titles(m.Shown()), (std::vector<std::wstring>{L"Person 42"}));
    EXPECT_EQ(m.Page(), 0);
    // Only Person 100's phone, "+86 138 1100", holds this text; the other numbers run from 1000 to
    // 1129.
    m.SetSearch(QStringLiteral("138 1100"));  // a phone in a list field
    EXPECT_EQ(titles(m.Shown()), (std::vector<std::wstring>{L"Person 100"}));
    m.SetSearch({});
    // With the search cleared, OnlyDeleted leaves the three deleted contacts, and NameDesc is
    // expected to keep that same order.
    m.SetShowFilter(ShowFilter::OnlyDeleted);
    EXPECT_EQ(titles(m.Shown()), (std::vector<std::wstring>{L"Person 7", L"Person 57", L"Person 107"}));
    m.SetOrder(SortOrder::NameDesc);
    EXPECT_EQ(titles(m.Shown()), (std::vector<std::wstring>{L"Person 7", L"Person 57", L"Person 107"}));
}

// InitialLetter gives an index from 0 for a to 25 for z, or kNoInitial. Characters with more than
// one reading are pinned to the letter each case names.
TEST(Initials, MandarinReadingsAndLatinLetters) {
    const std::pair<const wchar_t*, char> cases[] = {
        {L"一", 'y'}, {L"中", 'z'}, {L"长", 'z'}, {L"重", 'z'}, {L"曾", 'c'}, {L"覃", 't'}, {L"仇", 'c'},
        {L"查", 'c'}, {L"单", 'd'}, {L"哦", 'e'}, {L"王芳", 'w'}, {L"Emily", 'e'}, {L"zoe", 'z'},
    };
    for (const auto& [name, letter] : cases) EXPECT_EQ(InitialLetter(name), letter - 'a') << letter;
    // There is no initial for an empty string, a string starting with '+', an emoji, U+9FA6 just
    // past the range walked below, or a Latin letter with a diacritic.
    for (const wchar_t* none : {L"", L"+86 138", L"😀", L"\u9FA6", L"ä"}) EXPECT_EQ(InitialLetter(none), kNoInitial);
    // Every ideograph of the range has an initial, and never i, u or v.
    int without = 0;
    // 0x4E00 to 0x9FA5 inclusive is 20902 characters, and fewer than 20 may lack an initial. None
    // may give i, u or v, since no pinyin syllable is written starting with them. The loop stops
    // at 0x9FA6, which fits even a 16-bit wchar_t.
    for (wchar_t c = 0x4E00; c <= 0x9FA5; ++c) {
        const int n = InitialLetter(std::wstring_view(&c, 1));
        if (n == kNoInitial) ++without;
        else EXPECT_TRUE(n != 'i' - 'a' && n != 'u' - 'a' && n != 'v' - 'a') << int(c);
    }
    EXPECT_LT(without, 20);
}

TEST(ResultsModel, TheLetterBarCountsAndFiltersContacts) {
    std::vector<std::unique_ptr<DBITEM_AdrBFriend>> store;
    std::vector<const BaseItem*> records;
    // The initials here are w, z, w, c, none and w. So the bar counts w 3, z 1 and c 1, and "+1
    // 555" counts under no letter.
    for (const wchar_t* name : {L"王芳", L"张伟", L"Wendy", L"陈静", L"+1 555", L"吴"}) {
        auto& p = store.emplace_back(std::make_unique<DBITEM_AdrBFriend>());
        p->DisplayName = name;
        records.push_back(p.get());
    }
    ResultsModel m;
    m.Reset(records, categoryRow(CategoryId::AddrBook).output);
    EXPECT_EQ(m.LetterCounts()['w' - 'a'], 3);
    EXPECT_EQ(m.LetterCounts()['z' - 'a'], 1);
    EXPECT_EQ(m.LetterCounts()['c' - 'a'], 1);
    // Choosing w shows the three w names in input order. The counts are still computed without the
    // chosen letter, but a search narrows them, so "wendy" takes z to 0.
    m.SetLetter('w' - 'a');
    EXPECT_EQ(titles(m.Shown()), (std::vector<std::wstring>{L"王芳", L"Wendy", L"吴"}));
    EXPECT_EQ(m.LetterCounts()['z' - 'a'], 1) << "the counts ignore the letter itself";
    m.SetSearch(QStringLiteral("wendy"));
    EXPECT_EQ(titles(m.Shown()), (std::vector<std::wstring>{L"Wendy"}));
    EXPECT_EQ(m.LetterCounts()['z' - 'a'], 0);
    m.SetSearch({});
    // kNoInitial clears the letter and brings back all six, including the one without an initial.
    m.SetLetter(kNoInitial);
    EXPECT_EQ(m.Shown().size(), 6u);

    // Messages have no letter bar.
    m.Reset({}, categoryRow(CategoryId::ShortMessage).output);
    m.SetLetter('w' - 'a');
    EXPECT_EQ(m.letter(), kNoInitial);
}

// PrepareSearch computes a search without touching the model, and ApplySearch takes it only if
// nothing changed in between. The stored text is expected to be the lowercased query.
TEST(ResultsModel, ASearchPreparedElsewhereIsTakenOnlyWhileTheModelIsUnchanged) {
    Conversations c;
    c.add(L"Anna", {{L"see you at noon", false}, {L"the report", false}}, 300);
    c.add(L"Bert", {{L"gone report", true}, {L"kept one", false}}, 100);
    ResultsModel m;
    m.Reset(c.all(), categoryRow(CategoryId::ShortMessage).output);

    // Prepared and taken: the same state as a search made in place.
    ResultsModel::Prepared found = m.PrepareSearch(QStringLiteral("REPORT"));
    EXPECT_TRUE(m.Shown().size() == 2 && m.searchText().isEmpty()) << "preparing changes nothing";
    ASSERT_TRUE(m.ApplySearch(std::move(found)));
    EXPECT_EQ(m.searchText(), QStringLiteral("report"));
    // Anna's "the report" and Bert's "gone report" each count once, matching SetSearch on a fresh
    // model holding the same records.
    EXPECT_EQ(m.ShownCount(), 2u) << "one hit in each conversation";
    ResultsModel direct;
    direct.Reset(c.all(), categoryRow(CategoryId::ShortMessage).output);
    direct.SetSearch(QStringLiteral("REPORT"));
    EXPECT_EQ(titles(m.Shown()), titles(direct.Shown()));

    // A filter changed while the search ran: its result is stale and dropped.
    ResultsModel::Prepared stale = m.PrepareSearch(QStringLiteral("noon"));
    m.SetShowFilter(ShowFilter::OnlyDeleted);
    EXPECT_FALSE(m.ApplySearch(std::move(stale)));
    EXPECT_EQ(m.searchText(), QStringLiteral("report"));
    EXPECT_EQ(titles(m.Shown()), std::vector<std::wstring>{L"Bert"});
}

TEST(ResultsModel, KindOptionsChooseRecordsOrTheMembersOfDays) {
    // Flat: bookmarks among the visits; the show filter keeps applying on top.
    std::vector<std::unique_ptr<DBITEM_Safari>> pages;
    std::vector<const BaseItem*> visits;
    // news is a plain visit, maps a kept bookmark and mail a deleted bookmark. The bookmark filter
    // gives mail then maps, deleted first, and OnlyKept leaves maps.
    for (const auto& [title, bookmark, deleted] : {std::tuple{L"news", 0, 0}, {L"maps", 1, 0}, {L"mail", 1, 1}}) {
        auto& p = pages.emplace_back(std::make_unique<DBITEM_Safari>());
        p->Title = title;
        p->IsBookmark = bookmark;
        p->deleted = deleted;
        visits.push_back(p.get());
    }
    ResultsModel flat;
    flat.Reset(visits, categoryRow(CategoryId::Safari).output);
    flat.SetKindFilter("IsBookmark", 1);
    EXPECT_EQ(titles(flat.Shown()), (std::vector<std::wstring>{L"mail", L"maps"}));
    flat.SetShowFilter(ShowFilter::OnlyKept);
    EXPECT_EQ(titles(flat.Shown()), std::vector<std::wstring>{L"maps"});
    // An unknown field clears the kind filter, so under the OnlyKept still in force, news and maps
    // both show.
    flat.SetKindFilter("NoSuchField", 1);  // a kind the category lacks shows every kind
    EXPECT_EQ(flat.kindField(), nullptr);
    EXPECT_EQ(flat.Shown().size(), 2u);

    // Grouped: a day shows when it holds a file of the kind, and counts only those; the
    // export takes the same members.
    std::vector<std::unique_ptr<DBITEM_Attachment>> files;
    std::vector<std::unique_ptr<DBITEM_AttachmentFriend>> days;
    // Each call adds a day group whose files get the listed kinds, and names built from the day
    // plus a running file number.
    const auto day = [&](const wchar_t* name, std::initializer_list<int> kinds) {
        auto& d = days.emplace_back(std::make_unique<DBITEM_AttachmentFriend>());
        d->GroupName = name;
        for (int kind : kinds) {
            auto& f = files.emplace_back(std::make_unique<DBITEM_Attachment>());
            f->fileKind = kind;
            f->fileName = name + std::to_wstring(files.size()) + L".bin";
            d->members.push_back(f.get());
        }
        return static_cast<const BaseItem*>(d.get());
    };
    // The mixed day holds a picture, a voice file and a picture, and the second day one voice
    // file: 4 files in all. Only the mixed day has pictures, 2 of them.
    const BaseItem* mixed = day(L"2024-03-01", {kAttachmentPicture, kAttachmentVoice, kAttachmentPicture});
    day(L"2024-03-02", {kAttachmentVoice});
    ResultsModel grouped;
    grouped.Reset({mixed, days.back().get()}, categoryRow(CategoryId::MessageAnnex).output);
    EXPECT_EQ(grouped.ShownCount(), 4u);
    grouped.SetKindFilter("fileKind", kAttachmentPicture);
    EXPECT_EQ(titles(grouped.Shown()), std::vector<std::wstring>{L"2024-03-01"});
    EXPECT_EQ(grouped.ShownCount(), 2u);
    EXPECT_EQ(grouped.DetailMembers(*mixed).size(), 2u);
    grouped.SetKindFilter(nullptr, 0);
    EXPECT_EQ(grouped.ShownCount(), 4u);

    // WeChat's files: the sub-kind chooser on top of the kind filter.
    std::vector<const BaseItem*> wxDays{mixed, days.back().get()};
    // files[0] is the mixed day's first picture, and a second model reads the same day objects
    // under another category. Sub-kind 5 leaves that one file, adding the voice kind leaves none,
    // and sub-kind 0 lifts the sub-kind filter, leaving the two voice files, one per day.
    files[0]->subKind = 5;  // the first picture of the mixed day
    ResultsModel wx;
    wx.Reset(wxDays, categoryRow(CategoryId::WxAnnex).output);
    wx.SetSubKindFilter(5);
    EXPECT_EQ(titles(wx.Shown()), std::vector<std::wstring>{L"2024-03-01"});
    EXPECT_EQ(wx.ShownCount(), 1u);
    wx.SetKindFilter("fileKind", kAttachmentVoice);
    EXPECT_EQ(wx.ShownCount(), 0u) << "the picture of sub-kind 5 is no voice note";
    wx.SetSubKindFilter(0);
    EXPECT_EQ(wx.ShownCount(), 2u);
}

TEST(ResultsModel, SingleFilesOfADayTickTheDayOnceAllAreTicked) {
    std::vector<std::unique_ptr<DBITEM_Attachment>> files;
    DBITEM_AttachmentFriend day, other;
    day.GroupName = L"2024-03-01";
    other.GroupName = L"2024-03-02";
    for (DBITEM_AttachmentFriend* d : {&day, &day, &day, &other}) {
        auto& f = files.emplace_back(std::make_unique<DBITEM_Attachment>());
        f->fileKind = kAttachmentPicture;
        f->fileName = L"f" + std::to_wstring(files.size());
        d->members.push_back(f.get());
    }
    ResultsModel m;
    m.Reset({&day, &other}, categoryRow(CategoryId::MessageAnnex).output);
    // One ticked file counts 1 and lists the day among ticked groups and parts without ticking the
    // day itself. Ticking the remaining two files does tick the day.
    m.SetMemberTicked(&day, files[0].get(), true);
    EXPECT_EQ(m.TickedCount(), 1u);
    EXPECT_FALSE(m.IsTicked(&day));
    EXPECT_EQ(m.TickedGroupsAndParts(), ItemList{&day});
    EXPECT_EQ(m.TickedMembers(day), std::vector<const BaseItem*>{files[0].get()});
    m.SetMemberTicked(&day, files[1].get(), true);
    m.SetMemberTicked(&day, files[2].get(), true);
    EXPECT_TRUE(m.IsTicked(&day)) << "every file ticked: the day is";
    EXPECT_EQ(m.TickedCount(), 3u);
    // Unticking one file of a ticked day keeps the others.
    m.SetMemberTicked(&day, files[1].get(), false);
    EXPECT_FALSE(m.IsTicked(&day));
    EXPECT_EQ(m.TickedMembers(day), (std::vector<const BaseItem*>{files[0].get(), files[2].get()}));
    EXPECT_TRUE(m.IsMemberTicked(day, files[2].get()));
    EXPECT_FALSE(m.IsMemberTicked(day, files[1].get()));
    // The day's own tick sets all its files; unticking all clears every file tick.
    m.SetTicked(&day, true);
    EXPECT_EQ(m.TickedMembers(day).size(), 3u);
    m.SetMemberTicked(&other, files[3].get(), true);
    EXPECT_TRUE(m.IsTicked(&other)) << "a day of one file";
    m.TickAllShown(false);
    EXPECT_EQ(m.TickedCount(), 0u);
    EXPECT_TRUE(m.TickedGroupsAndParts().empty());
}
