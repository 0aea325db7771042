/*
 * Decodes protocol-buffer wire fields one at a time from a shrinking view of the bytes. next reads
 * a tag varint, splits it into field number and wire type, reads that type's payload and drops it
 * from the front. Malformed or short input calls fail, which empties the view, so every later call
 * returns false; find calls next until a field matches.
 */
#include "extract/Protobuf.h"

namespace quillmar::extract {

namespace {
constexpr int kMaxVarintBytes = 10;
constexpr unsigned kWireBits = 3;
constexpr std::uint64_t kWireMask = 7;
// Field numbers are limited to 29 bits, since the tag also carries three bits of wire type.
constexpr std::uint64_t kMaxFieldNumber = (1u << 29) - 1;
constexpr std::size_t kFixed64Bytes = 8, kFixed32Bytes = 4;

std::uint64_t littleEndian(std::string_view b, std::size_t n) {
    std::uint64_t v = 0;
    // Walks from the last byte down, shifting each in, so b[0] ends as the lowest byte; callers
    // check that n bytes remain.
    for (std::size_t i = n; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(b[i]);
    return v;
}
}  // namespace

std::optional<std::uint64_t> ProtobufReader::readVarint(std::string_view& bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < kMaxVarintBytes; ++i) {
        // Running out before a byte without the continuation bit returns nullopt, and `bytes` is
        // left unchanged, because the prefix is removed only on success.
        if (static_cast<std::size_t>(i) >= bytes.size()) return std::nullopt;
        const auto b = static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
        // Seven bits per byte, lowest group first: bytes 0x96 0x01 give 0x16 | (1 << 7) = 150.
        v |= static_cast<std::uint64_t>(b & 0x7f) << (7 * i);
        if (!(b & 0x80)) {
            bytes.remove_prefix(static_cast<std::size_t>(i) + 1);
            return v;
        }
    }
    return std::nullopt;
}

bool ProtobufReader::next(ProtobufField& field) {
    if (rest_.empty() || failed_) return false;
    const auto tag = readVarint(rest_);
    // Field number 0, or one past the limit, is malformed.
    if (!tag || (*tag >> kWireBits) == 0 || (*tag >> kWireBits) > kMaxFieldNumber) {
        fail();
        return false;
    }
    // Reset, so a value or bytes from the previous field cannot carry over into this one.
    field = ProtobufField{};
    field.number = static_cast<std::uint32_t>(*tag >> kWireBits);
    switch (*tag & kWireMask) {
        case 0: {
            const auto v = readVarint(rest_);
            if (!v) break;
            field.wire = ProtobufWire::Varint;
            field.value = *v;
            return true;
        }
        case 1:
            if (rest_.size() < kFixed64Bytes) break;
            field.wire = ProtobufWire::Fixed64;
            field.value = littleEndian(rest_, kFixed64Bytes);
            rest_.remove_prefix(kFixed64Bytes);
            return true;
        case 2: {
            const auto len = readVarint(rest_);
            if (!len) break;
            if (*len > rest_.size()) {
                // With TakeCut, the remaining bytes become this field and the view is emptied, so
                // it is the last field, and cut_ records that it is short.
                if (!takeCut_) break;
                cut_ = true;
                field.wire = ProtobufWire::Bytes;
                field.bytes = rest_;
                rest_ = {};
                return true;
            }
            field.wire = ProtobufWire::Bytes;
            field.bytes = rest_.substr(0, static_cast<std::size_t>(*len));
            rest_.remove_prefix(static_cast<std::size_t>(*len));
            return true;
        }
        case 3:
        case 4:
            // Groups carry no length: their fields follow as ordinary fields.
            field.wire = static_cast<ProtobufWire>(*tag & kWireMask);
            return true;
        case 5:
            if (rest_.size() < kFixed32Bytes) break;
            field.wire = ProtobufWire::Fixed32;
            field.value = littleEndian(rest_, kFixed32Bytes);
            rest_.remove_prefix(kFixed32Bytes);
            return true;
        // Wire types 6 and 7 land here, and every case that breaks out, such as a truncated
        // payload, also reaches fail.
        default:
            break;
    }
    fail();
    return false;
}

std::optional<ProtobufField> ProtobufReader::find(std::uint32_t number, ProtobufWire wire) {
    ProtobufField f;
    // Fields before the match are consumed and lost; when nothing matches, the reader ends at the
    // end of the bytes or failed.
    while (next(f))
        if (f.number == number && f.wire == wire) return f;
    return std::nullopt;
}

}  // namespace quillmar::extract
