/*
 * Runs the carver over a file and passes rows to a callback, either as raw views or decoded into
 * one reused row. The view overload builds the carver, turns byte progress into a percentage
 * between the given bounds, and checks for a stop request on each progress callback.
 */
#include "apple/Carving.h"

#include "apple/Progress.h"
#include "db/StopToken.h"

namespace quillmar::apple {

int carveRows(const std::string& path, int code, int expectedCells,
              const std::function<void(const CarvedRow&)>& onRow, float progressFrom,
              float progressTo) {
    // One row object is refilled for every row, so onRow must copy anything it keeps.
    CarvedRow row;
    return carveRows(
        path, code, expectedCells,
        undark::ViewSink([&](undark::RowView view) {
            undark::decodeRow(view, row);
            onRow(row);
        }),
        progressFrom, progressTo);
}

int carveRows(const std::string& path, int code, int expectedCells, const undark::ViewSink& onRow,
              float progressFrom, float progressTo) {
    // An empty path, or a stop already requested, returns 0 without scanning.
    if (path.empty() || stopRequested()) return 0;
    const undark::Carver carver(code, expectedCells);
    int lastShown = -1;
    return undark::carveFile(
        carver, path, onRow, nullptr,
        [&](std::uint64_t done, std::uint64_t total) {
            if (progressFrom >= 0 && total > 0) {
                // For example, from 40 to 90 with half the file done gives 65.
                const float percent = progressFrom + (progressTo - progressFrom) *
                                                         static_cast<float>(done) /
                                                         static_cast<float>(total);
                // A report goes out only when the whole-number percent changes.
                if (static_cast<int>(percent) != lastShown) {
                    lastShown = static_cast<int>(percent);
                    reportProgress(percent);
                }
            }
            // Returning false ends the scan.
            return !stopRequested();
        });
}

}  // namespace quillmar::apple
