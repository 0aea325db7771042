/*
 * Tests parseLegacyManifest and readLegacyManifest, which turn Manifest.mbdb bytes into a
 * LegacyManifest that holds the magic, the length and a list of records. Helpers build the format
 * by hand: big-endian integers, strings with a two-byte length prefix, 0xFFFF for an absent
 * string, and a fixed block of mode, inode, ids, times, length, protection class and property
 * count. The tests check field decoding and record offsets. They also check that a wrong magic or
 * too-short input gives null, and that a record cut off at the end is dropped while earlier ones
 * are kept.
 */
#include "backup/LegacyManifest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

namespace {

const std::string kMagic("mbdb\x05\x00", 6);

// Writes v as `bytes` big-endian bytes, most significant first; for example be(501, 4) gives 00 00
// 01 F5.
std::string be(uint64_t v, int bytes) {
    std::string s;
    for (int i = bytes - 1; i >= 0; --i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
}
// A length of 0 writes two zero bytes and yields an empty string, which differs from kAbsent.
std::string str(const std::string& s) { return be(s.size(), 2) + s; }
const std::string kAbsent = "\xFF\xFF";

// One record: domain and path given, link/hash/key absent, then the 40-byte fixed part.
std::string record(const std::string& domain, const std::string& path,
                   const std::vector<std::pair<std::string, std::string>>& props = {}) {
    std::string r = str(domain) + str(path) + kAbsent + kAbsent + kAbsent;
    // Fixed part in order: mode, inode, two ids, then three times, the 8-byte length, and the
    // protection class and property count of one byte each; the test expects the third time as
    // created.
    r += be(0100644, 2) + be(0x1122334455667788ull, 8) + be(501, 4) + be(502, 4);
    r += be(1600000000, 4) + be(1600000001, 4) + be(1600000002, 4) + be(0x100000002ull, 8);
    r += be(3, 1) + be(props.size(), 1);
    for (auto& [n, v] : props) r += str(n) + str(v);
    return r;
}

using Set = std::unique_ptr<LegacyManifest>;
Set parse(const std::string& bytes) { return parseLegacyManifest(bytes.data(), bytes.size()); }

}  // namespace

TEST(LegacyManifest, MagicOnlyAndWrongMagic) {
    Set empty = parse(kMagic);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->records.empty());
    EXPECT_EQ(std::string(empty->magic, 6), kMagic);
    EXPECT_FALSE(parse(std::string("mbdb\x04\x00", 6) + record("HomeDomain", "a")));
    EXPECT_FALSE(parse("mbd"));
    EXPECT_FALSE(parse(""));
}

TEST(LegacyManifest, RecordFieldsSizeAndProperties) {
    std::string bytes = kMagic + record("HomeDomain", "Library/SMS/sms.db") +
                        record("MediaDomain", "", {{"a", "1"}, {"b", ""}, {"c", std::string("\0x", 2)}});
    Set set = parse(bytes);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->records.size(), 2u);
    const LegacyManifestRecord& r = set->records[0];
    // The two length prefixes and three absent markers take 10 bytes and the fixed part 40, giving
    // 50; the strings add 10 and 18, so 78 in all.
    EXPECT_EQ(r.recordSize, 50u + 10 + 18);
    // Records start right after the six-byte magic.
    EXPECT_EQ(r.offset, 6u);
    EXPECT_EQ(*r.domain, "HomeDomain");
    EXPECT_EQ(*r.relativePath, "Library/SMS/sms.db");
    EXPECT_FALSE(r.linkTarget || r.dataHash || r.encryptionKey);
    EXPECT_EQ(r.mode, 0100644);
    // The 8-byte inode splits into high and low 32-bit halves.
    EXPECT_EQ(r.inodeHigh, 0x11223344u);
    EXPECT_EQ(r.inodeLow, 0x55667788u);
    EXPECT_EQ(r.groupId, 502u);
    EXPECT_EQ(r.created, 1600000002u);
    // length() keeps all 8 bytes, so a size above 32 bits, 0x100000002 here, survives intact.
    EXPECT_EQ(r.length(), 0x100000002ull);
    EXPECT_EQ(r.protectionClass, 3);
    const LegacyManifestRecord& m = set->records[1];
    EXPECT_EQ(m.offset, 6u + r.recordSize);
    EXPECT_EQ(*m.relativePath, "");  // length 0: empty, not absent
    ASSERT_EQ(m.properties.size(), 3u);
    EXPECT_EQ(m.properties[0].first, "a");
    // Property values are length-bounded, so an embedded NUL byte survives.
    EXPECT_EQ(m.properties[2].second, std::string("\0x", 2));
}

TEST(LegacyManifest, RecordRunningPastTheEndKeepsEarlierOnes) {
    std::string full = kMagic + record("HomeDomain", "one") + record("HomeDomain", "two");
    size_t secondStart = kMagic.size() + record("HomeDomain", "one").size();
    // Each cut lands inside the second record, and the parser keeps the first record while
    // dropping the partial one.
    for (size_t cut = secondStart + 1; cut < full.size(); ++cut) {
        Set set = parse(full.substr(0, cut));
        ASSERT_TRUE(set) << cut;
        ASSERT_EQ(set->records.size(), 1u) << cut;
        EXPECT_EQ(*set->records[0].relativePath, "one");
    }
    // A string length far beyond the file.
    Set huge = parse(kMagic + record("HomeDomain", "one") + "\x7F\xFF" + "abc");
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->records.size(), 1u);
}

TEST(LegacyManifest, ReadsFiles) {
    fs::path dir = fs::path(QUILLMAR_BINARY_DIR) / "test-tmp" / "mbdb";
    fs::create_directories(dir);
    std::ofstream(dir / "Manifest.mbdb", std::ios::binary) << kMagic + record("HomeDomain", "x");
    std::ofstream(dir / "empty.mbdb", std::ios::binary).flush();
    Set set = readLegacyManifest((dir / "Manifest.mbdb").c_str());
    ASSERT_TRUE(set);
    EXPECT_EQ(set->records.size(), 1u);
    // length is the byte count of the whole file.
    EXPECT_EQ(set->length, kMagic.size() + record("HomeDomain", "x").size());
    // An empty file, a missing file and a null path all give null.
    EXPECT_EQ(readLegacyManifest((dir / "empty.mbdb").c_str()), nullptr);
    EXPECT_EQ(readLegacyManifest((dir / "missing.mbdb").c_str()), nullptr);
    EXPECT_EQ(readLegacyManifest(nullptr), nullptr);
}
