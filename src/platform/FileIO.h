#pragma once
// Whole-file reads and replacing writes for the program's own files (settings,
// templates, exports). Never used on files inside a backup.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quillmar::platform {

// The file's bytes; false when it is missing or cannot be read.
bool readWholeFile(const std::filesystem::path& file, std::string& out);

// Replaces the file with `data`: written beside it under a temporary name, then renamed
// over it, so the old content is either kept whole or replaced whole. The folder must
// exist. False (and no temporary left behind) on failure.
bool replaceFileContents(const std::filesystem::path& file, std::string_view data);
// The same with the data given in pieces, written one after another.
bool replaceFileContents(const std::filesystem::path& file, std::span<const std::string_view> pieces);

}  // namespace quillmar::platform
