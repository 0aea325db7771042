#pragma once
// Carving of deleted rows out of the raw pages of a SQLite database file.
//
// The carver reads the file as bytes (no SQLite call) and looks for record headers whose
// serial types fit the shape of one table: a carving code (codes.h) names a known shape.
// Every match becomes a row: a RowView whose cells point into the scanned bytes (decoded
// only when a consumer asks), or a CarvedRow with one decoded CarvedCell per table column.
// Live rows are found too: telling deleted from live is the consumer's duplicate test.
//
// Which entry point to call:
//  - An extractor carves one database with carveDatabase(carver, dbPath, walPath, sink,
//    report, progress): the main file, then every frame of its write-ahead log (named by
//    its own path: in a backup the log is an entry of its own; "" when there is none).
//    The carver comes from the table's carving code when the live table has the column
//    count that code expects, and from the table's CREATE TABLE text otherwise (a shape
//    derived from its declared columns, schema.h). Check ok(), then pass a ViewSink
//    (cells read where they lie, the fast path) or a RowSink (every cell decoded), and a
//    ProgressFn that reports and can stop (return false). Warnings (a damaged log) come
//    back in the report as values:
//
//        undark::Carver carver = columnCount == 60
//            ? undark::Carver(undark::CarvingCode::Message, columnCount)
//            : undark::Carver::forTable(createTableSql);
//        if (!carver.ok()) return problem(carver.error());
//        undark::CarveReport report;
//        int rc = undark::carveDatabase(carver, dbPath, walPath, undark::ViewSink([&](undark::RowView row) {
//            if (row.size() == carver.columnCount()) build(row[1].bytes(), row[15].integer());
//        }), report, [&](std::uint64_t done, std::uint64_t total) { return !stopped(); });
//        for (const auto& w : report.warnings) warn(w);
//
//    readSchemaFile (schema.h) reads the CREATE TABLE texts of a file and its log.
//  - carveFile(carver, path, ...) carves one file without a log.
//  - Carver::scan and Carver::scanWal run the same scans over bytes already in memory.
//  - carveDeletedRows() is the older process-wide entry: it maps the file, runs a Carver
//    over it and appends decoded rows to the process-wide row list (carvedRows()), which
//    the caller reads and empties. Only one carving into it may run at a time.
//
// A Carver is reentrant: it holds only the table shape; every scan keeps its state on its
// own stack, so several files can be carved at once by several Carver objects (or by one
// object from several threads).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "records/ByteOrder.h"
#include "undark/codes.h"

// One decoded value of a carved record.
struct CarvedCell {
    // Value class: 0 null, 1..6 integers of 1, 2, 3, 4, 6, 8 bytes, 7 real, 8 the constant
    // 0, 9 the constant 1, 12 blob, 13 text, 255 the row's integer key.
    std::int32_t type = 0;
    // The value as text: decimal for integers and keys, "%f" for reals, the raw bytes of
    // texts and blobs ("blob File" for a blob of 1 MiB or more), empty for null.
    std::string text;
    // The value as a number; -1 when the cell has no numeric value (null, text, blob,
    // key). For type 7 the bits of the double.
    std::int64_t number = -1;
};

// One carved record: a cell per table column, column 0 first.
using CarvedRow = std::vector<CarvedCell>;

namespace undark {

// Cell value classes (CarvedCell::type).
enum CellType : std::int32_t {
    kNull = 0,
    kInt8 = 1,
    kInt16 = 2,
    kInt24 = 3,
    kInt32 = 4,
    kInt48 = 5,
    kInt64 = 6,
    kReal = 7,
    kZero = 8,
    kOne = 9,
    kBlob = 12,
    kText = 13,
    kRowKey = 255,
};

// Blobs of this size or more are not copied into a cell: the cell text says "blob File".
inline constexpr std::size_t kLargeBlobBytes = 1048576;

// Decodes one value of serial-type class `type` (0..9, kBlob or kText) from `len` bytes.
// Exposed for the extractors' own blob columns and for tests.
CarvedCell decodeCell(std::int32_t type, const std::uint8_t* data, std::size_t len);

// Content bytes of a record's serial type t, and its value class (CarvedCell::type).
constexpr std::uint32_t serialLength(std::uint32_t t) {
    constexpr std::uint8_t kSmall[10] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0};
    if (t <= 9) return kSmall[t];
    return (t - 12) / 2;  // even: blob of (t-12)/2, odd: text of (t-13)/2
}
constexpr std::int32_t serialClass(std::uint32_t t) {
    if (t <= 9) return static_cast<std::int32_t>(t);
    return (t & 1u) ? kText : kBlob;
}
// The integer of n bytes (0..8) at p, most significant byte first: unsigned, and as a
// two's-complement number.
inline std::uint64_t bigEndian(const std::uint8_t* p, std::size_t n) { return byteorder::readBE(p, n); }
inline std::int64_t signedBigEndian(const std::uint8_t* p, std::size_t n) { return byteorder::readSignedBE(p, n); }

