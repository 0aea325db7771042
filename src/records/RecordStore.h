#pragma once
// The one owner of an extractor's records. Every record an extractor makes is created in
// (or handed to) its store; groups, result lists and look-up maps only point at them, so
// nothing else ever deletes a record and no list needs a double-delete guard.
//
//   RecordStore store;
//   auto* conversation = store.make<DBITEM_MsgFriend>();
//   auto* m = store.adopt(std::move(carvedMessage));   // a record made before it was kept
//   addMember(*conversation, m);                        // lists are views
#include <memory>
#include <utility>
#include <vector>

#include "records/BaseItem.h"

class RecordStore {
public:
    RecordStore() = default;
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;
    RecordStore(RecordStore&&) = default;
    RecordStore& operator=(RecordStore&&) = default;

    template <class T, class... Args>
    T* make(Args&&... args) {
        auto record = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = record.get();
        items_.push_back(std::move(record));
        return raw;
    }
    template <class T>
    T* adopt(std::unique_ptr<T> record) {
        T* raw = record.get();
        if (raw) items_.push_back(std::move(record));
        return raw;
    }
    // Destroys every record (the lists pointing at them must be emptied with it).
    void clear() { items_.clear(); }
    std::size_t size() const { return items_.size(); }
    void reserve(std::size_t n) { items_.reserve(n); }

private:
    std::vector<std::unique_ptr<BaseItem>> items_;
};
