/*
 * Builds a Calendar.sqlitedb whose CalendarItem table is created from the first columnCount(shape)
 * names of kItemColumns, alongside a Location table and a Calendar table holding one row. Items
 * and locations are inserted through SqliteFileWriter with bound parameters. Every addLocation and
 * addItem call takes one value from the shared seed_, which feeds the generated identifiers, so a
 * row's identifiers depend on how many such calls came before it.
 */
#include "demo/CalendarMaker.h"

#include <sstream>

namespace quillmar::demo {

namespace {
// CalendarItem of iOS 14.3 in column order; the carving shape reads its first 67.
const char* const kItemColumns[] = {
    "ROWID INTEGER PRIMARY KEY AUTOINCREMENT", "summary TEXT", "location_id INTEGER",
    "client_location_id INTEGER", "description TEXT", "start_date REAL", "start_tz TEXT", "end_date REAL",
    "end_tz TEXT", "all_day INTEGER", "calendar_id INTEGER", "orig_item_id INTEGER", "orig_date REAL",
    "organizer_id INTEGER", "self_attendee_id INTEGER", "status INTEGER", "invitation_status INTEGER",
    "availability INTEGER", "privacy_level INTEGER", "url TEXT", "last_modified REAL", "sequence_num INTEGER",
    "birthday_id INTEGER", "modified_properties INTEGER", "external_tracking_status INTEGER",
    "external_id TEXT", "external_mod_tag TEXT", "unique_identifier TEXT", "external_schedule_id TEXT",
    "external_rep BLOB", "response_comment TEXT", "last_synced_response_comment TEXT", "hidden INTEGER",
    "has_recurrences INTEGER", "has_attendees INTEGER", "UUID TEXT", "entity_type INTEGER",
    "priority INTEGER", "due_date REAL", "due_tz TEXT", "due_all_day INTEGER", "completion_date REAL",
    "creation_date REAL", "action TEXT", "app_link BLOB", "display_order INTEGER", "created_by_id INTEGER",
    "modified_by_id INTEGER", "shared_item_created_date REAL", "shared_item_created_tz TEXT",
    "shared_item_modified_date REAL", "shared_item_modified_tz TEXT", "invitation_changed_properties INTEGER",
    "default_alarm_removed INTEGER", "phantom_master INTEGER", "participation_status_modified_date REAL",
    "calendar_scale TEXT", "travel_time INTEGER", "travel_advisory_behavior INTEGER",
    "start_location_id INTEGER", "end_location_id INTEGER", "suggested_event_info_id INTEGER",
    "first_alert_date REAL", "proposed_start_date REAL", "can_forward INTEGER",
    "location_prediction_state INTEGER", "fired_ttl INTEGER", "disallow_propose_new_time INTEGER",
    "structured_data BLOB", "local_structured_data BLOB", "junk_status INTEGER", "conference_url TEXT",
    "contact_identifier TEXT", "recurrence_set TEXT", "flags INTEGER", "contact_name TEXT",
};
}  // namespace

// Both counts index kItemColumns, which holds 76 names: Ios14 takes the whole list and Classic
// stops after fired_ttl, the 67th.
int CalendarMaker::columnCount(CalendarShape shape) { return shape == CalendarShape::Classic ? 67 : 76; }

CalendarMaker::CalendarMaker(const std::filesystem::path& file, CalendarShape shape) : db_(file) {
    // Example: Classic yields CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY AUTOINCREMENT,
    // summary TEXT, ..., fired_ttl INTEGER); the separator goes before every name but the first.
    std::ostringstream sql;
    sql << "CREATE TABLE CalendarItem (";
    for (int i = 0; i < columnCount(shape); ++i) sql << (i ? ", " : "") << kItemColumns[i];
    sql << ")";
    db_.exec(sql.str());
    // The single Calendar row is the first in a fresh AUTOINCREMENT table, so it gets ROWID 1, the
    // calendar_id that addItem writes for every item.
    db_.exec("CREATE TABLE Location (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT, address TEXT, "
             "latitude REAL, longitude REAL, reference_frame INTEGER, radius REAL, routing TEXT, "
             "map_kit_handle BLOB, contact_label TEXT, item_owner_id INTEGER, UUID TEXT);"
             "CREATE TABLE Calendar (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT);"
             "INSERT INTO Calendar (title) VALUES ('Home');");
}

std::int64_t CalendarMaker::addLocation(const std::string& title) {
    // Only title and UUID are set, so every other Location column stays NULL; the post-increment
    // gives each call a new seed.
    return db_.run("INSERT INTO Location (title, UUID) VALUES (?,?)", {title, uuidFromSeed(0x10CAu + seed_++)});
}

std::int64_t CalendarMaker::addItem(const CalendarEntry& e) {
    // The phone keeps 36-character identifiers in unique_identifier and UUID and an
    // external id text; whole-second dates are stored as integers (REAL affinity).
    const std::uint64_t n = seed_++;
    return db_.run(
        "INSERT INTO CalendarItem (summary, location_id, description, start_date, start_tz, end_date, end_tz, "
        "all_day, calendar_id, last_modified, external_id, unique_identifier, UUID, entity_type, priority, "
        "completion_date, creation_date, hidden, has_recurrences, has_attendees) "
        "VALUES (?,?,?,?,'Asia/Shanghai',?,'Asia/Shanghai',0,1,?,?,?,?,?,?,?,?,0,0,0)",
        {e.summary, e.locationId, e.description.empty() ? SqlValue{} : SqlValue{e.description},
         e.startDate ? SqlValue{*e.startDate} : SqlValue{}, e.endDate, e.lastModified,
         std::string("local-") + std::to_string(n), uuidFromSeed(0xCA1000u + n), uuidFromSeed(0xCA2000u + n),
         e.entityType, e.priority, e.completionDate > 0 ? SqlValue{e.completionDate} : SqlValue{}, e.creationDate});
}

// Only the CalendarItem row is removed; a Location it points to stays.
void CalendarMaker::deleteItem(std::int64_t rowid) { db_.run("DELETE FROM CalendarItem WHERE ROWID=?", {rowid}); }

}  // namespace quillmar::demo
