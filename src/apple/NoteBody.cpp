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

// The texts of a table (or other embedded object) as its own data stores them: the
// object's entries (field 3 of the data, itself field 3 of the document) each hold a note
// (field 10) whose text (field 2) is one cell.
constexpr std::uint32_t kDocument = 2, kObjectData = 3, kEntry = 3, kEntryNote = 10, kNoteText = 2;

bool collectObjectTexts(std::string_view bytes, std::string& out, bool& cut) {
    ProtobufReader top(bytes, ProtobufReader::CutFields::TakeCut);
    const auto document = top.find(kDocument, ProtobufWire::Bytes);
    if (!document) return false;
    ProtobufReader documentReader = top.nested(*document);
    const auto data = documentReader.find(kObjectData, ProtobufWire::Bytes);
    if (!data) return false;
    ProtobufReader entries = documentReader.nested(*data);
    bool any = false;
    ProtobufField entry;
    while (entries.next(entry)) {
        if (entry.number != kEntry || entry.wire != ProtobufWire::Bytes) continue;
        ProtobufReader entryReader = entries.nested(entry);
        const auto note = entryReader.find(kEntryNote, ProtobufWire::Bytes);
        if (!note) continue;
        ProtobufReader noteReader = entryReader.nested(*note);
        const auto text = noteReader.find(kNoteText, ProtobufWire::Bytes);
        cut = cut || entries.cut() || noteReader.cut();
        if (!text || text->bytes.empty()) continue;
        if (any) out += '\n';
        out.append(text->bytes);
        any = true;
    }
    return any;
}

NoteBodyText noteTextOfProtobuf(std::string_view protobuf) {
    NoteBodyText out;
    std::string_view text;
    bool cut = false;
    if (followPath(protobuf, text, cut) && !text.empty()) {
        out.text.assign(text);
        out.state = cut ? NoteBodyState::Damaged : NoteBodyState::Read;
        return out;
    }
    // No note text: the data of a table holds its cells' texts instead.
    bool objectCut = false;
    if (collectObjectTexts(protobuf, out.text, objectCut)) {
        out.state = objectCut ? NoteBodyState::Damaged : NoteBodyState::Read;
        return out;
    }
    out.text.clear();
    // An empty note (its text field present and empty) is read; bytes without a note are not.
    out.state = cut ? NoteBodyState::Damaged : (text.data() ? NoteBodyState::Read : NoteBodyState::Unreadable);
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
