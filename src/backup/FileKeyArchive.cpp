/*
 * Reads the protection class, plaintext size and stored key of one backup file from a
 * keyed-archive plist blob. It follows the UID in $top.root into $objects to reach the file's
 * dictionary. It then follows the UID under "EncryptionKey" to an object whose NS.data bytes are
 * the stored key. A field that is missing or of the wrong type is left unset, and the rest is
 * still returned.
 */
#include "backup/FileKeyArchive.h"

#include <any>

#include "backup/Plist.h"

namespace quillmar::backup {

namespace {

// The element of "$objects" that a reference names; null when it is no reference or
// points outside the array.
const Plist::Value* follow(const Plist::Array& objects, const Plist::Value& ref) {
    // The pointer form of any_cast yields null for a value that is not a Uid, and the bounds test
    // keeps a bad index from reading past the array.
    const auto* uid = std::any_cast<Plist::Uid>(&ref);
    if (!uid || uid->index >= objects.size()) return nullptr;
    return &objects[uid->index];
}

template <typename T>
const T* member(const Plist::Dictionary& d, const char* key) {
    const auto it = d.find(key);
    return it == d.end() ? nullptr : std::any_cast<T>(&it->second);
}

}  // namespace

std::optional<StoredFileKey> readStoredFileKey(std::string_view metadataBlob) {
    Plist::Dictionary top;
    try {
        // Any exception the reader throws on a malformed blob is caught below.
        Plist::readArchive(metadataBlob.data(), static_cast<int64_t>(metadataBlob.size()), top);
    } catch (...) {
        return std::nullopt;  // any failure of the reader: no key
    }
    const auto* objects = member<Plist::Array>(top, "$objects");
    const auto* roots = member<Plist::Dictionary>(top, "$top");
    if (!objects || !roots) return std::nullopt;
    const auto rootRef = roots->find("root");
    if (rootRef == roots->end()) return std::nullopt;
    const Plist::Value* rootValue = follow(*objects, rootRef->second);
    const auto* file = rootValue ? std::any_cast<Plist::Dictionary>(rootValue) : nullptr;
    if (!file) return std::nullopt;
    StoredFileKey out;
    // Negative or over-large classes are dropped before narrowing, so protectionClass stays unset.
    if (const auto* cls = member<int64_t>(*file, "ProtectionClass"); cls && *cls >= 0 && *cls <= UINT32_MAX)
        out.protectionClass = static_cast<uint32_t>(*cls);
    if (const auto* size = member<int64_t>(*file, "Size"); size && *size >= 0) out.size = static_cast<uint64_t>(*size);
    if (const auto it = file->find("EncryptionKey"); it != file->end()) {
        const Plist::Value* keyObject = follow(*objects, it->second);
        const auto* holder = keyObject ? std::any_cast<Plist::Dictionary>(keyObject) : nullptr;
        const auto* data = holder ? member<Plist::Data>(*holder, "NS.data") : nullptr;
        // Without NS.data the key stays empty, which callers read as a file with no key.
        if (data) out.key.assign(data->begin(), data->end());
    }
    return out;
}

}  // namespace quillmar::backup
