/*
 * Tests how records join conversation groups. addMember keeps deleted records ahead of live ones,
 * counts them, stamps the group with the time of the member added last and links each member back
 * to its owner. A group's first deleted member moves it to the front of its list. Records come
 * from one shared RecordStore and the lists hold only pointers into it. Field defaults, title and
 * body text pointers, contact properties and the sent-by-owner marker are checked too.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "records/RecordStore.h"
#include "records/Records.h"

namespace {

// The records of a test belong to one store, as an extractor's do; the lists are views.
RecordStore store;

// Deleted test records get negative ROWIDs so the member order can be read straight from rowids().
DBITEM_Message* message(int rowid, double time, int deleted) {
    auto* m = store.make<DBITEM_Message>();
    m->ROWID = rowid;
    m->time = time;
    m->deleted = deleted;
    return m;
}

// The conversation list of a test, like an extractor's group list.
struct Conversations {
    std::vector<DBITEM_MsgFriend*> list;
    // insertGroup decides where the new group goes; a deleted first record puts it in front, as
    // the test of created groups shows.
    DBITEM_MsgFriend* make(const BaseItem* first) {
        auto* g = store.make<DBITEM_MsgFriend>();
        insertGroup(list, g, first);
        return g;
    }
};

// The cast holds only because these tests add nothing but DBITEM_Message records.
std::vector<int> rowids(const FriendItem& g) {
    std::vector<int> out;
    for (BaseItem* m : g.members) out.push_back(static_cast<DBITEM_Message*>(m)->ROWID);
    return out;
}

// Trace: live 1 and 2 come first, then deleted -1 and -2. Each deleted record goes ahead of the
// earlier ones, giving -2, -1, 1, 2. The time is 60, from the member added last, not the largest
// time (200).
TEST(AddMember, DeletedGoFirstAndPromoteTheGroup) {
    Conversations c;
    auto* liveOnly = c.make(nullptr);
    auto* mixed = c.make(nullptr);
    addMember(c.list, liveOnly, message(9, 10, 0));

    for (auto* m : {message(1, 100, 0), message(2, 200, 0), message(-1, 50, 1), message(-2, 60, 1)})
        addMember(c.list, mixed, m);

    EXPECT_EQ(rowids(*mixed), (std::vector<int>{-2, -1, 1, 2}));
    EXPECT_EQ(mixed->deleted, 1);
    EXPECT_EQ(mixed->deletedCount, 2);
    EXPECT_DOUBLE_EQ(mixed->time, 60);  // the member added last
    for (BaseItem* m : mixed->members) EXPECT_EQ(m->owner, mixed);
    EXPECT_EQ(c.list, (std::vector<DBITEM_MsgFriend*>{mixed, liveOnly}));
    EXPECT_EQ(liveOnly->deleted, 0);
    EXPECT_EQ(liveOnly->deletedCount, 0);
}

// Trace: the list starts as a, b, d in creation order. d's first deleted record gives d, a, b; b's
// first gives b, d, a. b's second deleted record moves nothing.
TEST(AddMember, NewestPromotionFirstThenLiveGroupsInCreationOrder) {
    Conversations c;
    auto* a = c.make(nullptr);
    auto* b = c.make(nullptr);
    auto* d = c.make(nullptr);
    for (auto* g : {a, b, d}) addMember(c.list, g, message(1, 1, 0));
    addMember(c.list, d, message(-1, 1, 1));
    addMember(c.list, b, message(-1, 1, 1));
    addMember(c.list, b, message(-2, 1, 1));  // already promoted: stays where it is
    EXPECT_EQ(c.list, (std::vector<DBITEM_MsgFriend*>{b, d, a}));

    auto* first = message(-3, 1, 1);
    auto* created = c.make(first);  // a group created for a deleted record starts in front
    addMember(c.list, created, first);
    EXPECT_EQ(c.list.front(), created);
    EXPECT_EQ(created->deletedCount, 1);
}

// The single-group form has no list to reorder, so it sets time and owner but leaves deleted at 0.
// The unique_ptr, not the group, owns the item.
TEST(AddMember, PlainGroupsHaveNoCounterAndOwnNothing) {
    FriendItem group;  // the base group kind: members are not owned
    auto item = std::make_unique<DBITEM_FileList>();
    item->deleted = 1;
    item->time = 42;
    addMember(group, item.get());
    EXPECT_EQ(group.members.size(), 1u);
    EXPECT_DOUBLE_EQ(group.time, 42);
    EXPECT_EQ(item->owner, &group);
    EXPECT_EQ(group.deleted, 0);  // promotion belongs to the list form
}

// titleText and bodyText point at the record's own fields, so the record's title and body are read
// through them. PropertyFor creates a property row on first use and FindProperty never creates
// one. Entries of that row that were not set stay empty.
TEST(RecordFields, DefaultsAndTextPointers) {
    DBITEM_Message m;
    EXPECT_EQ(m.ROWID, -1);
    EXPECT_EQ(m.titleText, &m.uncanonicalized_id);
    EXPECT_EQ(m.bodyText, &m.text);
    EXPECT_EQ(m.owner, nullptr);
    EXPECT_EQ(m.sender, nullptr);

    DBITEM_MsgFriend g;
    EXPECT_EQ(g.index, -1);
    EXPECT_EQ(g.titleText, &g.displayName);
    DBITEM_AdrBFriend p;
    EXPECT_EQ(p.RowId, -1);
    EXPECT_EQ(p.titleText, &p.DisplayName);
    EXPECT_EQ(p.FindProperty(5), nullptr);
    p.PropertyFor(5)[4] = L"street";
    ASSERT_NE(p.FindProperty(5), nullptr);
    EXPECT_EQ((*p.FindProperty(5))[4], L"street");
    EXPECT_TRUE((*p.FindProperty(5))[0].empty());
}

// A sent message is told apart by pointer identity: sender must be the address of the global
// localOwnerMarker, whose text resetLocalOwnerMarker restores. senderGroup then yields null rather
// than the marker.
TEST(RecordFields, SenderMarksSentMessages) {
    resetLocalOwnerMarker();
    EXPECT_EQ(localOwnerMarker, L"\u672C\u673A\u53F7\u7801");
    DBITEM_MsgFriend conversation;
    DBITEM_Message received, sent;
    received.sender = &conversation;
    sent.sender = &localOwnerMarker;
    EXPECT_FALSE(received.sentByLocalOwner());
    EXPECT_EQ(received.senderGroup(), &conversation);
    EXPECT_TRUE(sent.sentByLocalOwner());
    EXPECT_EQ(sent.senderGroup(), nullptr);
}

}  // namespace
