#include "db/WalReader.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace wal;

// Frames read from the source in one call (whole frames, up to about this many bytes).
constexpr std::size_t kReadChunkBytes = std::size_t{1} << 20;

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

uint32_t littleEndian32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

struct Checksum {
    uint32_t s0 = 0;
    uint32_t s1 = 0;
    bool operator==(const Checksum&) const = default;
};

// One checksum step over a pair of words (a, b) maps (s0, s1) to
//   s0' = s0 + s1 + a,  s1' = s0 + 2 s1 + a + b,
// linear in the state with the matrix [[1, 1], [1, 2]] (modulo 2^32). So the sum over two
// halves of a page can run as two independent chains, the second from zero, and be joined
// as  state = M^k * first + second  (k = the pairs of the second half), which doubles the
// speed of the otherwise serial loop.
struct Matrix {
    uint32_t a, b, c, d;  // [[a, b], [c, d]]
};

Matrix multiply(const Matrix& x, const Matrix& y) {
    return {x.a * y.a + x.b * y.c, x.a * y.b + x.b * y.d, x.c * y.a + x.d * y.c, x.c * y.b + x.d * y.d};
}

Matrix stepPower(uint64_t k) {
    Matrix result{1, 0, 0, 1}, base{1, 1, 1, 2};
    for (; k; k >>= 1) {
        if (k & 1) result = multiply(result, base);
        base = multiply(base, base);
    }
    return result;
}

template <uint32_t (*Load)(const uint8_t*)>
void sumPairs(uint32_t& s0, uint32_t& s1, const uint8_t* p, const uint8_t* end) {
    for (; p < end; p += 8) {
        uint32_t t0 = s0 + Load(p);
        uint32_t t1 = s1 + Load(p + 4);
        s0 = t0 + s1;
        s1 = t1 + s0;
    }
}

// Adds `n` bytes (a multiple of 8) to the running checksum, words in the log's byte order.
void addChecksum(Checksum& sum, const uint8_t* p, std::size_t n, bool bigEndianWords) {
    if (bigEndianWords) sumPairs<bigEndian32>(sum.s0, sum.s1, p, p + n);
    else sumPairs<littleEndian32>(sum.s0, sum.s1, p, p + n);
}

template <uint32_t (*Load)(const uint8_t*)>
void sumHalves(Checksum& sum, const uint8_t* p, std::size_t n, const Matrix& join) {
    uint32_t a0 = sum.s0, a1 = sum.s1, b0 = 0, b1 = 0;
    const std::size_t half = n / 2;
    for (std::size_t i = 0; i < half; i += 8) {
        uint32_t ta0 = a0 + Load(p + i), ta1 = a1 + Load(p + i + 4);
        uint32_t tb0 = b0 + Load(p + half + i), tb1 = b1 + Load(p + half + i + 4);
        a0 = ta0 + a1;
        b0 = tb0 + b1;
        a1 = ta1 + a0;
        b1 = tb1 + b0;
    }
    sum.s0 = join.a * a0 + join.b * a1 + b0;
    sum.s1 = join.c * a0 + join.d * a1 + b1;
}

// The same for a page image (a multiple of 16 bytes); `join` is stepPower(n / 16).
void addPageChecksum(Checksum& sum, const uint8_t* p, std::size_t n, bool bigEndianWords, const Matrix& join) {
    if (bigEndianWords) sumHalves<bigEndian32>(sum, p, n, join);
    else sumHalves<littleEndian32>(sum, p, n, join);
}

std::string hex32(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

std::string frameText(uint64_t frame) { return "frame " + std::to_string(frame); }

// "read up to the commit at frame N" or "nothing of it is read".
std::string keptText(const WalSummary& s) {
    if (s.committedFrames == 0) return "no committed frame comes before it, so nothing of the WAL is read";
    return "the WAL is read up to its last good commit (" + frameText(s.committedFrames) + ")";
}

bool validPageSize(uint32_t size) {
    return size >= kMinPageSize && size <= kMaxPageSize && (size & (size - 1)) == 0;
}

}  // namespace

std::size_t WalBufferSource::read(uint64_t offset, std::span<uint8_t> out) const {
    if (offset >= bytes_.size()) return 0;
    std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(out.size(), bytes_.size() - offset));
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return n;
}

WalFileSource::WalFileSource(const std::string& path) {
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return;
#ifdef _WIN32
    if (_fseeki64(file_, 0, SEEK_END) == 0) size_ = static_cast<uint64_t>(_ftelli64(file_));
#else
    if (fseeko(file_, 0, SEEK_END) == 0) size_ = static_cast<uint64_t>(ftello(file_));
#endif
}

WalFileSource::~WalFileSource() {
    if (file_) std::fclose(file_);
}

std::size_t WalFileSource::read(uint64_t offset, std::span<uint8_t> out) const {
    if (!file_ || offset >= size_) return 0;
#ifdef _WIN32
    if (_fseeki64(file_, static_cast<long long>(offset), SEEK_SET) != 0) return 0;
#else
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
#endif
    return std::fread(out.data(), 1, out.size(), file_);
}

