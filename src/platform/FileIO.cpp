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
    std::error_code ec;
    std::filesystem::path tmp = file;
    tmp += ".part";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
        out.flush();
        if (!out) {
            out.close();
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
        // Something rename cannot replace (a folder) stands in the way.
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

}  // namespace quillmar::platform
