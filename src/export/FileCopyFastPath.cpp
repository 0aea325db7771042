#include "export/FileCopyFastPath.h"

#if defined(__linux__)
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>
#endif

namespace fs = std::filesystem;

#if defined(__linux__)

namespace {

// Bytes handed to the kernel per call: large enough to cost nothing, small enough that
// a signal or a full disk is noticed soon.
constexpr std::size_t kChunkBytes = 64u << 20;
constexpr std::size_t kBufferBytes = 1u << 20;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

// The errors after which the next, plainer way is tried (the call or the file pair is
// not supported); any other error ends the copy.
bool unsupported(int e) { return e == ENOSYS || e == EXDEV || e == EINVAL || e == EOPNOTSUPP || e == ENOTSUP; }

enum class Step { Done, Unsupported, Failed };

// Copies `size` bytes with copy_file_range or sendfile; Unsupported only before the
// first byte.
template <typename Call>
Step copyWith(Call call, off_t size, int& error) {
    off_t done = 0;
    while (done < size) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(size - done, kChunkBytes));
        const ssize_t n = call(want);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return done == 0 && unsupported(errno) ? Step::Unsupported : Step::Failed;
        }
        if (n == 0) break;  // the source shrank meanwhile: what is there is copied
        done += n;
    }
    return Step::Done;
}

Step copyByBuffer(int in, int out, int& error) {
    std::vector<char> buffer(kBufferBytes);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            return Step::Failed;
        }
        if (n == 0) return Step::Done;
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = ::write(out, buffer.data() + written, static_cast<std::size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR) continue;
                error = errno;
                return Step::Failed;
            }
            written += w;
        }
    }
}

Step copyBytes(int in, int out, off_t size, int& error) {
    if (::ioctl(out, FICLONE, in) == 0) return Step::Done;
    Step step = copyWith([&](std::size_t want) { return ::copy_file_range(in, nullptr, out, nullptr, want, 0); },
                         size, error);
    if (step != Step::Unsupported) return step;
    step = copyWith([&](std::size_t want) { return ::sendfile(out, in, nullptr, want); }, size, error);
    if (step != Step::Unsupported) return step;
    return copyByBuffer(in, out, error);
}

}  // namespace

bool CopyIntoNewFile(const fs::path& source, const fs::path& target, std::error_code& error) {
    error.clear();
    Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    // O_EXCL with O_CREAT: fails on any existing entry, a link (even a dangling one) too.
    Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                  (info.st_mode & 0777) | S_IWUSR | S_IRUSR));
    if (out.get() < 0) {
        error.assign(errno, std::generic_category());
        return false;
    }
    int failure = 0;
    const bool copied = copyBytes(in.get(), out.get(), info.st_size, failure) == Step::Done;
    const bool closed = ::close(out.release()) == 0;  // a full disk may only show here
    if (copied && closed) return true;
    error.assign(copied ? errno : failure, std::generic_category());
    ::unlink(target.c_str());
    return false;
}

#else

bool CopyIntoNewFile(const fs::path& source, const fs::path& target, std::error_code& error) {
    error.clear();
    return fs::copy_file(source, target, fs::copy_options::none, error);
}

#endif