WalSummary readWalSummary(const WalSource& source, bool keepFramePages) {
    WalSummary s;
    const uint64_t size = source.size();
    if (size == 0) return s;  // an empty WAL: everything was checkpointed
    uint8_t header[kHeaderSize];
    if (size < kHeaderSize || source.read(0, header) != kHeaderSize) {
        s.warnings.push_back("The WAL is " + std::to_string(size) +
                             " bytes long, shorter than its 32-byte header; it is not read.");
        return s;
    }
    const uint32_t magic = bigEndian32(header + kHeaderMagic);
    if (magic != kMagicLittleEndian && magic != kMagicBigEndian) {
        s.warnings.push_back("The WAL does not start with the write-ahead log magic (found " + hex32(magic) +
                             "); it is not read.");
        return s;
    }
    const uint32_t version = bigEndian32(header + kHeaderVersion);
    if (version != kVersion) {
        s.warnings.push_back("The WAL has format version " + std::to_string(version) + ", not " +
                             std::to_string(kVersion) + "; it is not read.");
        return s;
    }
    const uint32_t pageSize = bigEndian32(header + kHeaderPageSize);
    if (!validPageSize(pageSize)) {
        s.warnings.push_back("The WAL names page size " + std::to_string(pageSize) +
                             ", which SQLite never uses; it is not read.");
        return s;
    }
    const bool bigEndianWords = magic == kMagicBigEndian;
    Checksum sum;
    addChecksum(sum, header, kHeaderChecksummed, bigEndianWords);
    if (sum != Checksum{bigEndian32(header + kHeaderChecksum1), bigEndian32(header + kHeaderChecksum2)}) {
        s.warnings.push_back("The WAL header does not match its checksum; it is not read.");
        return s;
    }
    s.headerValid = true;
    s.pageSize = pageSize;
    s.bigEndianChecksums = bigEndianWords;
    std::memcpy(s.salts, header + kHeaderSalt1, kSaltBytes);

    const uint32_t salt1 = bigEndian32(header + kHeaderSalt1);
    const uint32_t checkpoints = bigEndian32(header + kHeaderCheckpointSequence);
    const uint64_t frameSize = kFrameHeaderSize + pageSize;
    const Matrix join = stepPower(pageSize / 16);
    const uint64_t wholeFrames = (size - kHeaderSize) / frameSize;
    const uint64_t framesPerChunk = std::max<uint64_t>(1, kReadChunkBytes / frameSize);
    std::vector<uint8_t> chunk(
        static_cast<std::size_t>(std::min(framesPerChunk, std::max<uint64_t>(wholeFrames, 1)) * frameSize));
    uint64_t soundFrames = 0;  // frames that passed every check
    std::string damage;        // why the scan stopped early, when it is damage

    // Checks frame `frame` at `f`; false ends the scan (with `damage` set when it is).
    auto acceptFrame = [&](uint64_t frame, const uint8_t* f) {
        if (std::memcmp(f + kFrameSalt1, header + kHeaderSalt1, kSaltBytes) != 0) {
            // Frames of an earlier generation of the log follow the current ones as a
            // matter of course: salt-1 grows by one at every restart, which the checkpoint
            // sequence counts. Any other salt is damage.
            const uint32_t frameSalt1 = bigEndian32(f + kFrameSalt1);
            const uint32_t generationsBack = salt1 - frameSalt1;  // modulo 2^32
            if (generationsBack == 0 || generationsBack > checkpoints)
                damage = "WAL " + frameText(frame) + " carries a salt of no generation of this log; " +
                         keptText(s) + ".";
            return false;
        }
        Checksum next = sum;
        addChecksum(next, f, kFrameChecksummed, bigEndianWords);
        addPageChecksum(next, f + kFrameHeaderSize, pageSize, bigEndianWords, join);
        if (next != Checksum{bigEndian32(f + kFrameChecksum1), bigEndian32(f + kFrameChecksum2)}) {
            damage = "WAL " + frameText(frame) + " does not match its checksum; " + keptText(s) + ".";
            return false;
        }
        if (bigEndian32(f + kFramePageNumber) == 0) {
            damage = "WAL " + frameText(frame) + " names page 0; " + keptText(s) + ".";
            return false;
        }
        sum = next;
        soundFrames = frame;
        if (keepFramePages) s.framePages.push_back(bigEndian32(f + kFramePageNumber));
        const uint32_t databasePages = bigEndian32(f + kFrameDatabasePages);
        if (databasePages != 0) {
            s.committedFrames = frame;
            s.databasePages = databasePages;
            s.commitChecksum[0] = sum.s0;
            s.commitChecksum[1] = sum.s1;
        }
        return true;
    };

    bool ended = false;
    for (uint64_t first = 0; first < wholeFrames && !ended; first += framesPerChunk) {
        const uint64_t count = std::min(framesPerChunk, wholeFrames - first);
        const std::size_t want = static_cast<std::size_t>(count * frameSize);
        if (source.read(kHeaderSize + first * frameSize, std::span<uint8_t>(chunk.data(), want)) != want) {
            damage = "The WAL could not be read past " + frameText(first) + "; " + keptText(s) + ".";
            break;
        }
        for (uint64_t i = 0; i < count && !ended; ++i) ended = !acceptFrame(first + i + 1, chunk.data() + i * frameSize);
    }
    // A frame cut short by the end of the file is damage when it belongs to this log.
    if (!ended && damage.empty()) {
        const uint64_t tailOffset = kHeaderSize + wholeFrames * frameSize;
        uint8_t tail[kFrameHeaderSize];
        if (size - tailOffset >= kFrameHeaderSize && source.read(tailOffset, tail) == kFrameHeaderSize &&
            std::memcmp(tail + kFrameSalt1, header + kHeaderSalt1, kSaltBytes) == 0)
            damage = "The WAL ends inside " + frameText(wholeFrames + 1) + "; " + keptText(s) + ".";
    }
    if (!damage.empty()) s.warnings.push_back(damage);
    s.framesAfterCommit = soundFrames - s.committedFrames;
    s.framePages.resize(static_cast<std::size_t>(std::min<uint64_t>(s.framePages.size(), s.committedFrames)));
    s.committedBytes = s.committedFrames == 0 ? 0 : kHeaderSize + s.committedFrames * frameSize;
    return s;
}
