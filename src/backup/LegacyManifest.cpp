/*
 * Parses a legacy backup index held whole in memory, in which records follow the six-byte magic
 * back to back. parseBytes moves the file into the returned set and walks it with a new bounded
 * Cursor for each record. parseRecord fills one record, and the record's offset and size come from
 * where its cursor started and stopped. The first record that cannot be read ends the walk and is
 * described in the set's problem; the records before it are kept.
 */
#include "backup/LegacyManifest.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>

namespace {

constexpr char kMagic[6] = {'m', 'b', 'd', 'b', 0x05, 0x00};

// Bounded big-endian cursor: every read checks the end first.
class Cursor {
public:
    Cursor(const unsigned char* data, uint64_t size, uint64_t pos) : data_(data), size_(size), pos_(pos) {}

    // Reads `bytes` big-endian bytes into v, most significant first. The check comes before any
    // read, which keeps pos_ at or below size_, so the subtraction cannot wrap. On a short read
    // nothing is consumed and v is left untouched.
    bool number(uint64_t& v, int bytes) {
        if (size_ - pos_ < static_cast<uint64_t>(bytes)) return false;
        v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | data_[pos_++];
        return true;
    }
    // Reads exactly sizeof(T) bytes, so the field's declared type fixes its width in the file: 1
    // byte for uint8_t, 2 for uint16_t, 4 for uint32_t.
    template <class T>
    bool number(T& out) {
        uint64_t v;
        if (!number(v, sizeof(T))) return false;
        out = static_cast<T>(v);
        return true;
    }
    bool bytes(std::string& out, uint64_t n) {
        if (size_ - pos_ < n) return false;
        out.assign(reinterpret_cast<const char*>(data_ + pos_), n);
        pos_ += n;
        return true;
    }
    // A length-prefixed string; 0xFFFF marks an absent value when `absentAllowed`.
    bool string(std::optional<std::string>& out, bool absentAllowed = true) {
        uint16_t n;
        if (!number(n)) return false;
        if (n == 0xFFFF && absentAllowed) {
            out.reset();
            return true;
        }
        out.emplace();
        return bytes(*out, n);
    }
    uint64_t pos() const { return pos_; }

private:
    const unsigned char* data_;
    uint64_t size_;
    uint64_t pos_;
};

bool parseRecord(Cursor& c, LegacyManifestRecord& r) {
    if (!c.string(r.domain) || !c.string(r.relativePath) || !c.string(r.linkTarget) ||
        !c.string(r.dataHash) || !c.string(r.encryptionKey))
        return false;
    // The five strings are followed by 40 fixed bytes: the 2-byte mode, nine 4-byte fields, the
    // 1-byte class and the 1-byte property count. A record whose five strings are all absent
    // (0xFFFF each) therefore takes 10 + 40 = 50 bytes when it has no properties.
    uint8_t propertyCount = 0;
    if (!c.number(r.mode) || !c.number(r.inodeHigh) || !c.number(r.inodeLow) || !c.number(r.userId) ||
        !c.number(r.groupId) || !c.number(r.lastModified) || !c.number(r.lastAccess) ||
        !c.number(r.created) || !c.number(r.lengthHigh) || !c.number(r.lengthLow) ||
        !c.number(r.protectionClass) || !c.number(propertyCount))
        return false;
    for (int i = 0; i < propertyCount; ++i) {
        // Property names and values have no absent marker: 0xFFFF is a real length.
        std::optional<std::string> name, value;
        if (!c.string(name, false) || !c.string(value, false)) return false;
        r.properties.emplace_back(std::move(*name), std::move(*value));
    }
    return true;
}

}  // namespace

namespace {

// Sets `error` only when the caller passed one, and always yields null, so callers can return its
// result directly.
std::unique_ptr<LegacyManifest> fail(std::string* error, const char* why) {
    if (error) *error = why;
    return nullptr;
}

std::unique_ptr<LegacyManifest> parseBytes(std::vector<char>&& file, std::string* error) {
    const uint64_t size = file.size();
    const char* data = file.data();
    if (size == 0) return fail(error, "the index file is empty");
    if (size < sizeof kMagic || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return fail(error, "the file is not a legacy backup index (no mbdb magic)");
    std::unique_ptr<LegacyManifest> set(new (std::nothrow) LegacyManifest);
    if (!set) return fail(error, "out of memory");
    try {
        set->length = size;
        std::memcpy(set->magic, data, sizeof kMagic);
        set->bytes = std::move(file);
        // The pointer is taken after the move, so it points into the buffer the set owns.
        const auto* bytes = reinterpret_cast<const unsigned char*>(set->bytes.data());
        uint64_t offset = sizeof kMagic;
        // The walk ends without a problem only when the last record stops exactly at the end of
        // the file. A file holding only the magic gives no records and no problem.
        while (offset < size) {
            Cursor c(bytes, size, offset);
            LegacyManifestRecord r;
            if (!parseRecord(c, r)) {
                char where[64];
                std::snprintf(where, sizeof where, "record at offset 0x%llx cannot be parsed",
                              static_cast<unsigned long long>(offset));
                set->problem = where;
                break;
            }
            // The record's size is how far its cursor moved, and the next record starts where this
            // one ended.
            r.offset = static_cast<uint32_t>(offset);
            r.recordSize = static_cast<uint32_t>(c.pos() - offset);
            offset = c.pos();
            set->records.push_back(std::move(r));
        }
    } catch (const std::bad_alloc&) {
        // Memory ran out part way: keep what was parsed, as for an unparsable record.
        set->problem = "out of memory part way";
    }
    return set;
}

}  // namespace

std::unique_ptr<LegacyManifest> parseLegacyManifest(const char* data, uint64_t size, std::string* error) {
    if (!data || size == 0) return fail(error, "the index file is empty");
    return parseBytes(std::vector<char>(data, data + size), error);
}

std::unique_ptr<LegacyManifest> readLegacyManifest(const char* path, std::string* error) {
    if (!path) return fail(error, "no index file given");
    // ios::ate opens the file positioned at its end, so tellg gives the length; the read then
    // seeks back to 0 before reading.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in.is_open()) return fail(error, "the index file cannot be opened");
    std::streamoff length = in.tellg();
    if (length <= 0) return fail(error, "the index file is empty");
    if (static_cast<uint64_t>(length) >= kMaxLegacyManifestBytes) return fail(error, "the index file is too large");
    std::vector<char> bytes;
    try {
        bytes.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        return fail(error, "out of memory");
    }
    in.seekg(0);
    in.read(bytes.data(), length);
    if (in.gcount() != length) return fail(error, "the index file cannot be read whole");
    return parseBytes(std::move(bytes), error);
}
