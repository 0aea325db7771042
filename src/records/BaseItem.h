#pragma once
// Root of every record, the group record, and the helpers that add members to groups.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class BaseItem;
class FriendItem;

// A list of records: a view, never an owner (records belong to an extractor's store).
using ItemList = std::vector<BaseItem*>;
// Records owned by the caller: what a row loop collects for its caller.
using OwnedItems = std::vector<std::unique_ptr<BaseItem>>;

// The text every sent SMS points its `sender` at (set when the message database opens).
extern std::wstring localOwnerMarker;
// Sets localOwnerMarker to its text ("本机号码").
void resetLocalOwnerMarker();

class BaseItem {
public:
    BaseItem() = default;
    virtual ~BaseItem() = default;
    BaseItem(const BaseItem&) = delete;
    BaseItem& operator=(const BaseItem&) = delete;

    void* uiElement = nullptr;           // view element showing the record; never owned
    int32_t deleted = 0;                 // 1: restored from deleted data (on a group: any member is)
    int32_t selected = 0;                // 1: selected for export
    double time = 0.0;                   // event time (see each record kind for its epoch)
    std::wstring* titleText = nullptr;   // one of the record's own members: its name in a list
    std::wstring* bodyText = nullptr;    // one of the record's own members: its main text
    // The author: a group record, or &localOwnerMarker for a message sent from this phone.
    void* sender = nullptr;
    FriendItem* owner = nullptr;         // the group holding the record
    int32_t spare = 0;                   // unused by the base
    int32_t kind = 0;                    // meaning defined by the record kind (WeChat: mediaState)

    const std::wstring& title() const { return titleText ? *titleText : emptyText(); }
    const std::wstring& body() const { return bodyText ? *bodyText : emptyText(); }
    bool sentByLocalOwner() const { return sender == static_cast<void*>(&localOwnerMarker); }
    // The author group, or null when there is none or it is the local owner.
    FriendItem* senderGroup() const {
        return sentByLocalOwner() ? nullptr : static_cast<FriendItem*>(sender);
    }

private:
    static const std::wstring& emptyText();
};

// A group record: conversation, contact with its messages, account, album or date group.
// Its lists own nothing: every record belongs to the store of the extractor that made it.
class FriendItem : public BaseItem {
public:
    FriendItem() = default;
    ~FriendItem() override = default;

    std::wstring name;                   // messenger groups: the name printed as author
    std::string idText1, idText2;        // identity texts defined by the group kind
    int32_t selector = 0;
    int32_t counter = 0;
    int32_t index = -1;
    ItemList members;
    std::array<ItemList, 10> kindLists;  // file records sorted by a number the kind defines; not owned
    std::vector<void*> extraList;
};

namespace records_detail {
template <class G>
concept CountsDeleted = requires(G& g) { g.deletedCount += 1; };
}

// Adds a record to a group: a deleted record goes to the front of `members`, any other to
// the end; the group's time becomes the record's; groups that count them increase
// `deletedCount` for a deleted record; the record's owner becomes the group.
template <class Group>
void addMember(Group& group, BaseItem* record) {
    if (record->deleted == 1)
        group.members.insert(group.members.begin(), record);
    else
        group.members.push_back(record);
    group.time = record->time;
    if constexpr (records_detail::CountsDeleted<Group>) {
        if (record->deleted == 1) group.deletedCount += 1;
    }
    record->owner = &group;
}

// Moves `group` to the front of `groups` (no-op when absent or already first).
template <class GroupPtr>
void moveToFront(std::vector<GroupPtr>& groups, GroupPtr group) {
    auto it = std::find(groups.begin(), groups.end(), group);
    if (it != groups.end() && it != groups.begin()) std::rotate(groups.begin(), it, it + 1);
}

// Puts a newly created group into the extractor's group list: at the front when it is
// created for a deleted record, else at the end.
template <class GroupPtr>
void insertGroup(std::vector<GroupPtr>& groups, GroupPtr group, const BaseItem* firstRecord) {
    if (firstRecord && firstRecord->deleted == 1)
        groups.insert(groups.begin(), group);
    else
        groups.push_back(group);
}

// addMember with group promotion: when the group receives its first deleted member, its
// own `deleted` becomes 1 and it moves to the front of `groups`, so groups with deleted
// content come first, the newest promotion first.
template <class GroupPtr, class Group>
void addMember(std::vector<GroupPtr>& groups, Group* group, BaseItem* record) {
    addMember(*group, record);
    if (record->deleted == 1 && group->deleted == 0) {
        group->deleted = 1;
        moveToFront(groups, static_cast<GroupPtr>(group));
    }
}