// One cell of a carved record where it lies in the scanned bytes, not yet decoded: a
// consumer decodes the cells it needs. Valid while the scanned bytes are mapped.
struct CellView {
    std::int32_t type = kNull;          // value class, as CarvedCell::type
    std::uint32_t size = 0;             // content bytes
    const std::uint8_t* data = nullptr; // the content (integers big-endian, as stored)
    std::uint64_t key = 0;              // kRowKey: the row's integer key (0 when lost)

    CarvedCell decode() const;
    // The integer value of types 1..6, 8 and 9; -1 for every other type.
    std::int64_t integer() const {
        if (type >= kInt8 && type <= kInt64) return signedBigEndian(data, size);
        if (type == kZero || type == kOne) return type - kZero;
        return -1;
    }
    // The raw bytes of a text or blob.
    std::string_view bytes() const { return {reinterpret_cast<const char*>(data), size}; }
};
// A carved row: its cells are laid out when asked for, from the record's header as the
// scan read it. Valid during the sink call.
class RowView {
public:
    RowView() = default;
    // Column c has serial type types[c] and its content at content + offsets[c].
    // `cellColumns` lists the column of each cell when some columns give no cell; nullptr
    // when every column gives one. Column 0 gives its value when `valueFirst` is set, the
    // row key otherwise.
    RowView(const std::uint32_t* types, const std::uint32_t* offsets, std::size_t cells,
            const std::uint8_t* content, std::uint64_t key, bool valueFirst,
            const std::uint16_t* cellColumns = nullptr)
        : types_(types), offsets_(offsets), cells_(cells), content_(content), key_(key),
          valueFirst_(valueFirst), map_(cellColumns) {}

    std::size_t size() const { return cells_; }
    bool empty() const { return cells_ == 0; }
    CellView operator[](std::size_t i) const {
        const std::size_t c = map_ ? map_[i] : i;
        if (c == 0 && !valueFirst_) return {kRowKey, 0, nullptr, key_};
        const std::uint32_t t = types_[c];
        return {serialClass(t), serialLength(t), content_ + offsets_[c], 0};
    }

    class iterator {
    public:
        iterator(const RowView* row, std::size_t i) : row_(row), i_(i) {}
        CellView operator*() const { return (*row_)[i_]; }
        iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator!=(const iterator& o) const { return i_ != o.i_; }
        bool operator==(const iterator& o) const { return i_ == o.i_; }

    private:
        const RowView* row_;
        std::size_t i_;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, cells_}; }

private:
    const std::uint32_t* types_ = nullptr;
    const std::uint32_t* offsets_ = nullptr;
    std::size_t cells_ = 0;
    const std::uint8_t* content_ = nullptr;
    std::uint64_t key_ = 0;
    bool valueFirst_ = false;
    const std::uint16_t* map_ = nullptr;
};

// Decodes every cell of `view` into `row`, reusing the row's storage.
void decodeRow(RowView view, CarvedRow& row);

// Progress of a scan: return false to stop it (the rows found so far are kept).
using ProgressFn = std::function<bool(std::uint64_t bytesDone, std::uint64_t bytesTotal)>;
// Receives every carved row in file order. The sink may move the row away; when it does
// not, the carver reuses the row's storage for the next one.
using RowSink = std::function<void(CarvedRow& row)>;
// Receives every carved row in file order as cells in the scanned bytes (the view is
// valid during the call).
using ViewSink = std::function<void(RowView row)>;

struct Shape;  // the column rules of one table (shape.h)
struct TableSchema;  // a table's declared columns (schema.h)

// What the scan of a write-ahead log found besides rows: the frames by kind, and the
// damage it met (in words for the user; damage never stops the scan).
struct WalReport {
    std::vector<std::string> warnings;
    std::uint64_t frames = 0;       // frames whose page images were scanned
    std::uint64_t committed = 0;    // of the current generation, up to its last valid commit
    std::uint64_t uncommitted = 0;  // after the last valid commit, unverifiable, or of no generation
    std::uint64_t older = 0;        // of earlier checkpoint generations (other salts)
};

class Carver {
public:
    // `code` selects the table shape (0..22); `expectedCells` is the table's column count
    // as found in the live schema, or a value < 1 for the code's default count.
    // Check ok() before use: unknown codes, the codes without a table shape (6, 11, 19,
    // 20) and absurd column counts leave the carver unusable with error() set.
    explicit Carver(int code, int expectedCells = -1);
    explicit Carver(CarvingCode code, int expectedCells = -1);
    // A shape derived from a table's declared columns: a row per record with one cell per
    // stored column (virtual generated columns have none), the integer key's cell holding
    // the rowid read from the cell (0 when lost).
    explicit Carver(const TableSchema& table);
    // The same from the table's CREATE TABLE text (as sqlite_master holds it); a text
    // that is not one, or cannot be carved, leaves error() set.
    static Carver forTable(std::string_view createTableSql);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // The carving code, or -1 for a shape derived from a schema.
    int code() const { return code_; }
    // The names of the cells of a row, for a shape derived from a schema (else empty).
    const std::vector<std::string>& columnNames() const { return columnNames_; }
    // The column count rows get (before the call-history page layout raises it).
    int columnCount() const { return columns_; }

