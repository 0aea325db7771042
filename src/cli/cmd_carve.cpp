// quillmar-cli carve DBFILE (--code N [--cells N] | --table NAME) [--wal FILE] [--json]:
// carves the deleted (and live) records of one table out of a SQLite file's raw pages and
// out of its write-ahead log (the -wal file beside it, or the one --wal names). --code
// takes a known table shape; --table derives the shape from the table's CREATE TABLE
// text in the file's own schema (read with the carver's page reader, the log included).
// Text output: one line per row, its cells tab-separated with control bytes escaped.
// JSON output: {"rows": [{"cells": [{"type": T, "text": "...", "number": N}]}]}, where a
// text or blob that is not valid UTF-8 is given in base64 with "base64": true.
// Warnings (a damaged log, a damaged schema) go to stderr; the exit status stays 0.
#include <cstdio>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cli/arg_parser.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "records/TextConv.h"
#include "undark/carver.h"
#include "undark/schema.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

bool stderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

// The rows written to stdout through one buffer, flushed in large pieces.
class Output {
public:
    explicit Output(bool json) : json_(json) { buf_.reserve(kFlushAt + 4096); }
    ~Output() { flush(); }

    void row(undark::RowView row) {
        if (json_) {
            buf_ += rows_ ? ",\n  {\"cells\": [" : "\n  {\"cells\": [";
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (c) buf_ += ", ";
                jsonCell(row[c]);
            }
            buf_ += "]}";
        } else {
            for (std::size_t c = 0; c < row.size(); ++c) {
                if (c) buf_ += '\t';
                // one row stays one line
                quillmar::cli::appendEscaped(buf_, cellText(row[c]), quillmar::cli::Escape::Line);
            }
            buf_ += '\n';
        }
        ++rows_;
        if (buf_.size() >= kFlushAt) flush();
    }
    void put(std::string_view s) { buf_ += s; }
    std::size_t rows() const { return rows_; }
    void flush() {
        if (!buf_.empty()) std::fwrite(buf_.data(), 1, buf_.size(), stdout);
        buf_.clear();
    }

private:
    static constexpr std::size_t kFlushAt = 1u << 16;

    // The cell's text as the decoded cell has it, without copying texts and blobs.
    std::string_view cellText(const undark::CellView& v) {
        const bool bytes = v.type == undark::kText || (v.type == undark::kBlob && v.size < undark::kLargeBlobBytes);
        if (bytes) return v.bytes();
        if (v.type == undark::kRowKey || (v.type >= undark::kInt8 && v.type <= undark::kInt64) ||
            v.type == undark::kZero || v.type == undark::kOne) {
            char* const end = std::to_chars(num_, num_ + sizeof num_, v.type == undark::kRowKey
                                                                           ? static_cast<std::int64_t>(v.key)
                                                                           : v.integer()).ptr;
            return {num_, static_cast<std::size_t>(end - num_)};
        }
        scratch_ = v.decode();  // reals, large blobs, null
        return scratch_.text;
    }
    std::int64_t cellNumber(const undark::CellView& v) {
        if (v.type == undark::kReal) return scratch_.number;  // cellText decoded it
        return v.type == undark::kRowKey ? -1 : v.integer();
    }
    void jsonCell(const undark::CellView& v) {
        // Most cells of a row are null or one of the two constants: written whole.
        switch (v.type) {
            case undark::kNull:
                buf_ += R"({"type": 0, "text": "", "number": -1})";
                return;
            case undark::kZero:
                buf_ += R"({"type": 8, "text": "0", "number": 0})";
                return;
            case undark::kOne:
                buf_ += R"({"type": 9, "text": "1", "number": 1})";
                return;
            default:
                break;
        }
        char type[16];
        buf_ += "{\"type\": ";
        buf_.append(type, static_cast<std::size_t>(std::to_chars(type, type + sizeof type, v.type).ptr - type));
        buf_ += ", \"text\": ";
        const std::string_view text = cellText(v);
        const bool bytes = v.type == undark::kBlob || v.type == undark::kText;
        if (bytes && !isValidUtf8(text)) {
            buf_ += '"';
            buf_ += base64Encode(text);
            buf_ += "\", \"base64\": true";
        } else {
            quillmar::cli::appendJsonString(buf_, text);
        }
        buf_ += ", \"number\": ";
        char* const end = std::to_chars(num_, num_ + sizeof num_, cellNumber(v)).ptr;
        buf_.append(num_, static_cast<std::size_t>(end - num_));
        buf_ += '}';
    }

    bool json_;
    std::string buf_;
    std::size_t rows_ = 0;
    char num_[24];
    CarvedCell scratch_;
};

