#pragma once
// The row writers of the table export, one per category family (see ExportJob.h for
// what a writer does). Each takes the category's top-level records as the results view
// or the command line chose them, and a filter for the members of group records.
//
//   ExportJob job(CategoryId::ShortMessage);
//   WriteMessageRows(job, conversations, onlyDeleted);   // filter: null keeps all
#include <filesystem>
#include <string>
#include <vector>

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

// Calls (DBITEM_CallHistory) under "ExportHeadCallHistory": name, number, time,
// direction, duration (or the not-connected text).
void WriteCallRows(ExportJob& job, const ItemList& calls, RecordFilter members);
// Calendar events (DBITEM_CalendarFriend) under "ExportHeadCalendar": title, start,
// end, location, description.
void WriteCalendarRows(ExportJob& job, const ItemList& events, RecordFilter members);
// Reminders (DBITEM_CalendarFriend) under "ExportHeadRemind": title, type, status,
// time, location, priority, notes.
void WriteReminderRows(ExportJob& job, const ItemList& reminders, RecordFilter members);
// Visits and bookmarks (DBITEM_Safari) under "ExportHeadSafari": title, address.
void WriteSafariRows(ExportJob& job, const ItemList& records, RecordFilter members);
// Voice memos (DBITEM_NoteVoice): each recording copied into the category folder's
// "VoiceMemo" folder under its label (ExportVoiceMemos), and a table under
// "ExportHeadVoiceMemo": label, date, duration, the copy's name.
void WriteVoiceMemoRows(ExportJob& job, const ItemList& memos, RecordFilter members);

// What a voice-memo export copied: the copy of each memo in list order (empty where
// none was made: no recording in the backup, or a copy error named in `errors`).
struct VoiceMemoExport {
    std::filesystem::path folder;
    std::vector<std::filesystem::path> files;
    std::size_t copied = 0;
    std::vector<std::string> errors;
};
// Copies the memos' recordings into `folder` (created), each as its label made safe
// (SafeFileStem) with the recording's extension; existing files are never replaced.
VoiceMemoExport ExportVoiceMemos(const ItemList& memos, const std::filesystem::path& folder);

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

// WeChat contacts (DBITEM_WxFriend) under "ExportHeadWxBook": user name, nickname, alias,
// region, remark, gender, signature, other; a chat room's member names last.
void WriteWxContactRows(ExportJob& job, const ItemList& contacts, RecordFilter members);
// WeChat conversations (DBITEM_WxFriend with DBITEM_WxChat members) under
// "ExportWxHeader": conversation, sender, gender, time, direction, text.
void WriteWxChatRows(ExportJob& job, const ItemList& conversations, RecordFilter members);
