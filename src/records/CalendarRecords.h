#pragma once
// One CalendarItem row: a calendar event (entity type 2) or a reminder (3).
#include <cstdint>
#include <string>

#include "records/BaseItem.h"
#include "records/Fields.h"

// entity_type values of CalendarItem.
inline constexpr int32_t kCalendarEventEntity = 2;
inline constexpr int32_t kReminderEntity = 3;

class DBITEM_CalendarFriend : public BaseItem {
public:
    DBITEM_CalendarFriend() {
        titleText = &Summary;
        bodyText = &Description;
    }

    int32_t KindMark = 0;  // -1: the item belongs to the other category of the database
    int32_t RowId = -1;
    std::wstring Summary;
    int32_t LocationId = 0;
    int32_t EntityType = 0;  // 3: a reminder; any other value (2, NULL): an event
    int32_t Priority = 0;  // 1 = high
    std::wstring Description;
    double CompletionDate = 0;  // 0: not completed
    double EndDate = 0;         // end_date, or last_modified when end_date is not positive
    std::wstring LocationTitle;
    // time: start_date, or creation_date when start_date is not positive (seconds since
    // 2001-01-01 UTC, unchanged).
};

// Field list of a calendar item (records/Fields.h).
FieldList calendarFields();
