/*
 * Reads whole files into a string and replaces files by writing a sibling "<name>.part" file and
 * renaming it over the target. The single-buffer overload forwards to the piece-wise one as a
 * one-element span.
 */
#include "platform/FileIO.h"

#include <fstream>
#include <sstream>
#include <system_error>

namespace quillmar::platform {

bool readWholeFile(const std::filesystem::path& file, std::string& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) return false;
    out = std::move(ss).str();
    return true;
}

bool replaceFileContents(const std::filesystem::path& file, std::string_view data) {
    return replaceFileContents(file, std::span<const std::string_view>(&data, 1));
}

bool replaceFileContents(const std::filesystem::path& file, std::span<const std::string_view> pieces) {
    std::error_code ec;
    std::filesystem::path tmp = file;
    tmp += ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        for (std::string_view piece : pieces) out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        // Flushing before the state check makes a failed write of the buffered tail show up here,
        // while the temporary can still be removed.
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    // The stream was closed when the block ended, so the temporary is complete before rename puts
    // it in place of the target in one step.
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        // Something rename cannot replace (a folder) stands in the way.
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace quillmar::platform
