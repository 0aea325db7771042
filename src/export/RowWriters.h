#pragma once
// The row writers of the table export, one per category family (see ExportJob.h for
// what a writer does). Each takes the category's top-level records as the results view
// or the command line chose them, and a filter for the members of group records.
//
//   ExportJob job(CategoryId::ShortMessage);
//   WriteMessageRows(job, conversations, onlyDeleted);   // filter: null keeps all
#include "export/ExportJob.h"
#include "records/BaseItem.h"
#include "records/Fields.h"
#include "records/TimeText.h"

// Writes the records through a category's writer.
using RowWriter = void (*)(ExportJob& job, const ItemList& records, RecordFilter members);

// Conversations (DBITEM_MsgFriend): one line per message under "ExportHeadMessage":
// name, time, direction, text.
void WriteMessageRows(ExportJob& job, const ItemList& conversations, RecordFilter members);
// Persons (DBITEM_AdrBFriend): 16 columns under "ExportHeadAddrBook".
void WriteContactRows(ExportJob& job, const ItemList& contacts, RecordFilter members);
// The time column of a row (seconds since 1970): its date text, empty when unknown (0).
inline std::wstring rowTimeText(double time) {
    return time == 0 ? std::wstring() : FormatTimeText(static_cast<int64_t>(time), 0);
}
// Notes (DBITEM_Note): one line per note under "ExportHeadNote": title (or the start of
// the body), time, body.
void WriteNoteRows(ExportJob& job, const ItemList& notes, RecordFilter filter);
// Chats (DBITEM_WhatsAppFriend): one line per message under "ExportHeadWhatsApp": chat,
// time, direction, text.
void WriteWhatsAppRows(ExportJob& job, const ItemList& chats, RecordFilter members);
