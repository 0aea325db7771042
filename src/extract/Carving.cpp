/*
 * Runs the carver over a located database and puts its scan in the extractor's terms: progress is
 * mapped into the caller's span of the whole run, the stop request is checked at each progress
 * step, and the carver's warnings become notes. The second overload wraps the first, decoding each
 * row view into one CarvedRow before passing it on.
 */
#include "extract/Carving.h"

namespace quillmar::extract {

int carveRows(const BackupDatabase& db, const undark::Carver& carver, const ExtractContext& ctx,
              ProgressSpan span, const undark::ViewSink& onRow, Problems* problems) {
    // Neither a missing database nor a stop already requested starts a scan; both give 0, the
    // success status.
    if (!db.found() || ctx.stopRequested()) return 0;
    int lastShown = -1;
    undark::CarveReport report;
    const int status = undark::carveDatabase(carver, db.path, db.walPath, onRow, report,
                             [&](std::uint64_t done, std::uint64_t total) {
                                 if (span.from >= 0 && total > 0) {
                                     const float percent =
                                         span.from + (span.to - span.from) * static_cast<float>(done) /
                                                         static_cast<float>(total);
                                     // Reports only when the whole percent changes. With span {40,
                                     // 90} and a quarter of the file done, percent is 40 + 50 ×
                                     // 0.25 = 52.5, shown once while it stays 52.
                                     if (static_cast<int>(percent) != lastShown) {
                                         lastShown = static_cast<int>(percent);
                                         ctx.report(percent);
                                     }
                                 }
                                 return !ctx.stopRequested();
                             });
    if (problems)
        for (const std::string& w : report.warnings) problems->push_back(Problem::note(w));
    return status;
}

int carveRows(const BackupDatabase& db, const undark::Carver& carver, const ExtractContext& ctx,
              ProgressSpan span, const std::function<void(const CarvedRow&)>& onRow, Problems* problems) {
    // One CarvedRow is refilled for every row, so onRow must copy anything it keeps past its call.
    CarvedRow row;
    return carveRows(
        db, carver, ctx, span,
        undark::ViewSink([&](undark::RowView view) {
            undark::decodeRow(view, row);
            onRow(row);
        }),
        problems);
}

}  // namespace quillmar::extract
