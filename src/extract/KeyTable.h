#pragma once
// The duplicate-key table of an extractor: the hashes of the keys of the records already
// kept, with the records that produced them, so that a carved copy of a live row (or of
// another carved row) is recognised and dropped.
//
// An open-addressing table of 64-bit hashes (a million messages make a node-based map slow
// and large). A hash match is confirmed by the caller's comparison of the key's parts, so
// two different keys never count as one.
//
//   KeyTable<DBITEM_Message> keys;
//   keys.insert(key.hash(), message);
//   if (keys.contains(key.hash(), [&](const DBITEM_Message& m) { return Key(m) == key; })) ...
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillmar::extract {

template <class Record>
class KeyTable {
public:
    void clear() {
        hashes_.clear();
        records_.clear();
        used_ = 0;
    }
    // `hash` must not be 0 (it marks an empty slot): use nonZeroHash.
    void insert(std::uint64_t hash, Record* record) {
        // Grow to keep the table at most 70 % full; every entry is placed again.
        if ((used_ + 1) * 10 > hashes_.size() * 7) grow();
        const std::size_t mask = hashes_.size() - 1;
        std::size_t i = hash & mask;
        while (hashes_[i]) i = (i + 1) & mask;
        hashes_[i] = hash;
        records_[i] = record;
        ++used_;
    }
    template <class Match>
    bool contains(std::uint64_t hash, const Match& match) const {
        if (hashes_.empty()) return false;
        const std::size_t mask = hashes_.size() - 1;
        for (std::size_t i = hash & mask; hashes_[i]; i = (i + 1) & mask)
            if (hashes_[i] == hash && match(*records_[i])) return true;
        return false;
    }
    std::size_t size() const { return used_; }

private:
    static constexpr std::size_t kFirstSlots = 1024;  // a power of two

    void grow() {
        std::vector<std::uint64_t> oldHashes(std::max<std::size_t>(hashes_.size() * 2, kFirstSlots), 0);
        std::vector<Record*> oldRecords(oldHashes.size(), nullptr);
        oldHashes.swap(hashes_);
        oldRecords.swap(records_);
        used_ = 0;
        for (std::size_t i = 0; i < oldHashes.size(); ++i)
            if (oldHashes[i]) insert(oldHashes[i], oldRecords[i]);
    }

    std::vector<std::uint64_t> hashes_;
    std::vector<Record*> records_;
    std::size_t used_ = 0;
};

// FNV-1a over 64-bit values with a final mix, never 0 (the table's empty mark).
class KeyHash {
public:
    void mix(std::uint64_t v) {
        h_ ^= v;
        h_ *= 1099511628211ull;
    }
    std::uint64_t value() const {
        const std::uint64_t h = h_ ^ (h_ >> 29);
        return h ? h : 1;
    }

private:
    std::uint64_t h_ = 1469598103934665603ull;
};

}  // namespace quillmar::extract
