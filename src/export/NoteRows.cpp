// Rows of the note export.
#include "export/RowWriters.h"
#include "platform/LangText.h"
#include "records/NoteRecords.h"
#include "records/TimeText.h"

namespace {
// A note without a title is headed by the start of its body.
constexpr std::size_t kHeadingChars = 16;
}  // namespace

void WriteNoteRows(ExportJob& job, const ItemList& notes, RecordFilter filter) {
    job.BeginTable(notes.size());
    job.SetHeader(GetLangText("ExportHeadNote") + L"\r\n");
    for (const BaseItem* item : notes) {
        if (!keeps(filter, *item)) continue;
        const auto& n = *static_cast<const DBITEM_Note*>(item);
        const std::wstring heading = n.Title.empty() ? n.Body.substr(0, kHeadingChars) : n.Title;
        const std::wstring row = QuoteCsvField(heading) + L"," + rowTimeText(n.time) +
                                 L"," + QuoteCsvField(n.Body) + L"\r\n";
        job.AddRow(kRowCsvAndPage, row, n.deleted != 0);
    }
}
