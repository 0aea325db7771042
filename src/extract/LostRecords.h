#pragma once
// What the phone still says about deleted rows whose bytes did not survive: a table with
// an AUTOINCREMENT key never reuses a key, and sqlite_sequence keeps the highest one
// given, so every key between 1 and it that no live row has belonged to a deleted row.
// Keys restored by the carver or still listed elsewhere are subtracted by the caller;
// the rest is counted, never made into records. Each run of missing keys is a gap, dated
// by the live rows on either side where they exist.
//
//   LostRecords lost = countLost(liveKeysWithTimes, highestKey, restoredCount);
//   if (lost.count) show(lost.count, lost.gaps.front().after, lost.gaps.back().before);
#include <cstdint>
#include <utility>
#include <vector>

namespace quillmar::extract {

struct LostRecords {
    struct Gap {
        std::int64_t firstKey = 0, lastKey = 0;  // the missing keys, inclusive
        double after = 0;   // time of the live row just before the gap (0: none)
        double before = 0;  // time of the live row just after it (0: none)
        std::int64_t size() const { return lastKey - firstKey + 1; }
    };
    std::int64_t count = 0;  // deleted rows whose content is gone
    std::vector<Gap> gaps;
    // The earliest and latest time the gaps' neighbours give (0 where none does).
    double earliest() const;
    double latest() const;
};

// Gaps are listed at most this many (the count covers them all).
inline constexpr std::size_t kMaxListedGaps = 1000;

// `live`: the keys of the live rows with their times, any order. `highestKey`: the
// table's sqlite_sequence value (0 when unknown: nothing is counted). `restored`: rows
// given back by other means (carved, recently deleted) that fill missing keys.
LostRecords countLost(std::vector<std::pair<std::int64_t, double>> live, std::int64_t highestKey,
                      std::int64_t restored);

}  // namespace quillmar::extract
