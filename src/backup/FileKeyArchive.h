#pragma once
// The key of one file of an encrypted backup, from the keyed archive that Manifest.db
// stores in the `file` column: $top.root names the MBFile dictionary, whose
// "EncryptionKey" names an NSData object ({"NS.data": protection class (4 bytes,
// little-endian) + 40-byte wrapped key}), next to "ProtectionClass" and "Size".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar::backup {

struct StoredFileKey {
    std::string key;                         // the 44 stored bytes; empty when the file has none
    std::optional<uint32_t> protectionClass; // "ProtectionClass"
    std::optional<uint64_t> size;            // "Size": the plaintext length
};

// nullopt when the blob is no readable archive or its root is no dictionary.
std::optional<StoredFileKey> readStoredFileKey(std::string_view metadataBlob);

}  // namespace quillmar::backup