    // Scans a whole database image (file offset 0 at file.data()). No rows when the file
    // is shorter than the 100-byte header or its page size is not a power of two from 512
    // to 65536. Returns false only when `progress` stopped the scan.
    bool scan(std::span<const std::uint8_t> file, const ViewSink& sink,
              const ProgressFn& progress = {}) const;
    // The same scan with every cell decoded.
    bool scan(std::span<const std::uint8_t> file, const RowSink& sink,
              const ProgressFn& progress = {}) const;
    std::vector<CarvedRow> scan(std::span<const std::uint8_t> file) const;

    // Scans every frame's page image of a write-ahead log `wal` (superseded versions of
    // pages, frames of earlier generations and frames after the last commit included).
    // `db` is the database file the log belongs to (only its header is read: page size,
    // reserved bytes, text encoding); empty when there is none. A bad magic number, page
    // size, salt or checksum and a cut-short last frame are reported in `report` and what
    // can be read is read. Returns false only when `progress` stopped the scan.
    bool scanWal(std::span<const std::uint8_t> wal, std::span<const std::uint8_t> db, const ViewSink& sink,
                 const ProgressFn& progress = {}, WalReport* report = nullptr) const;

    // Restricts scans to these page numbers (1 = the page holding the file header);
    // an empty list, the default, means every page.
    void restrictToPages(std::vector<std::uint32_t> pages);

    // Codes that have a table shape.
    static bool isSupportedCode(int code);

private:
    Carver() = default;
    int code_ = -1;
    int columns_ = 0;
    std::vector<std::string> columnNames_;
    std::string error_;
    std::vector<std::uint32_t> pages_;
    std::shared_ptr<const Shape> shape_;
};

// A read-only memory mapping of a whole file.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    MappedFile(MappedFile&& o) noexcept;
    MappedFile& operator=(MappedFile&& o) noexcept;
    ~MappedFile();

    enum class Status { Ok, CannotSize, CannotOpen, CannotMap };
    Status open(const std::string& path);
    std::span<const std::uint8_t> bytes() const { return {data_, size_}; }
    // Gives back the resident pages of the bytes before `offset` (rounded down to a
    // memory page). The bytes stay readable: touching them again reads them back in.
    void releaseBefore(std::size_t offset);
    void close();

private:
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    void* handle_ = nullptr;  // platform mapping handle where one is needed
    std::size_t released_ = 0;  // bytes before this were given back
};

// Carves one file into `sink`. Returns 0, or kCannotSize / kCannotOpen / kNoMemory, or
// kBadCode with `error` set when the code has no table shape.
inline constexpr int kCannotSize = -3;
inline constexpr int kCannotOpen = -4;
inline constexpr int kNoMemory = -5;
inline constexpr int kBadCode = -6;
int carveFile(const std::string& path, int code, int expectedCells, const RowSink& sink,
              std::string* error = nullptr, const ProgressFn& progress = {});
int carveFile(const Carver& carver, const std::string& path, const RowSink& sink,
              std::string* error = nullptr, const ProgressFn& progress = {});
int carveFile(const Carver& carver, const std::string& path, const ViewSink& sink,
              std::string* error = nullptr, const ProgressFn& progress = {});

// What carving a database and its write-ahead log met: the error that stopped it (with
// the code carveDatabase returned) and the warnings of what was read anyway.
struct CarveReport {
    std::string error;
    std::vector<std::string> warnings;
    WalReport wal;
    bool stopped = false;  // the progress hook stopped it
};

// Carves a database file and then its write-ahead log, into one sink, with one progress
// over both files' bytes. The log is named by its own path (in a backup it is an entry
// of its own, not the database path + "-wal"); an empty `walPath` carves the database
// only. A missing or unreadable database with a readable log is a warning: the log is
// carved with its own header. Returns 0, or the code of carveFile when nothing could be
// read (report.error says why).
int carveDatabase(const Carver& carver, const std::string& dbPath, const std::string& walPath, const ViewSink& sink,
                  CarveReport& report, const ProgressFn& progress = {});
int carveDatabase(const Carver& carver, const std::string& dbPath, const std::string& walPath, const RowSink& sink,
                  CarveReport& report, const ProgressFn& progress = {});
// The write-ahead log beside a loose database file (path + "-wal"), or "" when none.
std::string walBeside(const std::string& dbPath);

}  // namespace undark

// The process-wide row list: appended to by carveDeletedRows, read and emptied by the
// extractor that called it. Only one carving into it may run at a time.
std::vector<CarvedRow>& carvedRows();

// Carves `path` with `carvingCode` and appends the rows to carvedRows(). `pages` lists the
// page numbers to scan; empty means every page. `expectedCells` is the table's column
// count, or -1 for the code's default. Returns 0; -3 when the file's size cannot be read,
// -4 when it cannot be opened, -5 when it cannot be mapped, -6 for a code without a table
// shape. No rows are appended on failure.
int carveDeletedRows(const std::vector<std::uint32_t>& pages, int carvingCode,
                     const std::string& path, int expectedCells);
