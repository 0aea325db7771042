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

bool validUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t n;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            n = 1;
            cp = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            n = 2;
            cp = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size()) return false;
            const auto d = static_cast<unsigned char>(s[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr std::uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += n + 1;
    }
    return true;
}


std::string jsonCell(const CarvedCell& c) {
    std::string out = "{\"type\": " + std::to_string(c.type) + ", \"text\": ";
    const bool bytes = c.type == undark::kBlob || c.type == undark::kText;
    if (bytes && !validUtf8(c.text))
        out += "\"" + base64Encode(c.text) + "\", \"base64\": true";
    else
        out += quillmar::cli::jsonString(c.text);
    return out + ", \"number\": " + std::to_string(c.number) + "}";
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
    size_t rows = 0;
    if (json) std::fputs("{\"rows\": [", stdout);
    const undark::RowSink sink = [&](CarvedRow& row) {
        std::string line;
        if (json) {
            line = rows ? ",\n  {\"cells\": [" : "\n  {\"cells\": [";
            for (size_t c = 0; c < row.size(); ++c) line += (c ? ", " : "") + jsonCell(row[c]);
            line += "]}";
        } else {
            for (size_t c = 0; c < row.size(); ++c) {
                if (c) line += '\t';
                quillmar::cli::appendEscaped(line, row[c].text, quillmar::cli::Escape::Line);  // one row stays one line
            }
            line += "\n";
        }
        std::fputs(line.c_str(), stdout);
        ++rows;
    };
    std::string error;
    const int rc = undark::carveFile(carver, file, sink, &error, progress);
    if (bar) std::fputs("\n", stderr);
    if (json) std::fputs(rows ? "\n]}\n" : "]}\n", stdout);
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
