#pragma once
// A bounded reader of protocol-buffer bytes (the wire format only, no schema): fields one
// at a time as views into the bytes, nested messages opened as readers of their own
// bytes. Every length is checked against what is left, a varint is at most ten bytes,
// and nesting is limited, so bytes from a phone (or from anywhere) can only stop the
// walk, never read past their end or recurse without bound.
//
//   ProtobufReader top(bytes);
//   ProtobufField f;
//   while (top.next(f))
//       if (f.number == 2 && f.wire == ProtobufWire::Bytes) {
//           ProtobufReader inner = top.nested(f);   // the field's bytes as a message
//           ...
//       }
//   if (top.failed()) ...   // the bytes ended inside a field, or nesting went too deep
//
// Used by the note bodies of the Notes app; a messenger's protocol buffers read the same way.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quillmar::extract {

enum class ProtobufWire : std::uint8_t { Varint = 0, Fixed64 = 1, Bytes = 2, StartGroup = 3, EndGroup = 4, Fixed32 = 5 };

struct ProtobufField {
    std::uint32_t number = 0;
    ProtobufWire wire = ProtobufWire::Varint;
    std::uint64_t value = 0;           // Varint, Fixed64, Fixed32
    std::string_view bytes;            // Bytes: the field's content
};

class ProtobufReader {
public:
    // Nesting deeper than this stops the walk (a message a thousand levels deep is not a
    // note; it is an attack on the stack of whoever reads it recursively).
    static constexpr int kMaxDepth = 64;

    // What a Bytes field whose length runs past the end of the bytes gives: a failure
    // (Strict), or the bytes that are there, as the last field, with cut() set (TakeCut:
    // for data known to be cut short, whose beginning is still worth having).
    enum class CutFields { Strict, TakeCut };

    explicit ProtobufReader(std::string_view bytes, CutFields cutFields = CutFields::Strict, int depth = 0)
        : rest_(bytes), depth_(depth), takeCut_(cutFields == CutFields::TakeCut) {
        if (depth > kMaxDepth) fail();
    }
    explicit ProtobufReader(std::span<const std::uint8_t> bytes, CutFields cutFields = CutFields::Strict)
        : ProtobufReader(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), cutFields) {}

    // Reads the next field. False at the end of the bytes or when they are malformed
    // (then failed() is true and the reader stays at the end).
    bool next(ProtobufField& field);
    // The bytes of a Bytes field read as a message one level deeper.
    ProtobufReader nested(const ProtobufField& field) const {
        return ProtobufReader(field.bytes, takeCut_ ? CutFields::TakeCut : CutFields::Strict, depth_ + 1);
    }
    // The first field with this number and wire type, read from the current position.
    std::optional<ProtobufField> find(std::uint32_t number, ProtobufWire wire);

    bool failed() const { return failed_; }
    // A field was taken cut short (CutFields::TakeCut only).
    bool cut() const { return cut_; }
    bool atEnd() const { return rest_.empty(); }
    int depth() const { return depth_; }

    // Reads a varint from the front of `bytes` (at most ten bytes) and drops it; nullopt
    // when the bytes end inside it or it is longer than ten bytes.
    static std::optional<std::uint64_t> readVarint(std::string_view& bytes);

private:
    void fail() {
        failed_ = true;
        rest_ = {};
    }
    std::string_view rest_;
    int depth_ = 0;
    bool takeCut_ = false;
    bool failed_ = false;
    bool cut_ = false;
};

}  // namespace quillmar::extract
