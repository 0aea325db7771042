#pragma once
// The rows of the results page: which template each category's rows use and what they
// show. Main-list rows summarise a record (a conversation's name, badge, last message
// and day; a call's columns; a day of photos ...); the detail list shows a conversation's
// messages as chat bubbles, a single record as a card of its fields under their
// translated labels, and a day of files as lines of previews. Deleted records are drawn
// in orange. Everything is read through the category's field lists, by field name.
//
//   const RowStyle& style = RowStyleOf(category);
//   CControlUI* row = CDialogBuilder::Create(style.mainTemplate, &manager);
//   FillMainRow(*row, record, category, output, shownMembers);
#include <QString>

#include <cstddef>

#include "analysis/CategoryTable.h"
#include "duilib/UIlib.h"
#include "records/BaseItem.h"

namespace quillmar::app {

// The text colour of a call without a name (0xRRGGBB).
inline constexpr unsigned kUnnamedCallColour = 0x14DEC9;

// How a category's rows look.
struct RowStyle {
    const char* mainTemplate;      // a row of the main list
    const char* detailTemplate;    // a received message, a record's card or a line of files
    const char* sentTemplate;      // a sent message (conversation categories), else null
    const char* previewTemplate;   // one file of a line (file categories), else null
    int previewsPerLine;           // files on one line of the detail list (file categories)
};
const RowStyle& RowStyleOf(int category);

// The language text of a field's label ("Field" + the field's name); empty when the
// language has none (the field is then a technical one that cards leave out).
QString FieldLabel(const char* fieldName);

// A field's value as text: numbers without a fraction as integers, times as dates, a
// list of texts joined by "; ". Empty when the list lacks the field. The dates of
// `category` are read in its epoch (see DateText).
QString FieldText(const BaseItem& record, FieldList fields, const char* name, int category = -1);

// A date in the shared form: 0 "YYYY-MM-DD hh:mm:ss", 1 "YYYY-MM-DD"; empty for no time.
// Calls, calendar items, reminders and voice memos count their dates from 2001-01-01;
// the other categories keep seconds since 1970.
QString DateText(double time, int form = 0, int category = -1);

// Fills a main-list row of `record`. `members` is the number of a group's members that
// the view offers (the badge and the count of a day); deleted members colour the row.
void FillMainRow(DuiLib::CControlUI& row, const BaseItem& record, int category,
                 const analysis::CategoryOutput& output, std::size_t members);

// True when a conversation's message was sent by the phone's owner.
bool IsSentMessage(const BaseItem& message, const analysis::CategoryOutput& output);
// Fills a chat bubble: sender, time and text of one message of `conversation`.
void FillChatRow(DuiLib::CControlUI& row, const BaseItem& message, const BaseItem& conversation,
                 const analysis::CategoryOutput& output);
// Fills the card of a record: its title and its fields (not the empty ones) with their
// labels. The card's actions ("openurl", "copyurl", "btn_openfile") show when the record
// has a link or a file of its own.
void FillCard(DuiLib::CControlUI& card, const BaseItem& record, FieldList fields, int category);

// What a record points at: its link ("Url"), its file on disk ("diskPath", "AudioPath"),
// the pictures it holds ("AttachmentPaths").
QString RecordUrl(const BaseItem& record, FieldList fields);
QString RecordFile(const BaseItem& record, FieldList fields);

}  // namespace quillmar::app
