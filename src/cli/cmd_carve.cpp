// quillmar-cli carve DBFILE --code N [--cells N] [--json]: carves the deleted (and live)
// records of one table shape out of a SQLite file's raw pages.
// Text output: one line per row, its cells tab-separated with control bytes escaped.
// JSON output: {"rows": [{"cells": [{"type": T, "text": "...", "number": N}]}]}, where a
// text or blob that is not valid UTF-8 is given in base64 with "base64": true.
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/arg_parser.h"
#include "cli/commands.h"
#include "cli/json_text.h"
#include "cli/json_writer.h"
#include "records/TextConv.h"
#include "undark/carver.h"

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

// {"type": T, "text": "...", "number": N}; bytes that are not UTF-8 in base64.
void writeCell(quillmar::cli::JsonWriter& json, const CarvedCell& c) {
    json.beginObject().field("type", c.type);
    if (c.type == undark::kBlob || c.type == undark::kText)
        json.bytesField("text", c.text);
    else
        json.field("text", c.text);
    json.field("number", c.number).endObject();
}

// Bounds of --code and --cells; the carver refuses what it does not know.
constexpr int kNumberLimit = 1000000;

int runCarve(int argc, char** argv) {
    std::string file;
    int code = -1, cells = -1;
    bool json = false;
    quillmar::cli::ArgParser args("carve");
    args.positional("DBFILE", "database file", "the SQLite file to carve", file);
    args.number("--code", "N", "table shape: 0-5, 7-10, 12-18, 21, 22 (8 messages, 22 contacts, ...)", code,
                -kNumberLimit, kNumberLimit)
        .required();
    args.number("--cells", "N", "the table's column count (default: the shape's own)", cells, -kNumberLimit,
                kNumberLimit);
    args.flag("--json", "one JSON document {\"rows\": [{\"cells\": [...]}]}", json);
    if (auto status = args.parse(argc, argv)) return *status;
    undark::Carver carver(code, cells);
    if (!carver.ok()) {
        std::fprintf(stderr, "quillmar-cli carve: %s\n", carver.error().c_str());
        return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        std::fprintf(stderr, "quillmar-cli carve: %s is not a readable file\n", file.c_str());
        return 2;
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
    std::string line;
    quillmar::cli::JsonWriter doc(line);  // written out row by row
    if (json) {
        doc.beginObject().key("rows").beginArray(quillmar::cli::JsonWriter::Items::Block);
        std::fputs(line.c_str(), stdout);
    }
    const undark::RowSink sink = [&](CarvedRow& row) {
        line.clear();
        if (json) {
            doc.beginObject().key("cells").beginArray();
            for (const CarvedCell& c : row) writeCell(doc, c);
            doc.endArray().endObject();
        } else {
            for (size_t c = 0; c < row.size(); ++c) {
                if (c) line += '\t';
                quillmar::cli::appendEscaped(line, row[c].text, quillmar::cli::Escape::Line);  // one row stays one line
            }
            line += "\n";
        }
        std::fputs(line.c_str(), stdout);
    };
    std::string error;
    const int rc = undark::carveFile(carver, file, sink, &error, progress);
    if (bar) std::fputs("\n", stderr);
    if (json) {
        line.clear();
        doc.endArray().endObject();
        line += '\n';
        std::fputs(line.c_str(), stdout);
    }
    if (rc != 0) {
        std::fprintf(stderr, "quillmar-cli carve: %s\n", error.c_str());
        return 2;
    }
    return 0;
}

const quillmar::cli::CommandRegistrar registrar{
    {"carve", "carve DBFILE --code N [--cells N] [--json]",
     "restore records of one table shape from a database's raw pages", runCarve}};

}  // namespace
