#pragma once
// Reader of Manifest.mbdb, the file index of backups made by older iTunes versions:
// the magic "mbdb\x05\x00" and then one record per file, folder or link, back to back.
// All integers are big-endian. The records carry no file ID (CFileListDB computes it).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct LegacyManifestRecord {
    // The five length-prefixed strings; std::nullopt for the length 0xFFFF (absent).
    std::optional<std::string> domain;
    std::optional<std::string> relativePath;
    std::optional<std::string> linkTarget;
    std::optional<std::string> dataHash;  // raw bytes
    std::optional<std::string> encryptionKey;
    uint16_t mode = 0;  // file type and permission bits
    uint32_t inodeHigh = 0, inodeLow = 0;
    uint32_t userId = 0, groupId = 0;
    uint32_t lastModified = 0, lastAccess = 0, created = 0;  // seconds since 1970
    uint32_t lengthHigh = 0, lengthLow = 0;
    uint8_t protectionClass = 0;
    std::vector<std::pair<std::string, std::string>> properties;  // in file order
    uint32_t offset = 0;      // where the record starts in the file
    uint32_t recordSize = 0;  // bytes the record takes in the file

    uint64_t length() const { return (uint64_t{lengthHigh} << 32) | lengthLow; }
};

struct LegacyManifest {
    uint64_t length = 0;       // file length
    std::vector<char> bytes;   // the whole file
    char magic[6] = {};
    std::vector<LegacyManifestRecord> records;  // file order
    // Why parsing stopped before the end of the file ("" when every record was read).
    std::string problem;
};

// Reads the whole file. Returns null (with `error` saying why, when given) when it cannot
// be opened, is empty, or does not start with the magic. A record that would run past
// the end of the file (or is otherwise unparsable) ends the parse: the records before it
// are kept and the set's `problem` says where it stopped. Nothing is printed.
std::unique_ptr<LegacyManifest> readLegacyManifest(const char* path, std::string* error = nullptr);
// As above, over bytes already in memory (a copy is kept in the set).
std::unique_ptr<LegacyManifest> parseLegacyManifest(const char* data, uint64_t size, std::string* error = nullptr);

// Files of this size or larger are refused (no real index comes near it).
constexpr uint64_t kMaxLegacyManifestBytes = 2ull * 1024 * 1024 * 1024;
