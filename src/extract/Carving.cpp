#include "extract/Carving.h"

namespace quillmar::extract {

int carveRows(const BackupDatabase& db, const undark::Carver& carver, const ExtractContext& ctx,
              ProgressSpan span, const undark::ViewSink& onRow) {
    if (!db.found() || ctx.stopRequested()) return 0;
    int lastShown = -1;
    return undark::carveFile(carver, db.path, onRow, nullptr,
                             [&](std::uint64_t done, std::uint64_t total) {
                                 if (span.from >= 0 && total > 0) {
                                     const float percent =
                                         span.from + (span.to - span.from) * static_cast<float>(done) /
                                                         static_cast<float>(total);
                                     if (static_cast<int>(percent) != lastShown) {
                                         lastShown = static_cast<int>(percent);
                                         ctx.report(percent);
                                     }
                                 }
                                 return !ctx.stopRequested();
                             });
}

int carveRows(const BackupDatabase& db, const undark::Carver& carver, const ExtractContext& ctx,
              ProgressSpan span, const std::function<void(const CarvedRow&)>& onRow) {
    CarvedRow row;
    return carveRows(db, carver, ctx, span, undark::ViewSink([&](undark::RowView view) {
                         undark::decodeRow(view, row);
                         onRow(row);
                     }));
}

}  // namespace quillmar::extract
