#pragma once
// Readers of big-endian integers (most significant byte first), the byte order of SQLite
// files, their write-ahead logs and binary property lists. Header-only: modules that link
// nothing of ours (the carver) use it too. Every reader takes a pointer to bytes the
// caller has checked are there.
#include <cstddef>
#include <cstdint>

namespace byteorder {

inline std::uint16_t readBE16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((std::uint16_t{p[0]} << 8) | p[1]);
}

inline std::uint32_t readBE32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

inline std::uint64_t readBE64(const std::uint8_t* p) {
    return (std::uint64_t{readBE32(p)} << 32) | readBE32(p + 4);
}

// The unsigned integer of n bytes (0..8) at p.
inline std::uint64_t readBE(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

// The two's-complement integer of n bytes (0..8) at p, sign-extended to 64 bits.
inline std::int64_t readSignedBE(const std::uint8_t* p, std::size_t n) {
    std::uint64_t u = readBE(p, n);
    if (n > 0 && n < 8 && (u >> (n * 8 - 1)) & 1u) u |= ~0ull << (n * 8);
    return static_cast<std::int64_t>(u);
}

}  // namespace byteorder
