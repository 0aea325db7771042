#pragma once
// A file mapped read-only into memory (a WAL while its database is read): its bytes are
// read where they lie, with no copy into the heap.
//
// Usage:
//     FileMapping wal;
//     if (wal.open(path)) readWalSummary(wal.bytes());
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class FileMapping {
public:
    FileMapping() = default;
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;
    ~FileMapping();

    // Maps a regular file; false when it cannot be opened or mapped (an empty file maps to
    // no bytes and succeeds).
    bool open(const std::string& path);
    std::span<const uint8_t> bytes() const { return {data_, size_}; }

private:
    void close();
    const uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    void* handle_ = nullptr;  // the mapping object on Windows
};
