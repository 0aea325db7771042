// Rows of the WeChat exports: the contact list and the messages of conversations.
#include "export/RowWriters.h"
#include "platform/LangText.h"
#include "records/TextConv.h"
#include "records/TimeText.h"
#include "records/WxRecords.h"

void WriteWxContactRows(ExportJob& job, const ItemList& contacts, RecordFilter members) {
    job.BeginTable(contacts.size());
    job.SetHeader(GetLangText("ExportHeadWxBook") + L"\r\n");
    for (const BaseItem* item : contacts) {
        // Here the filter is applied to the contacts themselves, not to group members.
        if (!keeps(members, *item)) continue;
        const auto& c = *static_cast<const DBITEM_WxFriend*>(item);
        // Names from the phone may hold commas: every free text is quoted.
        std::wstring row = QuoteCsvField(utf8ToWide(c.userName)) + L"," + QuoteCsvField(c.displayName) + L"," +
                           QuoteCsvField(c.aliasName) + L"," + QuoteCsvField(utf8ToWide(c.region)) + L"," +
                           QuoteCsvField(c.remarkName) + L"," + c.genderText + L"," + QuoteCsvField(c.signature) + L"," +
                           QuoteCsvField(utf8ToWide(!c.socialText10.empty() ? c.socialText10 : c.encodeUserName));
        // Only a chat room gets a ninth column, so room rows have one column more than person
        // rows.
        if (c.isRoom()) {
            std::wstring names;
            // Each name is followed by ';', so members Ann and Bo give "Ann;Bo;".
            for (const DBITEM_WxFriend* m : c.roomMembers) names += m->displayName + L";";
            row += L"," + QuoteCsvField(names);
        }
        row += L"\r\n";
        job.AddRow(kRowCsvAndPage, row, c.deleted != 0);
    }
}

void WriteWxChatRows(ExportJob& job, const ItemList& conversations, RecordFilter members) {
    job.BeginTable(conversations.size());
    job.SetHeader(GetLangText("ExportWxHeader") + L"\r\n");
    const std::wstring sent = GetLangText("Send");
    const std::wstring received = GetLangText("Receive");
    const std::wstring unknown = GetLangText("Unknown");
    for (const BaseItem* item : conversations) {
        const auto& conversation = *static_cast<const DBITEM_WxFriend*>(item);
        // A conversation without messages is skipped before its name is quoted.
        if (conversation.members.empty()) continue;
        const std::wstring name = QuoteCsvField(conversation.displayName);
        for (const BaseItem* member : conversation.members) {
            if (!keeps(members, *member)) continue;
            const auto& m = *static_cast<const DBITEM_WxChat*>(member);
            // The sender may be null. Then the sender and gender columns stay empty, and the
            // message cannot count as the account's own.
            const DBITEM_WxFriend* from = m.senderFriend();
            const bool own = from && from->isAccount;
            std::wstring text = m.shownText();
            // The extra text is appended only when the media is present and the text is not empty.
            if (m.mediaState == kWxMediaPresent && !m.extraText.empty()) text += L" " + m.extraText;
            // A message from the account, or one marked kWxSent, is sent. Otherwise
            // kWxDirectionUnknown gives the unknown text, and anything else is received.
            const std::wstring row = name + L"," + QuoteCsvField(from ? from->displayName : std::wstring()) + L"," +
                                     (from ? from->genderText : std::wstring()) + L"," +
                                     FormatTimeText(static_cast<int64_t>(m.time), 0) + L"," +
                                     (own || m.direction == kWxSent ? sent : m.direction == kWxDirectionUnknown ? unknown : received) + L"," + QuoteCsvField(text) + L"\r\n";
            job.AddRow(kRowCsvAndPage, row, m.deleted != 0);
        }
    }
}
