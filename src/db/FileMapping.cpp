/*
 * Maps a whole file read-only on Windows or POSIX and holds its address and length, plus the
 * mapping handle on Windows, until close or destruction. open first drops any earlier mapping, so
 * a failed open leaves the object empty. The file handle or descriptor is closed before open
 * returns, because the mapped view stays valid without it.
 */
#include "db/FileMapping.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#if defined(MAP_POPULATE)
// The WAL is read whole right away: map every page in one call instead of one fault each.
constexpr int kMapWhole = MAP_POPULATE;
#elif !defined(_WIN32)
constexpr int kMapWhole = 0;
#endif

FileMapping::~FileMapping() { close(); }

#if defined(_WIN32)
bool FileMapping::open(const std::string& path) {
    close();
    // OPEN_EXISTING never creates a file. Sharing read and write lets other processes keep the
    // file open, even for writing, while it is mapped.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(file, &size) != 0;
    // An empty file cannot be mapped, so mapping is skipped and open still returns true with no
    // bytes.
    if (ok && size.QuadPart > 0) {
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        void* view = mapping ? MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0) : nullptr;
        if (view) {
            data_ = static_cast<const uint8_t*>(view);
            size_ = static_cast<std::size_t>(size.QuadPart);
            handle_ = mapping;
        } else {
            if (mapping) CloseHandle(mapping);
            ok = false;
        }
    }
    CloseHandle(file);
    return ok;
}

void FileMapping::close() {
    if (data_) UnmapViewOfFile(data_);
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    data_ = nullptr;
    size_ = 0;
    handle_ = nullptr;
}
#else
bool FileMapping::open(const std::string& path) {
    close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // A folder, pipe or device fails here. A zero-length file skips mmap, which refuses length 0,
    // and succeeds with no bytes.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && st.st_size > 0) {
        void* view = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE | kMapWhole, fd, 0);
        if (view != MAP_FAILED) {
            ::madvise(view, static_cast<std::size_t>(st.st_size), MADV_WILLNEED);
            data_ = static_cast<const uint8_t*>(view);
            size_ = static_cast<std::size_t>(st.st_size);
        } else {
            ok = false;
        }
    }
    ::close(fd);
    return ok;
}

void FileMapping::close() {
    // munmap needs the mapped length, so size_ is cleared only afterwards.
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
}
#endif
