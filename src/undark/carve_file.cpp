// File access for the carver and the process-wide entry the extractors call.
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "undark/carver.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace undark {

// Takes over the mapping and leaves the source empty, so the source's destructor has nothing to
// close.
MappedFile::MappedFile(MappedFile&& o) noexcept
    : data_(o.data_), size_(o.size_), handle_(o.handle_), released_(o.released_) {
    o.data_ = nullptr;
    o.size_ = 0;
    o.handle_ = nullptr;
    o.released_ = 0;
}

// This object's own mapping is released before it takes over the other's.
MappedFile& MappedFile::operator=(MappedFile&& o) noexcept {
    if (this != &o) {
        close();
        data_ = o.data_;
        size_ = o.size_;
        handle_ = o.handle_;
        released_ = o.released_;
        o.data_ = nullptr;
        o.size_ = 0;
        o.handle_ = nullptr;
        o.released_ = 0;
    }
    return *this;
}

MappedFile::~MappedFile() { close(); }

#if defined(_WIN32)
MappedFile::Status MappedFile::open(const std::string& path) {
    // Opening again releases any earlier mapping first.
    close();
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return Status::CannotOpen;
    LARGE_INTEGER sz;
    if (!GetFileSizeEx(f, &sz)) {
        CloseHandle(f);
        return Status::CannotSize;
    }
    // An empty file is Ok with no mapping, because a file mapping cannot be created for zero
    // bytes; data_ stays null and size_ 0.
    if (sz.QuadPart == 0) {
        CloseHandle(f);
        return Status::Ok;
    }
    HANDLE m = CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
    // The mapping object keeps the file open, so the file handle closes here and only the mapping
    // handle is kept in handle_ for close().
    CloseHandle(f);
    if (!m) return Status::CannotMap;
    void* p = MapViewOfFile(m, FILE_MAP_READ, 0, 0, 0);
    if (!p) {
        CloseHandle(m);
        return Status::CannotMap;
    }
    data_ = static_cast<const std::uint8_t*>(p);
    size_ = static_cast<std::size_t>(sz.QuadPart);
    handle_ = m;
    return Status::Ok;
}

void MappedFile::releaseBefore(std::size_t offset) {
    // Removing pages from the working set of a read-only view gives them back to the
    // file cache; they are read in again if touched.
    constexpr std::size_t kPage = 4096;
    // Rounds down to a whole page and only moves forward: offset 10,000 with released_ 0 gives end
    // 8,192, and a later call with offset 6,000 does nothing.
    const std::size_t end = std::min(offset, size_) / kPage * kPage;
    if (!data_ || end <= released_) return;
    VirtualUnlock(const_cast<std::uint8_t*>(data_) + released_, end - released_);
    released_ = end;
}

void MappedFile::close() {
    if (data_) UnmapViewOfFile(data_);
    if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
    data_ = nullptr;
    size_ = 0;
    handle_ = nullptr;
    released_ = 0;
}
#else
MappedFile::Status MappedFile::open(const std::string& path) {
    close();
    // O_CLOEXEC keeps the descriptor out of any child process started meanwhile.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Status::CannotOpen;
    struct stat st {};
    // Only regular files are mapped. A directory reports CannotOpen; a pipe, a device or a failed
    // fstat reports CannotSize, since st starts zeroed and S_ISDIR is then false.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? Status::CannotOpen : Status::CannotSize;
    }
    // mmap rejects a length of zero, so an empty file is Ok with nothing mapped.
    if (st.st_size == 0) {
        ::close(fd);
        return Status::Ok;
    }
    // A private read-only mapping stays valid after its descriptor closes. MADV_WILLNEED then asks
    // for readahead, since the scan reads the whole file.
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return Status::CannotMap;
    ::madvise(p, static_cast<std::size_t>(st.st_size), MADV_WILLNEED);
    data_ = static_cast<const std::uint8_t*>(p);
    size_ = static_cast<std::size_t>(st.st_size);
    return Status::Ok;
}

