#pragma once
// A fresh, empty folder under the build tree for one backup test.
#include <filesystem>
#include <string>

namespace quillmar::testsupport {

inline std::filesystem::path freshBackupTestDir(const std::string& group, const std::string& name) {
    std::filesystem::path dir = std::filesystem::path(QUILLMAR_BINARY_DIR) / "test-tmp" / group / name;
    std::filesystem::remove_all(dir);
    return dir;
}

}  // namespace quillmar::testsupport
