// Rows of the address-book export.
#include "export/RowWriters.h"
#include "platform/LangText.h"
#include "records/ContactRecords.h"

void WriteContactRows(ExportJob& job, const ItemList& contacts, RecordFilter) {
    job.BeginTable(contacts.size());
    job.SetHeader(GetLangText("ExportHeadAddrBook") + L"\r\n");
    // Sixteen columns: name, main phone, five more phones, e-mail, two empty, URL, two
    // empty, job title, empty, address. Phone text comes from the phone's own entries
    // and names and addresses may hold commas, so every value is quoted.
    constexpr size_t kMorePhones = 5;
    for (const BaseItem* item : contacts) {
        const auto& c = *static_cast<const DBITEM_AdrBFriend*>(item);
        std::wstring row = QuoteCsvField(c.DisplayName) + L"," + QuoteCsvField(c.FirstPhonetic);
        for (size_t i = 1; i <= kMorePhones; ++i)
            row += L"," + (i < c.Phones.size() ? QuoteCsvField(c.Phones[i]) : std::wstring());
        row += L"," + QuoteCsvField(c.Email) + L",,," + QuoteCsvField(c.Url) + L",";
        row += L",," + QuoteCsvField(c.JobTitle) + L",," + QuoteCsvField(c.Address) + L"\r\n";
        job.AddRow(kRowCsvAndPage, row, c.deleted != 0);
    }
}
