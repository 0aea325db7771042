#pragma once
// Flat record lists (one record per table row, no groups) and the carved rows merged
// into them: the keys of the records kept so far, and the one merge every such category
// makes (carved records that repeat a kept one are dropped, the others join the list
// ahead of the live rows or after them).
//
//   RecordKeys<DBITEM_CallHistory> keys(callHash, sameCall);  // over the key's fields
//   for (auto* call : live) keys.keep(call);
//   mergeCarved(store, calls, carved, keys, CarvedPlace::Front);
#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "extract/KeyTable.h"
#include "records/BaseItem.h"
#include "records/RecordStore.h"

namespace quillmar::extract {

inline void mixText(KeyHash& h, std::wstring_view text) {
    for (wchar_t c : text) h.mix(static_cast<std::uint32_t>(c));
}

// A key is a hash and an equality over the record's own fields (no key text is made:
// lists hold hundreds of thousands of records).
template <class Record>
class RecordKeys {
public:
    using Hash = std::uint64_t (*)(const Record&);
    using Same = bool (*)(const Record&, const Record&);
    RecordKeys(Hash hash, Same same) : hash_(hash), same_(same) {}

    void clear() { table_.clear(); }
    void keep(Record* record) { table_.insert(hash_(*record), record); }
    bool has(const Record& record) const {
        return table_.contains(hash_(record), [&](const Record& kept) { return same_(kept, record); });
    }

private:
    Hash hash_;
    Same same_;
    KeyTable<Record> table_;
};

enum class CarvedPlace {
    Front,  // ahead of the list, in carving order
    Back,   // after the list, in reverse carving order
};

// Walks `carved` from its last record to its first (so of two carved copies the later
// one stays): a record whose key is kept already is destroyed, any other moves into the
// store and the list and its key is kept. `carved` is empty afterwards. Returns the
// number of records added.
template <class Record>
std::size_t mergeCarved(RecordStore& store, ItemList& list, std::vector<std::unique_ptr<Record>>& carved,
                        RecordKeys<Record>& keys, CarvedPlace place) {
    ItemList added;
    for (auto it = carved.rbegin(); it != carved.rend(); ++it) {
        if (!*it || keys.has(**it)) continue;
        Record* kept = store.adopt(std::move(*it));
        keys.keep(kept);
        added.push_back(kept);
    }
    carved.clear();
    if (place == CarvedPlace::Back) {
        list.insert(list.end(), added.begin(), added.end());
    } else {
        std::reverse(added.begin(), added.end());
        list.insert(list.begin(), added.begin(), added.end());
    }
    return added.size();
}

}  // namespace quillmar::extract
