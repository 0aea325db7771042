#include "apple/NoteBody.h"

#include <array>
#include <optional>

#include "extract/Protobuf.h"

using quillmar::extract::Inflated;
using quillmar::extract::ProtobufField;
using quillmar::extract::ProtobufReader;
using quillmar::extract::ProtobufWire;

namespace {

// The path from the stored message to the text: document, note, note text.
constexpr std::array<std::uint32_t, 3> kTextPath = {2, 3, 2};

// Follows kTextPath through `bytes`. A length that runs past the end of a cut body is
// taken as far as the bytes go (and `cut` is set): the text before the cut is the note's.
bool followPath(std::string_view bytes, std::string_view& text, bool& cut) {
    ProtobufReader reader(bytes, ProtobufReader::CutFields::TakeCut);
    std::optional<ProtobufField> field;
    for (std::uint32_t wanted : kTextPath) {
        if (field) reader = reader.nested(*field);
        field = reader.find(wanted, ProtobufWire::Bytes);
        cut = cut || reader.cut();
        if (!field) return false;
    }
    text = field->bytes;
    return true;
}

}  // namespace

NoteBodyText noteTextOfProtobuf(std::string_view protobuf) {
    NoteBodyText out;
    std::string_view text;
    bool cut = false;
    if (!followPath(protobuf, text, cut)) {
        out.state = cut ? NoteBodyState::Damaged : NoteBodyState::Unreadable;
        return out;
    }
    out.text.assign(text);
    out.state = cut ? NoteBodyState::Damaged : NoteBodyState::Read;
    return out;
}

NoteBodyText readNoteBody(std::string_view stored, std::size_t cap) {
    if (stored.empty()) return {{}, NoteBodyState::Empty};
    const Inflated inflated = quillmar::extract::inflateBounded(stored, cap);
    // A body stored without compression is read as it is.
    NoteBodyText out = noteTextOfProtobuf(inflated.status == Inflated::Status::NotCompressed ? stored : inflated.bytes);
    if (inflated.status == Inflated::Status::CutAtCap && out.state != NoteBodyState::Unreadable)
        out.state = NoteBodyState::CutAtCap;
    else if (inflated.status == Inflated::Status::Damaged && out.state == NoteBodyState::Read)
        out.state = NoteBodyState::Damaged;
    return out;
}
