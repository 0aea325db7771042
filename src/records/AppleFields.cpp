// Field lists of the call, calendar, browser and voice-memo records.
#include "records/CalendarRecords.h"
#include "records/CallRecords.h"
#include "records/Fields.h"
#include "records/SafariRecords.h"
#include "records/VoiceMemoRecords.h"

namespace {
// An unchecked downcast: each field list must be used only with records of its own kind.
template <class T>
const T& as(const BaseItem& r) {
    return static_cast<const T&>(r);
}
// Every numeric member, whether a flag, count or date, becomes a double FieldValue.
FieldValue number(double v) { return v; }
}  // namespace

// A field reading one member of a record kind.
#define QM_NUMBER(T, m) {#m, [](const BaseItem& r) { return number(as<T>(r).m); }}
// Holds a view of the record's member, so the value lasts only as long as the record.
#define QM_WIDE(T, m) {#m, [](const BaseItem& r) -> FieldValue { return std::wstring_view(as<T>(r).m); }}
#define QM_UTF8(T, m) {#m, [](const BaseItem& r) -> FieldValue { return std::string_view(as<T>(r).m); }}

// Each list is built once, on the first call, into a function-local static. Field names are the
// member names given by #m, such as "Pk", and the list is passed through withBaseFields.
FieldList callFields() {
    using C = DBITEM_CallHistory;
    static const std::vector<Field> kFields = withBaseFields({
        QM_NUMBER(C, Pk), QM_WIDE(C, Name), QM_WIDE(C, Address), QM_NUMBER(C, Originated),
        QM_NUMBER(C, Answered), QM_NUMBER(C, Duration), QM_NUMBER(C, CallType), QM_NUMBER(C, Read),
        QM_NUMBER(C, DisconnectedCause), QM_NUMBER(C, FaceTimeData), QM_NUMBER(C, HandleType),
        QM_NUMBER(C, NumberAvailability), QM_NUMBER(C, Ent), QM_NUMBER(C, Opt), QM_UTF8(C, DeviceId),
        QM_UTF8(C, IsoCountryCode), QM_UTF8(C, Location), QM_UTF8(C, ServiceProvider), QM_UTF8(C, UniqueId),
    });
    return kFields;
}

FieldList calendarFields() {
    using C = DBITEM_CalendarFriend;
    static const std::vector<Field> kFields = withBaseFields({
        QM_NUMBER(C, RowId), QM_WIDE(C, Summary), QM_NUMBER(C, EndDate), QM_WIDE(C, LocationTitle),
        QM_NUMBER(C, LocationId), QM_WIDE(C, Description), QM_NUMBER(C, EntityType), QM_NUMBER(C, Priority),
        QM_NUMBER(C, CompletionDate), QM_NUMBER(C, KindMark),
    });
    return kFields;
}

FieldList safariFields() {
    using S = DBITEM_Safari;
    static const std::vector<Field> kFields = withBaseFields({
        QM_NUMBER(S, IsBookmark), QM_WIDE(S, Title), QM_WIDE(S, Url), QM_NUMBER(S, HistoryItem),
        QM_NUMBER(S, VisitTime),
    });
    return kFields;
}

FieldList voiceMemoFields() {
    using V = DBITEM_NoteVoice;
    // The memo's text members (Label, AudioName, AudioPath) are wide strings; its date, duration
    // and size are numbers.
    static const std::vector<Field> kFields = withBaseFields({
        QM_WIDE(V, Label), QM_NUMBER(V, RecordDate), QM_NUMBER(V, Duration), QM_WIDE(V, AudioName),
        QM_WIDE(V, AudioPath), QM_NUMBER(V, AudioSize),
    });
    return kFields;
}
