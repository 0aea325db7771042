#pragma once
// The file a fuzz target hands to code that reads a path: one per target and process,
// in the temporary folder, rewritten with each input.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace quillmar::fuzzing {

// Writes the input into the target's scratch file ("quillmar-<name>-<random><suffix>").
inline const std::filesystem::path& writeScratchFile(const char* name, const char* suffix, const uint8_t* data,
                                                     size_t size) {
    static const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                              (std::string("quillmar-") + name + "-" +
                                               std::to_string(std::random_device{}()) + suffix);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return file;
}

}  // namespace quillmar::fuzzing
