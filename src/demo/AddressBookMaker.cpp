/*
 * Creates an empty address-book database in its constructor, then fills it one contact at a time
 * through addContact, which writes the person row, one ABMultiValue row per phone, e-mail, URL and
 * address, ABMultiValueEntry rows for the address parts, and a row of search-index content. Row
 * ids returned by the writer connect these tables: the person's ROWID becomes record_id and docid,
 * and an address multi-value's UID becomes parent_id. One guidSeed_ counter, shared by persons and
 * multi-values, supplies the seed of every guid. deleteContact removes the same rows again, child
 * tables first.
 */
#include "demo/AddressBookMaker.h"

#include <sstream>

namespace quillmar::demo {

namespace {

// ABPerson in column order as iOS 14-16 has it; older phones have the first 47.
const char* const kPersonColumns[] = {
    "ROWID INTEGER PRIMARY KEY AUTOINCREMENT", "First TEXT", "Last TEXT", "Middle TEXT",
    "FirstPhonetic TEXT", "MiddlePhonetic TEXT", "LastPhonetic TEXT", "Organization TEXT",
    "Department TEXT", "Note TEXT", "Kind INTEGER", "Birthday TEXT", "JobTitle TEXT",
    "Nickname TEXT", "Prefix TEXT", "Suffix TEXT", "FirstSort TEXT", "LastSort TEXT",
    "CreationDate INTEGER", "ModificationDate INTEGER", "CompositeNameFallback TEXT",
    "ExternalIdentifier TEXT", "ExternalModificationTag TEXT", "ExternalUUID TEXT",
    "StoreID INTEGER", "DisplayName TEXT", "ExternalRepresentation BLOB", "FirstSortSection TEXT",
    "LastSortSection TEXT", "FirstSortLanguageIndex INTEGER DEFAULT 2147483647",
    "LastSortLanguageIndex INTEGER DEFAULT 2147483647", "PersonLink INTEGER DEFAULT -1",
    "ImageURI TEXT", "IsPreferredName INTEGER DEFAULT 1", "guid TEXT NOT NULL",
    "PhonemeData TEXT", "AlternateBirthday TEXT", "MapsData TEXT", "FirstPronunciation TEXT",
    "MiddlePronunciation TEXT", "LastPronunciation TEXT", "OrganizationPhonetic TEXT",
    "OrganizationPronunciation TEXT", "PreviousFamilyName TEXT", "PreferredLikenessSource TEXT",
    "PreferredPersonaIdentifier TEXT", "PreferredChannel TEXT", "DowntimeWhitelist TEXT",
    "ImageType TEXT", "ImageHash BLOB", "MemojiMetadata BLOB",
};

// Twenty-five search columns; addContact fills only some of them and leaves the rest NULL.
const char* const kSearchColumns[] = {
    "c0First", "c1Last", "c2Middle", "c3FirstPhonetic", "c4MiddlePhonetic", "c5LastPhonetic",
    "c6Organization", "c7OrganizationPhonetic", "c8Department", "c9Note", "c10Birthday",
    "c11JobTitle", "c12Nickname", "c13Prefix", "c14Suffix", "c15DisplayName", "c16Phone",
    "c17Email", "c18Address", "c19SocialProfile", "c20URL", "c21RelatedNames", "c22IM",
    "c23Date", "c24SupplementalCompositeNameTerms",
};

// Empty text is stored as NULL, never as an empty string.
SqlValue textOrNull(const std::string& s) { return s.empty() ? SqlValue{} : SqlValue{s}; }

// Joins with single blanks, so {"a@x", "b@y"} gives "a@x b@y" and an empty list gives "".
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

// The phone column of the search index as the phone writes it: each number as shown,
// then its plain forms, blank-separated, with a trailing blank.
std::string searchIndexPhones(const std::vector<std::string>& phones) {
    // For "+1 (555) 010-2030" the digits are "15550102030", and the text is "+1 (555) 010-2030
    // +15550102030 15550102030 0102030 ". The last seven digits are added only when there are more
    // than seven.
    std::string out;
    for (const auto& p : phones) {
        std::string digits;
        for (char ch : p)
            if (ch >= '0' && ch <= '9') digits.push_back(ch);
        out += p + " ";
        // The plus form is added only when the number as given starts with '+'.
        if (!p.empty() && p[0] == '+') out += "+" + digits + " ";
        out += digits + " ";
        if (digits.size() > 7) out += digits.substr(digits.size() - 7) + " ";
    }
    // An empty phone list gives "", which addContact stores as an empty string rather than NULL
    // because it skips textOrNull.
    return out;
}

}  // namespace

// Legacy keeps the first 47 of the 51 names in kPersonColumns and ends at PreferredChannel. Every
// column that addContact writes lies within those 47.
int AddressBookMaker::personColumnCount(AddressBookShape shape) {
    return shape == AddressBookShape::Legacy ? 47 : 51;
}

AddressBookMaker::AddressBookMaker(const std::filesystem::path& file, AddressBookShape shape)
    : db_(file), shape_(shape) {
    std::ostringstream person;
    person << "CREATE TABLE ABPerson (";
    // The column count comes from the shape, so the same table is written in either width.
    for (int i = 0; i < personColumnCount(shape); ++i) person << (i ? ", " : "") << kPersonColumns[i];
    // The UNIQUE(guid) constraint makes any repeated guid seed fail the insert.
    person << ", UNIQUE(guid))";
    db_.exec(person.str());
    std::ostringstream search;
    // The table name and the column names are written in single quotes.
    search << "CREATE TABLE 'ABPersonFullTextSearch_content'(docid INTEGER PRIMARY KEY";
    for (const char* c : kSearchColumns) search << ", '" << c << "'";
    search << ")";
    db_.exec(search.str());
    db_.exec(
        "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, "
        "identifier INTEGER, label INTEGER, value TEXT, guid TEXT NOT NULL, UNIQUE(guid));"
        "CREATE INDEX ABMultiValueRecordIDIndex on ABMultiValue(record_id);"
        "CREATE TABLE ABMultiValueEntry (parent_id INTEGER, key INTEGER, value TEXT, "
        "UNIQUE(parent_id, key));"
        "CREATE TABLE ABMultiValueEntryKey (value TEXT, UNIQUE(value));"
        "INSERT INTO ABMultiValueEntryKey VALUES ('CountryCode'),('ZIP'),('City'),('Street'),"
        "('Country'),('State');"
        "CREATE TABLE ABMultiValueLabel (value TEXT, UNIQUE(value));"
        "INSERT INTO ABMultiValueLabel VALUES ('_$!<Mobile>!$_'),('_$!<Home>!$_'),('_$!<Work>!$_');"
        "CREATE TABLE ABGroup (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, "
        "ExternalIdentifier TEXT, StoreID INTEGER, ExternalModificationTag TEXT, "
        "ExternalRepresentation BLOB, ExternalUUID TEXT, guid TEXT);"
        "CREATE TABLE ABStore (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT, Type INTEGER);"
        "INSERT INTO ABStore (Name, Type) VALUES ('Local', 0);");
}

std::int64_t AddressBookMaker::addMultiValue(std::int64_t person, int property, int identifier,
                                             const SqlValue& value) {
    // Every multi-value gets label 1. Its guid seed is 0xAB000000 plus the shared counter, while
    // persons use 0xAB100000 plus the counter, so no seed comes twice within one maker.
    return db_.run(
        "INSERT INTO ABMultiValue (record_id, property, identifier, label, value, guid) "
        "VALUES (?,?,?,?,?,?)",
        {person, std::int64_t{property}, std::int64_t{identifier}, std::int64_t{1}, value,
         uuidFromSeed(0xAB000000u + guidSeed_++)});
}

std::int64_t AddressBookMaker::addContact(const AbContact& c) {
    // FirstSort/LastSort are never NULL on a phone (they hold collation keys).
    const std::string firstSort = c.first + " " + c.last;
    const std::string lastSort = c.last + " " + c.first;
    const std::string note = c.staleNote.empty() ? c.note : c.staleNote;
    const std::int64_t person = db_.run(
        "INSERT INTO ABPerson (First, Last, Middle, FirstPhonetic, MiddlePhonetic, LastPhonetic, "
        "Organization, Note, Kind, Birthday, JobTitle, Nickname, FirstSort, LastSort, CreationDate, "
        "ModificationDate, StoreID, ImageURI, guid) VALUES (?,?,?,?,?,?,?,?,0,?,?,?,?,?,?,?,1,?,?)",
        {textOrNull(c.first), textOrNull(c.last), textOrNull(c.middle), textOrNull(c.firstPhonetic),
         textOrNull(c.middlePhonetic), textOrNull(c.lastPhonetic), textOrNull(c.organization),
         textOrNull(note), textOrNull(c.birthday), textOrNull(c.jobTitle), textOrNull(c.nickname),
         firstSort, lastSort, c.creationDate, c.modificationDate, textOrNull(c.imageUri),
         uuidFromSeed(0xAB100000u + guidSeed_++)});
    // Updating after the insert is what leaves the older version of the row behind in free space.
    if (!c.staleNote.empty())
        db_.run("UPDATE ABPerson SET Note=? WHERE ROWID=?", {textOrNull(c.note), person});

    int identifier = 0;
    // The identifier counts across all multi-values of one person, from 0. Two phones and one
    // e-mail get 0, 1 and 2, with properties 3, 3 and 4.
    for (const auto& phone : c.phones) addMultiValue(person, 3, identifier++, phone);
    for (const auto& mail : c.emails) addMultiValue(person, 4, identifier++, mail);
    if (!c.url.empty()) addMultiValue(person, 22, identifier++, c.url);
    std::string address;
    // Only a street, city or country starts an address; a zip or state on its own is dropped.
    if (!c.street.empty() || !c.city.empty() || !c.country.empty()) {
        // The address multi-value has a NULL value, and its parts live in ABMultiValueEntry under
        // the returned UID.
        const std::int64_t uid = addMultiValue(person, 5, identifier++, SqlValue{});
        const std::pair<int, const std::string*> parts[] = {
            {kStreet, &c.street}, {kCity, &c.city},       {kZip, &c.zip},
            {kState, &c.state},   {kCountry, &c.country},
        };
        // The search text joins the parts in the order street, city, zip, state, country: "1 Main
        // St Springfield 12345" for a street, a city and a zip.
        for (const auto& [key, text] : parts) {
            if (text->empty()) continue;
            db_.run("INSERT INTO ABMultiValueEntry VALUES (?,?,?)", {uid, std::int64_t{key}, *text});
            address += (address.empty() ? "" : " ") + *text;
        }
    }

    // Without a nickname the display text is last and first run together with no blank: "Doe" and
    // "Jane" give "DoeJane".
    const std::string display = c.nickname.empty() ? c.last + c.first : c.nickname;
    db_.run(
        "INSERT INTO ABPersonFullTextSearch_content (docid, c0First, c1Last, c2Middle, "
        "c9Note, c11JobTitle, c12Nickname, c15DisplayName, c16Phone, c17Email, c18Address, c20URL) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?)",
        {person, textOrNull(c.first), textOrNull(c.last), textOrNull(c.middle), textOrNull(c.note),
         textOrNull(c.jobTitle), textOrNull(c.nickname), textOrNull(display), searchIndexPhones(c.phones),
         textOrNull(joined(c.emails)), textOrNull(address), textOrNull(c.url)});
    // The person's ROWID is returned, which is what deleteContact takes.
    return person;
}

void AddressBookMaker::deleteContact(std::int64_t rowid) {
    // The entries go first because this subquery finds them through ABMultiValue; once those rows
    // are deleted, the entries could no longer be found.
    db_.run("DELETE FROM ABMultiValueEntry WHERE parent_id IN (SELECT UID FROM ABMultiValue WHERE "
            "record_id=?)",
            {rowid});
    db_.run("DELETE FROM ABMultiValue WHERE record_id=?", {rowid});
    db_.run("DELETE FROM ABPersonFullTextSearch_content WHERE docid=?", {rowid});
    db_.run("DELETE FROM ABPerson WHERE ROWID=?", {rowid});
}

}  // namespace quillmar::demo
