#include "apple/Carving.h"

#include "db/StopToken.h"

namespace quillmar::apple {

int carveRows(const std::string& path, int code, int expectedCells,
              const std::function<void(const CarvedRow&)>& onRow) {
    if (path.empty() || stopRequested()) return 0;
    return undark::carveFile(
        path, code, expectedCells, [&onRow](CarvedRow& row) { onRow(row); }, nullptr,
        [](std::uint64_t, std::uint64_t) { return !stopRequested(); });
}

}  // namespace quillmar::apple
