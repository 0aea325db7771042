// Carves arbitrary bytes with every carving code, as a database image and as a
// write-ahead log (with and without a database header beside it); reads their schema
// table; parses them as a CREATE TABLE text. The page-size field is set from the
// first byte so that most inputs reach the page scan instead of stopping at the header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "undark/carver.h"
#include "undark/schema.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (size >= 100 && (data[0] & 0x80)) {
        const unsigned pageSize = 512u << (data[0] % 8);  // 512 .. 65536 (written as 1)
        bytes[16] = static_cast<std::uint8_t>(pageSize == 65536 ? 0 : pageSize >> 8);
        bytes[17] = static_cast<std::uint8_t>(pageSize == 65536 ? 1 : 0);
    }
    // As a log: a valid magic number and page size, so that most inputs reach the frames.
    std::vector<std::uint8_t> wal(data, data + size);
    if (size >= 32 && (data[0] & 0x40)) {
        const std::uint32_t magic = 0x377f0682u | (data[0] & 1u), pageSize = 512u << (data[0] % 8);
        for (int i = 0; i < 4; ++i) {
            wal[i] = static_cast<std::uint8_t>(magic >> (24 - 8 * i));
            wal[8 + i] = static_cast<std::uint8_t>(pageSize >> (24 - 8 * i));
        }
    }
    for (int code = 0; code <= 22; ++code) {
        undark::Carver carver(code, size > 1 && (data[1] & 0x80) ? data[1] & 0x3F : -1);
        if (!carver.ok()) continue;
        // every cell read through the view (where it points) and decoded (what it says)
        std::size_t sum = 0;
        carver.scan(bytes, [&](undark::RowView row) {
            for (const undark::CellView cell : row) {
                sum += cell.bytes().size() + static_cast<std::size_t>(cell.integer());
                sum += cell.decode().text.size();
            }
        });
        carver.scanWal(wal, {}, [&](undark::RowView row) { sum += row.size(); });
        carver.scanWal(wal, bytes, [&](undark::RowView row) { sum += row.size(); });
        (void)sum;
    }
    // The schema table read from the input (as a database, and as its log), and the input
    // read as a CREATE TABLE text, carved with when it parses.
    undark::SchemaRead schema;
    std::string error;
    undark::readSchema(bytes, {}, schema, error);
    undark::readSchema({}, wal, schema, error);
    undark::readSchema(bytes, wal, schema, error);
    const undark::Carver byTable = undark::Carver::forTable(
        std::string_view(reinterpret_cast<const char*>(data), size));
    if (byTable.ok()) byTable.scan(bytes, [](undark::RowView) {});
    return 0;
}
