// Rows of the call-history export.
#include <cstdio>

#include "export/RowWriters.h"
#include "platform/LangText.h"
#include "records/CallRecords.h"
#include "records/TimeText.h"

// Five columns per call: quoted name and address, time, direction (Originated nonzero gives
// dialled, else incoming), then duration or the cancelled text.
void WriteCallRows(ExportJob& job, const ItemList& calls, RecordFilter) {
    job.BeginTable(calls.size());
    job.SetHeader(GetLangText("ExportHeadCallHistory") + L"\r\n");
    const std::wstring dialled = GetLangText("DialledCall");
    const std::wstring incoming = GetLangText("IncomingCall");
    const std::wstring seconds = GetLangText("Second");
    const std::wstring cancelled = GetLangText("CancelledCall");
    for (const BaseItem* item : calls) {
        const auto& call = *static_cast<const DBITEM_CallHistory*>(item);
        // The name and the address come from the phone and may hold commas: quoted.
        std::wstring row = QuoteCsvField(call.Name) + L"," + QuoteCsvField(call.Address) + L"," +
                           FormatAppleTimeText(call.time, 0) + L"," +
                           (call.Originated != 0 ? dialled : incoming) + L",";
        // A zero Duration counts as a cancelled call, so no duration is written.
        if (call.Duration != 0) {
            wchar_t duration[64];
            // %f always prints six decimals: a Duration of 42 becomes "42.000000", followed
            // directly by the Second text with no blank between.
            std::swprintf(duration, sizeof duration / sizeof duration[0], L"%f", static_cast<double>(call.Duration));
            row += duration + seconds;
        } else {
            row += cancelled;
        }
        // Both branches leave the row open, so the line break is added here.
        job.AddRow(kRowCsvAndPage, row + L"\r\n", call.deleted != 0);
    }
}