void MappedFile::releaseBefore(std::size_t offset) {
    // The page size is queried once and kept for every later call.
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t end = std::min(offset, size_) / page * page;
    if (!data_ || end <= released_) return;
    // A private mapping that was only read: dropping its pages loses nothing, a later
    // read maps the file's bytes again.
    ::madvise(const_cast<std::uint8_t*>(data_) + released_, end - released_, MADV_DONTNEED);
    released_ = end;
}

void MappedFile::close() {
    // munmap needs the mapped length, which size_ still holds. The fields are reset afterwards so
    // a second close does nothing.
    if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    data_ = nullptr;
    size_ = 0;
    handle_ = nullptr;
    released_ = 0;
}
#endif

namespace {
// The file pages behind the scan are given back in large steps, so a large file never
// becomes resident as a whole.
constexpr std::uint64_t kReleaseStep = 32u << 20;

// Maps `path`; returns 0 or the carver's error code with a message.
int mapFile(const std::string& path, MappedFile& file, std::string* error) {
    switch (file.open(path)) {
        case MappedFile::Status::Ok:
            return 0;
        case MappedFile::Status::CannotSize:
            if (error) *error = "cannot read the size of " + path;
            return kCannotSize;
        case MappedFile::Status::CannotOpen:
            if (error) *error = "cannot open " + path;
            return kCannotOpen;
        case MappedFile::Status::CannotMap:
            break;
    }
    // CannotMap, and any status the switch does not return for, ends here as kNoMemory.
    if (error) *error = "cannot map " + path + " into memory";
    return kNoMemory;
}
}  // namespace

int carveFile(const std::string& path, int code, int expectedCells, const RowSink& sink, std::string* error,
              const ProgressFn& progress) {
    // Builds a one-off Carver from the code and cell count; a bad code comes back as kBadCode from
    // the overload below.
    return carveFile(Carver(code, expectedCells), path, sink, error, progress);
}

int carveFile(const Carver& carver, const std::string& path, const RowSink& sink, std::string* error,
              const ProgressFn& progress) {
    // One CarvedRow serves every row: decodeRow overwrites it each time, so a sink must copy or
    // move out whatever it keeps.
    CarvedRow row;
    return carveFile(
        carver, path,
        [&](RowView view) {
            decodeRow(view, row);
            sink(row);
        },
        error, progress);
}

int carveFile(const Carver& carver, const std::string& path, const ViewSink& sink, std::string* error,
              const ProgressFn& progress) {
    if (!carver.ok()) {
        if (error) *error = carver.error();
        return kBadCode;
    }
    MappedFile file;
    if (int rc = mapFile(path, file, error)) return rc;
    // The scan reads each page once, in file order: the pages behind it are given back.
    std::uint64_t releasedTo = 0;
    carver.scan(file.bytes(), sink, [&](std::uint64_t done, std::uint64_t total) {
        // Pages are released every 32 MiB of progress. At done = 40 MiB with releasedTo 0, the
        // first 40 MiB (page-rounded) go, and the next release waits for done to reach 72 MiB.
        if (done >= releasedTo + kReleaseStep) {
            file.releaseBefore(static_cast<std::size_t>(done));
            releasedTo = done;
        }
        // Without a progress callback the scan is always told to go on. carveFile returns 0
        // whatever the scan returns.
        return !progress || progress(done, total);
    });
    return 0;
}

