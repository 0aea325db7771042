// Rows of the WhatsApp export.
#include "export/RowWriters.h"
#include "platform/LangText.h"
#include "records/TimeText.h"
#include "records/WhatsAppRecords.h"

void WriteWhatsAppRows(ExportJob& job, const ItemList& chats, RecordFilter members) {
    // The table is sized by the number of chats, not of messages.
    job.BeginTable(chats.size());
    job.SetHeader(GetLangText("ExportHeadWhatsApp") + L"\r\n");
    const std::wstring sent = GetLangText("Send");
    const std::wstring received = GetLangText("Receive");
    for (const BaseItem* item : chats) {
        const auto& chat = *static_cast<const DBITEM_WhatsAppFriend*>(item);
        // A partner's name may hold a comma: it is quoted like the text.
        const std::wstring name = QuoteCsvField(chat.ChatName);
        for (const BaseItem* member : chat.members) {
            // The filter applies to the messages, while every chat is visited.
            if (!keeps(members, *member)) continue;
            const auto& m = *static_cast<const DBITEM_WhatsApp*>(member);
            // A time of 0 gives an empty column through rowTimeText. Only IsFromMe equal to 1
            // counts as sent; any other value counts as received.
            const std::wstring row = name + L"," + rowTimeText(m.time) + L"," +
                                     (m.IsFromMe == 1 ? sent : received) + L"," + QuoteCsvField(m.Text) + L"\r\n";
            job.AddRow(kRowCsvAndPage, row, m.deleted != 0);
        }
    }
}
