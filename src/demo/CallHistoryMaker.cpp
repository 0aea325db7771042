/*
 * Builds a CallHistory.storedata holding one of two ZCALLRECORD layouts plus the ZCALLDBPROPERTIES
 * and Z_PRIMARYKEY tables. The constructor keeps the shape in shape_ because addCall must build an
 * insert that fits that layout: the nineteen columns it names exist in both tables, and only the
 * Ios9 table has the extra ZDEVICE_ID. Each call row takes a fresh seed for its ZUNIQUE_ID.
 */
#include "demo/CallHistoryMaker.h"

namespace quillmar::demo {

namespace {
// Twenty-one columns, matching columnCount for Ios9; ZADDRESS is declared BLOB and comes last, and
// ZDEVICE_ID sits between ZDURATION and ZISO_COUNTRY_CODE.
constexpr const char* kIos9Table =
    "CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZANSWERED INTEGER, "
    "ZCALL_CATEGORY INTEGER, ZCALLTYPE INTEGER, ZDISCONNECTED_CAUSE INTEGER, ZFACE_TIME_DATA INTEGER, "
    "ZHANDLE_TYPE INTEGER, ZNUMBER_AVAILABILITY INTEGER, ZORIGINATED INTEGER, ZREAD INTEGER, ZDATE TIMESTAMP, "
    "ZDURATION FLOAT, ZDEVICE_ID VARCHAR, ZISO_COUNTRY_CODE VARCHAR, ZLOCATION VARCHAR, ZNAME VARCHAR, "
    "ZSERVICE_PROVIDER VARCHAR, ZUNIQUE_ID VARCHAR UNIQUE, ZADDRESS BLOB)";
// Forty-four columns, matching columnCount for Current; here ZADDRESS is VARCHAR and sits among
// the text columns, so column positions differ from the Ios9 table.
constexpr const char* kCurrentTable =
    "CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZANSWERED INTEGER, "
    "ZAUTOANSWEREDREASON INTEGER, ZCALLDIRECTORYIDENTITYTYPE INTEGER, ZCALL_CATEGORY INTEGER, ZCALLTYPE INTEGER, "
    "ZCOMMUNICATIONTRUSTSCORE INTEGER, ZDISCONNECTED_CAUSE INTEGER, ZFACE_TIME_DATA INTEGER, "
    "ZFILTERED_OUT_REASON INTEGER, ZHANDLE_TYPE INTEGER, ZHASMESSAGE INTEGER, ZJUNKCONFIDENCE INTEGER, "
    "ZNEEDEDSCANNOUNCEMENT INTEGER, ZNUMBER_AVAILABILITY INTEGER, ZORIGINATED INTEGER, ZORIGINATINGUITYPE INTEGER, "
    "ZREAD INTEGER, ZSCREENSHARINGTYPE INTEGER, ZUSEDEMERGENCYVIDEOSTREAMING INTEGER, ZVERIFICATIONSTATUS INTEGER, "
    "ZWASEMERGENCYCALL INTEGER, ZINITIATOR INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZADDRESS VARCHAR, "
    "ZBLOCKEDBYEXTENSION VARCHAR, ZBLOCKEDBYEXTENSIONNAME VARCHAR, ZIDENTITYEXTENSION VARCHAR, "
    "ZISO_COUNTRY_CODE VARCHAR, ZJUNKIDENTIFICATIONCATEGORY VARCHAR, ZLOCATION VARCHAR, ZNAME VARCHAR, "
    "ZORIGINATINGDEVICENAME VARCHAR, ZSERVICE_PROVIDER VARCHAR, ZUNIQUE_ID VARCHAR, ZCONVERSATIONID BLOB, "
    "ZIMAGEURL VARCHAR, ZLOCALPARTICIPANTUUID BLOB, ZOUTGOINGLOCALPARTICIPANTUUID BLOB, "
    "ZPARTICIPANTGROUPUUID BLOB, ZREMINDERUUID BLOB)";
// Z_ENT of every call row; it equals the entity number of the CallRecord row inserted into
// Z_PRIMARYKEY.
constexpr std::int64_t kCallEntity = 2;
constexpr std::int64_t kPhoneCall = 1;
}  // namespace

int CallHistoryMaker::columnCount(CallHistoryShape shape) { return shape == CallHistoryShape::Ios9 ? 21 : 44; }

CallHistoryMaker::CallHistoryMaker(const std::filesystem::path& file, CallHistoryShape shape)
    : db_(file), shape_(shape) {
    db_.exec(shape == CallHistoryShape::Ios9 ? kIos9Table : kCurrentTable);
    // ZCALLDBPROPERTIES is created but never filled.
    db_.exec("CREATE TABLE ZCALLDBPROPERTIES (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
             "ZTIMER_ALL FLOAT, ZTIMER_INCOMING FLOAT, ZTIMER_LAST FLOAT, ZTIMER_LIFETIME FLOAT, ZTIMER_OUTGOING FLOAT);"
             "CREATE TABLE Z_PRIMARYKEY (Z_ENT INTEGER PRIMARY KEY, Z_NAME VARCHAR, Z_SUPER INTEGER, Z_MAX INTEGER);"
             "INSERT INTO Z_PRIMARYKEY VALUES (2, 'CallRecord', 0, 0);");
}

std::int64_t CallHistoryMaker::addCall(const CallEntry& c) {
    const std::string unique = uuidFromSeed(0xCA11u + seed_++);
    const SqlValue name = c.name.empty() ? SqlValue{} : SqlValue{c.name};
    const std::int64_t originated = c.originated ? 1 : 0, answered = c.answered ? 1 : 0;
    // Nineteen columns and nineteen placeholders, plus one more of each for Ios9; the vector below
    // must keep the same order.
    const std::string sql =
        "INSERT INTO ZCALLRECORD (Z_ENT, Z_OPT, ZANSWERED, ZCALL_CATEGORY, ZCALLTYPE, ZDISCONNECTED_CAUSE, "
        "ZFACE_TIME_DATA, ZHANDLE_TYPE, ZNUMBER_AVAILABILITY, ZORIGINATED, ZREAD, ZDATE, ZDURATION, "
        "ZISO_COUNTRY_CODE, ZLOCATION, ZNAME, ZSERVICE_PROVIDER, ZUNIQUE_ID, ZADDRESS" +
        std::string(shape_ == CallHistoryShape::Ios9 ? ", ZDEVICE_ID" : "") + ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?" +
        (shape_ == CallHistoryShape::Ios9 ? ",?" : "") + ")";
    // Columns that get no value, such as the newer ones of the Current table, are left NULL.
    // ZFACE_TIME_DATA is NULL and ZREAD is 1 for every call.
    std::vector<SqlValue> values = {kCallEntity, std::int64_t{1}, answered, std::int64_t{1}, kPhoneCall,
                                    std::int64_t{0}, SqlValue{}, std::int64_t{2}, std::int64_t{0}, originated,
                                    std::int64_t{1}, c.date, c.duration, std::string("us"),
                                    std::string("United States"), name, std::string("com.apple.Telephony"),
                                    unique, c.address};
    // Binds NULL to ZDEVICE_ID, the last column in the Ios9 list.
    if (shape_ == CallHistoryShape::Ios9) values.emplace_back(SqlValue{});
    const std::int64_t pk = db_.run(sql, values);
    // The cast after the insert turns the text into a BLOB of the same bytes, and SQLite keeps a
    // BLOB as it is under both the BLOB and the VARCHAR declared type. Example: the address
    // +15550100 is stored as those nine bytes, typed as a blob.
    if (c.addressAsBlob)
        db_.run("UPDATE ZCALLRECORD SET ZADDRESS=CAST(ZADDRESS AS BLOB) WHERE Z_PK=?", {pk});
    return pk;
}

void CallHistoryMaker::deleteCall(std::int64_t pk) { db_.run("DELETE FROM ZCALLRECORD WHERE Z_PK=?", {pk}); }

}  // namespace quillmar::demo