int carveDatabase(const Carver& carver, const std::string& dbPath, const std::string& walPath, const ViewSink& sink,
                  CarveReport& report, const ProgressFn& progress) {
    // Reset so that a reused report carries nothing over from an earlier call.
    report = CarveReport{};
    if (!carver.ok()) {
        report.error = carver.error();
        return kBadCode;
    }
    MappedFile db, wal;
    std::string dbError;
    const int dbRc = mapFile(dbPath, db, &dbError);
    int walRc = 0;
    // If both files fail, the database's error is returned. If only the log fails, a warning is
    // added and the database is carved alone. If the database fails while a log is given, the log
    // is carved alone with a warning; with no log given, the database's error is returned.
    if (!walPath.empty()) {
        std::string walError;
        walRc = mapFile(walPath, wal, &walError);
        if (walRc != 0) {
            if (dbRc != 0) {
                report.error = dbError;
                return dbRc;
            }
            report.warnings.push_back(walError + "; the database is carved without its log");
        }
    }
    if (dbRc != 0) {
        if (walPath.empty() || walRc != 0) {
            report.error = dbError;
            return dbRc;
        }
        report.warnings.push_back(dbError + "; its log is carved with the log's own header");
    }
    // Progress runs over both files together: with a 100 MiB database and an 8 MiB log, 2 MiB into
    // the log is reported as 102 of 108 MiB.
    const std::uint64_t total = db.bytes().size() + wal.bytes().size();
    std::uint64_t base = 0, releasedTo = 0;
    MappedFile* current = &db;
    // done counts within the file being scanned, so base shifts it for progress, while releasedTo
    // and current are set anew for each file.
    const ProgressFn step = [&](std::uint64_t done, std::uint64_t) {
        if (done >= releasedTo + kReleaseStep) {
            current->releaseBefore(static_cast<std::size_t>(done));
            releasedTo = done;
        }
        if (progress && !progress(base + done, total)) {
            report.stopped = true;
            return false;
        }
        return true;
    };
    // A false from scanning the database ends the call before the log is read. A database that
    // could not be mapped is empty and is skipped.
    if (!db.bytes().empty() && !carver.scan(db.bytes(), sink, step)) return 0;
    if (wal.bytes().empty()) return 0;
    base = db.bytes().size();
    releasedTo = 0;
    current = &wal;
    // The database's bytes go to scanWal as the header; this span is empty when the database could
    // not be mapped.
    std::span<const std::uint8_t> header = db.bytes();
    // scanWal's return value is not checked. A stop requested through progress shows in
    // report.stopped, and the log's warnings join the report's list.
    carver.scanWal(wal.bytes(), header, sink, step, &report.wal);
    report.warnings.insert(report.warnings.end(), report.wal.warnings.begin(), report.wal.warnings.end());
    // A log carved without its database still returns 0, with the warning added above.
    return 0;
}

int carveDatabase(const Carver& carver, const std::string& dbPath, const std::string& walPath, const RowSink& sink,
                  CarveReport& report, const ProgressFn& progress) {
    CarvedRow row;
    return carveDatabase(
        carver, dbPath, walPath,
        [&](RowView view) {
            decodeRow(view, row);
            sink(row);
        },
        report, progress);
}

std::string walBeside(const std::string& dbPath) {
    std::error_code ec;
    const std::string wal = dbPath + "-wal";
    // The error_code overload does not throw. An error, a missing file or a non-regular file gives
    // an empty string, which carveDatabase takes as no log.
    return std::filesystem::is_regular_file(wal, ec) ? wal : std::string();
}

}  // namespace undark

namespace {
std::mutex& rowListMutex() {
    // A function-local static is initialized once, even when first called from several threads at
    // once.
    static std::mutex m;
    return m;
}
}  // namespace

std::vector<CarvedRow>& carvedRows() {
    // Rows from every carveDeletedRows call accumulate here; nothing shown clears them.
    static std::vector<CarvedRow> rows;
    return rows;
}

int carveDeletedRows(const std::vector<std::uint32_t>& pages, int carvingCode, const std::string& path,
                     int expectedCells) {
    undark::Carver carver(carvingCode, expectedCells);
    // Only the listed pages are carved.
    carver.restrictToPages(pages);
    std::vector<CarvedRow> found;
    // The sink moves each reused row out into the local list.
    const int rc = undark::carveFile(carver, path, [&](CarvedRow& r) { found.push_back(std::move(r)); });
    // A failed carve adds nothing, since rows are collected locally first; the lock is held only
    // for the append, not during the scan.
    if (rc != 0) return rc;
    std::lock_guard lock(rowListMutex());
    auto& list = carvedRows();
    list.insert(list.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
    return 0;
}
