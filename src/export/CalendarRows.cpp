// Rows of the calendar and reminder exports.
#include "export/RowWriters.h"
#include "platform/LangText.h"
#include "records/CalendarRecords.h"
#include "records/TimeText.h"

namespace {
// Every date cell of both writers uses the same FormatAppleTimeText style (0), so start, end and
// reminder times read alike.
std::wstring dateText(double appleSeconds) { return FormatAppleTimeText(appleSeconds, 0); }
}  // namespace

// Keeps the row-writer order: BeginTable with the event count, then the header, then one
// five-column row per event (summary, start, end, location, description). The RecordFilter is
// ignored.
void WriteCalendarRows(ExportJob& job, const ItemList& events, RecordFilter) {
    job.BeginTable(events.size());
    job.SetHeader(GetLangText("ExportHeadCalendar") + L"\r\n");
    for (const BaseItem* item : events) {
        // Every item is assumed to be a DBITEM_CalendarFriend; the cast is not checked.
        const auto& e = *static_cast<const DBITEM_CalendarFriend*>(item);
        const std::wstring row = QuoteCsvField(e.Summary) + L"," + dateText(e.time) + L"," + dateText(e.EndDate) +
                                 L"," + QuoteCsvField(e.LocationTitle) + L"," + QuoteCsvField(e.Description) + L"\r\n";
        job.AddRow(kRowCsvAndPage, row, e.deleted != 0);
    }
}

// Reminders use the same record type as events: seven columns, the second always the "Remind"
// text.
void WriteReminderRows(ExportJob& job, const ItemList& reminders, RecordFilter) {
    job.BeginTable(reminders.size());
    job.SetHeader(GetLangText("ExportHeadRemind") + L"\r\n");
    // Looked up once here, not once per row.
    const std::wstring remind = GetLangText("Remind");
    const std::wstring completed = GetLangText("Completed");
    const std::wstring incomplete = GetLangText("Incomplete");
    const std::wstring high = GetLangText("High");
    const std::wstring normal = GetLangText("Normal");
    // Only a Priority of exactly 1 counts as high; 0 and every other value give the normal text.
    constexpr int32_t kHighPriority = 1;
    for (const BaseItem* item : reminders) {
        const auto& r = *static_cast<const DBITEM_CalendarFriend*>(item);
        // A CompletionDate above zero means completed; zero or below means incomplete.
        const std::wstring row = QuoteCsvField(r.Summary) + L"," + remind + L"," +
                                 (r.CompletionDate > 0 ? completed : incomplete) + L"," + dateText(r.time) + L"," +
                                 QuoteCsvField(r.LocationTitle) + L"," +
                                 (r.Priority == kHighPriority ? high : normal) + L"," +
                                 QuoteCsvField(r.Description) + L"\r\n";
        job.AddRow(kRowCsvAndPage, row, r.deleted != 0);
    }
}
