#pragma once
// The extractors' way into the carver: rows are handed to a callback one at a time as
// the file is scanned, so a large database never has all its carved rows in memory at
// once, and a stop request of the analysis worker ends the scan early.
#include <functional>
#include <string>

#include "undark/carver.h"

namespace quillmar::apple {

// Carves `path` with `code` (expectedCells < 1: the code's default column count) and
// calls `onRow` for every row in file order. With progressFrom >= 0 the scan reports
// its progress (apple/Progress.h) rising from progressFrom to progressTo. Returns the
// carver's status (0 success).
int carveRows(const std::string& path, int code, int expectedCells,
              const std::function<void(const CarvedRow&)>& onRow, float progressFrom = -1,
              float progressTo = -1);
// The same with each row as cells in the file (undark::RowView), for extractors that read
// a few of a row's cells: nothing is decoded that they do not ask for.
int carveRows(const std::string& path, int code, int expectedCells, const undark::ViewSink& onRow,
              float progressFrom = -1, float progressTo = -1);

}  // namespace quillmar::apple
