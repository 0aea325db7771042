/*
 * Gives each test its own uniquely named folder under the system temporary directory, removed with
 * its owner, plus whole-file write and read helpers and a guard that sets an environment variable
 * until it goes out of scope. TempFolder and ScopedEnv undo their change in their destructors, so
 * nested guards restore state in reverse order of declaration.
 */
#pragma once
// A scratch folder per test, removed afterwards, and small file helpers.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

namespace quillmar::test {

class TempFolder {
public:
    explicit TempFolder(const std::string& tag) {
        std::random_device rd;
        // The random_device suffix keeps folders with the same tag apart; create_directories
        // throws if the folder cannot be made.
        path_ = std::filesystem::temp_directory_path() / ("quillmar-" + tag + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    // Copying is deleted so two objects never remove the same folder.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    // Binary mode writes CR LF bytes unchanged; the temporary stream flushes and closes at the end
    // of the statement.
    std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    // A file that cannot be opened yields an empty string.
    ss << in.rdbuf();
    return ss.str();
}

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is kept so the destructor restores it, and a variable that was unset is
        // unset again.
        if (const char* old = std::getenv(name)) old_ = old, had_ = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is stored, so the name passed in must outlive the guard.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

}  // namespace quillmar::test
