#pragma once
// The extractors' way into the carver: the rows of a located database are handed to a
// sink one at a time as the file is scanned, so a large database never has all its
// carved rows in memory at once; the context's stop request ends the scan early and its
// progress sink hears how far it got.
//
//   carveRows(sms, undark::Carver(code, cells), ctx, {40, 90},
//             undark::ViewSink([&](undark::RowView row) { ... }));
#include <functional>

#include "extract/BackupDatabase.h"
#include "extract/ExtractContext.h"
#include "undark/carver.h"

namespace quillmar::extract {

// The part of the run's progress a scan covers (percent; from < 0: not reported).
struct ProgressSpan {
    float from = -1;
    float to = -1;
};

// Carves the database with `carver`: its main file, then every page image of its
// write-ahead log; rows as cells in the file. Returns the carver's status (0 success;
// nothing carved when the database was not found). What was damaged but read anyway
// (a log cut short, frames with bad checksums) is added to `problems` as notes.
int carveRows(const BackupDatabase& db, const undark::Carver& carver, const ExtractContext& ctx,
              ProgressSpan span, const undark::ViewSink& onRow, Problems* problems = nullptr);
// The same with each row decoded into one CarvedCell per column.
int carveRows(const BackupDatabase& db, const undark::Carver& carver, const ExtractContext& ctx,
              ProgressSpan span, const std::function<void(const CarvedRow&)>& onRow, Problems* problems = nullptr);

}  // namespace quillmar::extract
