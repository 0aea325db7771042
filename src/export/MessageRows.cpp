// Rows of the message export.
#include "export/RowWriters.h"
#include "platform/LangText.h"
#include "records/MessageRecords.h"
#include "records/TimeText.h"

void WriteMessageRows(ExportJob& job, const ItemList& conversations, RecordFilter members) {
    // The progress moves per written message.
    std::size_t rows = 0;
    for (const BaseItem* item : conversations)
        for (const BaseItem* member : static_cast<const FriendItem*>(item)->members) rows += keeps(members, *member);
    job.BeginTable(rows);
    job.SetHeader(GetLangText("ExportHeadMessage") + L"\r\n");
    const std::wstring sent = GetLangText("Send");
    const std::wstring received = GetLangText("Receive");
    // Current phones let a sent message be edited or unsent: the row says so after the
    // text (the latest text; an unsent message has none left).
    const std::wstring edited = GetLangText("MessageEdited");
    const std::wstring unsent = GetLangText("MessageUnsent");
    for (const BaseItem* item : conversations) {
        const auto& conversation = *static_cast<const DBITEM_MsgFriend*>(item);
        // A contact's name may hold a comma: it is quoted like the text.
        const std::wstring name = QuoteCsvField(conversation.displayName);
        for (const BaseItem* member : conversation.members) {
            if (!keeps(members, *member)) continue;
            const auto& m = *static_cast<const DBITEM_Message*>(member);
            std::wstring text = m.text;
            if (m.date_retracted != 0) text += L" " + unsent;
            else if (m.date_edited != 0) text += L" " + edited;
            std::wstring row = name + L"," + FormatTimeText(static_cast<int64_t>(m.time), 0) + L"," +
                               (m.is_sent != 0 ? sent : received) + L"," + QuoteCsvField(text) + L"\r\n";
            job.AddRow(kRowCsvAndPage, row, m.deleted != 0);
        }
    }
}
