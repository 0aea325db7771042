/*
 * Helpers for the SILK tests locate the vector folder in the source tree and read whole files as
 * bytes or as 16-bit PCM. They also split a vector file into packets and build voice files from
 * packets with a chosen prefix and end. packetsOf reads the layout voiceFile writes: a 2-byte
 * little-endian length before each payload. That lets a test take real packets, alter or drop
 * some, and rebuild a file. tempDir and writeBytes give a fresh scratch folder and put bytes into
 * it.
 */
#pragma once
// Test vectors of tests/silk/data (made by scripts/make-silk-vectors) and small builders
// of SILK voice files.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace silktest {

// QUILLMAR_SOURCE_DIR must be defined by the build, so the data is found from any working
// directory.
inline std::filesystem::path dataDir() { return std::filesystem::path(QUILLMAR_SOURCE_DIR) / "tests/silk/data"; }

inline std::vector<std::uint8_t> readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // The whole file is read through the stream buffer. A file that cannot be opened yields an
    // empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<std::int16_t> readPcm(const std::filesystem::path& p) {
    const std::vector<std::uint8_t> b = readBytes(p);
    // An odd trailing byte is ignored by the halving.
    std::vector<std::int16_t> s(b.size() / 2);
    for (std::size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<std::int16_t>(b[2 * i] | (b[2 * i + 1] << 8));
    return s;
}

// The packets of a vector file (which starts with 0x02 "#!SILK_V3").
inline std::vector<std::vector<std::uint8_t>> packetsOf(const std::vector<std::uint8_t>& file) {
    std::vector<std::vector<std::uint8_t>> out;
    // Offset 10 skips the leading 0x02 and the nine bytes of "#!SILK_V3".
    std::size_t p = 10;
    while (p + 2 <= file.size()) {
        const unsigned n = file[p] | (file[p + 1] << 8);
        // A length with the high bit set, such as the 0xFFFF end mark, ends the list. So does a
        // payload running past the file, whose partial packet is not kept.
        if (n & 0x8000 || p + 2 + n > file.size()) break;
        out.emplace_back(file.begin() + static_cast<long>(p + 2), file.begin() + static_cast<long>(p + 2 + n));
        p += 2 + n;
    }
    return out;
}

// A voice file: the prefix bytes, "#!SILK_V3", the packets, and the end bytes.
inline std::vector<std::uint8_t> voiceFile(const std::vector<std::vector<std::uint8_t>>& packets,
                                           const std::vector<std::uint8_t>& prefix = {0x02},
                                           const std::vector<std::uint8_t>& end = {0xFF, 0xFF}) {
    std::vector<std::uint8_t> f = prefix;
    const std::string magic = "#!SILK_V3";
    f.insert(f.end(), magic.begin(), magic.end());
    for (const auto& p : packets) {
        // The length goes low byte first. An empty packet writes 0x00 0x00, the zero length that
        // marks a lost packet.
        f.push_back(static_cast<std::uint8_t>(p.size()));
        f.push_back(static_cast<std::uint8_t>(p.size() >> 8));
        f.insert(f.end(), p.begin(), p.end());
    }
    f.insert(f.end(), end.begin(), end.end());
    return f;
}

inline std::filesystem::path tempDir(const std::string& name) {
    const auto d = std::filesystem::temp_directory_path() / ("quillmar_silk_" + name);
    // Any folder left under the same name is removed, so each call starts empty.
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

inline void writeBytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

}  // namespace silktest