// The known table shapes, for --help.
std::string codeList() {
    std::string codes;
    for (const auto& c : undark::kCarvingCodes)
        codes += std::to_string(undark::codeNumber(c.code)) + " " + c.table + " (" + std::to_string(c.columns) +
                 " columns); ";
    return codes;
}

// Bounds of --code and --cells; the carver refuses what it does not know.
constexpr int kNumberLimit = 1000000;

int runCarve(int argc, char** argv) {
    std::string file, table, wal;
    int code = -1, cells = -1;
    bool json = false;
    quillmar::cli::ArgParser args("carve");
    args.positional("DBFILE", "database file", "the SQLite file to carve", file);
    args.number("--code", "N", "a known table shape: " + codeList(), code, -kNumberLimit, kNumberLimit);
    args.number("--cells", "N", "the table's column count (default: the shape's own)", cells, -kNumberLimit,
                kNumberLimit);
    args.value("--table", "NAME", "the shape of table NAME, from the file's own schema", table);
    args.value("--wal", "FILE", "the database's write-ahead log (default: DBFILE-wal when it exists)", wal);
    args.flag("--json", "one JSON document {\"rows\": [{\"cells\": [...]}]}", json);
    if (auto status = args.parse(argc, argv)) return *status;
    if (args.given("--code") == args.given("--table")) return args.fail("give either --code N or --table NAME");
    if (args.given("--table") && args.given("--cells")) return args.fail("--cells goes with --code only");
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::fprintf(stderr, "quillmar-cli carve: %s is not a readable file\n", file.c_str());
        return quillmar::cli::kExitBadInput;
    }
    if (!args.given("--wal")) wal = undark::walBeside(file);

    undark::Carver carver(code, cells);
    if (!table.empty()) {
        undark::SchemaRead schema;
        std::string error;
        if (!undark::readSchemaFile(file, wal, schema, error)) {
            std::fprintf(stderr, "quillmar-cli carve: the schema of %s cannot be read: %s\n", file.c_str(), error.c_str());
            return quillmar::cli::kExitBadInput;
        }
        for (const auto& w : schema.warnings) std::fprintf(stderr, "quillmar-cli carve: warning: %s\n", w.c_str());
        const undark::SchemaEntry* entry = undark::findTable(schema, table);
        if (!entry) {
            std::string names;
            for (const auto& e : schema.entries)
                if (e.type == "table") names += (names.empty() ? "" : ", ") + e.name;
            std::fprintf(stderr, "quillmar-cli carve: %s has no table %s (its tables: %s)\n", file.c_str(),
                         table.c_str(), names.empty() ? "none" : names.c_str());
            return quillmar::cli::kExitBadInput;
        }
        carver = undark::Carver::forTable(entry->sql);
    }
    if (!carver.ok()) {
        std::fprintf(stderr, "quillmar-cli carve: %s\n", carver.error().c_str());
        return quillmar::cli::kExitBadInput;
    }

    const bool bar = stderrIsTerminal();
    int lastPercent = -1;
    const undark::ProgressFn progress = [&](std::uint64_t done, std::uint64_t total) {
        const int percent = total ? static_cast<int>(done * 100 / total) : 100;
        if (bar && percent != lastPercent) {
            std::fprintf(stderr, "\rcarving %3d%%", percent);
            lastPercent = percent;
        }
        return true;
    };
    Output out(json);
    if (json) out.put("{\"rows\": [");
    undark::CarveReport report;
    const int rc = undark::carveDatabase(carver, file, wal, undark::ViewSink([&](undark::RowView row) { out.row(row); }),
                                         report, progress);
    if (bar) std::fputs("\n", stderr);
    if (json) out.put(out.rows() ? "\n]}\n" : "]}\n");
    out.flush();
    for (const auto& w : report.warnings) std::fprintf(stderr, "quillmar-cli carve: warning: %s\n", w.c_str());
    if (rc != 0) {
        std::fprintf(stderr, "quillmar-cli carve: %s\n", report.error.c_str());
        return quillmar::cli::kExitBadInput;
    }
    return 0;
}

const quillmar::cli::CommandRegistrar registrar{
    {"carve", "carve DBFILE (--code N [--cells N] | --table NAME) [--wal FILE] [--json]",
     "restore records of one table from a database's raw pages and its log", runCarve}};

}  // namespace
