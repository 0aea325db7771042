/*
 * Counts the keys from 1 to the table's highest AUTOINCREMENT key that no live row holds, and
 * lists each missing run as a gap dated by the times of its live neighbours. countLost sorts the
 * live pairs, then walks them tracking the next expected key and the last live row's time;
 * earliest and latest read those neighbour times back from the listed gaps.
 */
#include "extract/LostRecords.h"

#include <algorithm>

namespace quillmar::extract {

double LostRecords::earliest() const {
    double t = 0;
    for (const Gap& g : gaps)
        if (g.after > 0 && (t == 0 || g.after < t)) t = g.after;
    return t;
}

double LostRecords::latest() const {
    double t = 0;
    for (const Gap& g : gaps) t = std::max(t, g.before);
    return t;
}

LostRecords countLost(std::vector<std::pair<std::int64_t, double>> live, std::int64_t highestKey,
                      std::int64_t restored) {
    LostRecords out;
    if (highestKey <= 0) return out;
    // Pairs sort by key, then time, so repeated keys sit together and the first, earliest one sets
    // previousTime.
    std::sort(live.begin(), live.end());
    std::int64_t missing = 0;
    std::int64_t expected = 1;  // the next key a gap-free table would hold
    double previousTime = 0;
    auto gap = [&](std::int64_t first, std::int64_t last, double before) {
        missing += last - first + 1;
        if (out.gaps.size() < kMaxListedGaps) out.gaps.push_back({first, last, previousTime, before});
    };
    for (const auto& [key, time] : live) {
        if (key < expected) continue;  // a repeated key, or one below 1
        if (key > highestKey) break;
        // Live keys 1, 2, 5 with highestKey 7: at key 5 expected is 3, so gap 3–4 is dated by the
        // times of keys 2 and 5; the trailing gap 6–7 gets before 0.
        if (key > expected) gap(expected, key - 1, time);
        expected = key + 1;
        previousTime = time;
    }
    if (expected <= highestKey) gap(expected, highestKey, 0);
    // Negative `restored` counts as 0; missing 4 with restored 1 gives 3, and restored 6 gives 0.
    out.count = std::max<std::int64_t>(0, missing - std::max<std::int64_t>(0, restored));
    if (out.count == 0) out.gaps.clear();
    return out;
}

}  // namespace quillmar::extract
