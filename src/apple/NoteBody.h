#pragma once
// The text of a Notes body as NoteStore.sqlite stores it: a gzip stream (rarely plain)
// holding a protocol buffer whose field 2 is the document, the document's field 3 the
// note and the note's field 2 its text (UTF-8; attachments stand in it as U+FFFC).
//
//   NoteBodyText body = readNoteBody(blob);
//   note.Body = utf8ToWide(body.text);
//   note.BodyState = body.state;   // Read, or how much was lost and why
//
// Inflation is capped (kDefaultInflateCap): a body that inflates past it is read up to
// the cap and marked CutAtCap. A damaged or truncated stream, or a protocol buffer whose
// lengths run past its end, gives the text up to the damage, marked Damaged.
#include <string>
#include <string_view>

#include "extract/Inflate.h"
#include "records/NoteRecords.h"

struct NoteBodyText {
    std::string text;  // UTF-8, possibly cut inside a character (the conversion mends it)
    NoteBodyState state = NoteBodyState::Read;
};

NoteBodyText readNoteBody(std::string_view stored, std::size_t cap = quillmar::extract::kDefaultInflateCap);
// The note text inside an inflated protocol buffer, as far as the bytes go.
NoteBodyText noteTextOfProtobuf(std::string_view protobuf);
