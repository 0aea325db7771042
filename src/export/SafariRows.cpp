// Rows of the browser history and bookmark export.
#include "export/RowWriters.h"
#include "platform/LangText.h"
#include "records/SafariRecords.h"

void WriteSafariRows(ExportJob& job, const ItemList& records, RecordFilter) {
    job.BeginTable(records.size());
    job.SetHeader(GetLangText("ExportHeadSafari") + L"\r\n");
    for (const BaseItem* item : records) {
        const auto& r = *static_cast<const DBITEM_Safari*>(item);
        // A URL may hold commas (query strings): quoted like the title.
        job.AddRow(kRowCsvAndPage, QuoteCsvField(r.Title) + L"," + QuoteCsvField(r.Url) + L"\r\n", r.deleted != 0);
    }
}
