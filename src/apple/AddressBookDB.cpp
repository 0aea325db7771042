#include "apple/AddressBookDB.h"

#include <algorithm>

#include "extract/Carving.h"
#include "extract/Columns.h"
#include "extract/TableCarving.h"
#include "platform/LangText.h"
#include "records/TextConv.h"

using namespace quillmar::extract;

namespace {

// The tables as their carving codes describe them (before iOS 14).
constexpr int kPersonCells = 47;
constexpr int kSearchCells = 26;
constexpr size_t kNameKeyChars = 1279;  // a 1280-character buffer with its terminator

enum Property { kPhone = 3, kEmail = 4, kAddress = 5, kUrl = 22 };

// ABPerson: the name in the live table, the cell in the rows of the person carving code
// (the 47-column table).
enum PersonColumn { pRowId, pFirst, pLast, pMiddle, pFirstPhonetic, pMiddlePhonetic, pLastPhonetic, pNote,
                    pBirthday, pJobTitle, pNickname, pCreationDate, pModificationDate, pImageURI };
constexpr Column kPersonColumns[] = {
    {pRowId, "ROWID", 0},          {pFirst, "First", 1},
    {pLast, "Last", 2},            {pMiddle, "Middle", 3},
    {pFirstPhonetic, "FirstPhonetic", 4}, {pMiddlePhonetic, "MiddlePhonetic", 5},
    {pLastPhonetic, "LastPhonetic", 6},   {pNote, "Note", 9},
    {pBirthday, "Birthday", 11},   {pJobTitle, "JobTitle", 12},
    {pNickname, "Nickname", 13},   {pCreationDate, "CreationDate", 18},
    {pModificationDate, "ModificationDate", 19}, {pImageURI, "ImageURI", 32},
};
// ABPersonFullTextSearch_content: only carved (cells of the search carving code).
enum SearchColumn { sRowId, sFirst, sLast, sRemark, sPhones, sEmail, sAddress, sUrl };
constexpr Column kSearchColumns[] = {
    {sRowId, "docid", 0}, {sFirst, "c0First", 1},   {sLast, "c1Last", 2},     {sRemark, "c9Note", 10},
    {sPhones, "c16Phone", 17}, {sEmail, "c17Email", 18}, {sAddress, "c18Address", 19}, {sUrl, "c20URL", 21},
};

std::wstring wideText(const RowSource& row, const Column& c) { return utf8ToWide(row.text(c)); }
// A number as its text reads (a real is cut at its point, NULL is 0), live or carved.
int64_t numberText(const RowSource& row, const Column& c) { return textToInt64(std::string(row.text(c)).c_str()); }

std::wstring withoutNoBreakSpaces(std::wstring s) {
    s.erase(std::remove(s.begin(), s.end(), L'\u00A0'), s.end());
    return s;
}

// Display name: the nickname, else Last directly followed by First, else the text for
// an unknown contact.
void applyNameFallback(DBITEM_AdrBFriend& c) {
    if (c.DisplayName.empty()) c.DisplayName = c.Last + c.First;
    if (c.DisplayName.empty()) c.DisplayName = GetLangText("UnknownContacts");
}

// The digits of a phone text: "+1 415 555 0142" and "+14155550142" compare equal.
std::wstring digitsOf(const std::wstring& s) {
    std::wstring d;
    for (wchar_t ch : s)
        if (ch >= L'0' && ch <= L'9') d.push_back(ch);
    return d;
}

// The search index writes each number as shown ("(919) 888-7386", with blanks) and then
// in plain forms ("+19198887386 19198887386 ..."). The contact's number is the first
// international form, else the first token with a whole number's digits, else the first
// token: the first blank-separated token alone would be "(919)" or "+1".
std::wstring mainNumberOf(const std::wstring& column) {
    std::vector<std::wstring> tokens;
    for (size_t at = 0; at < column.size();) {
        const size_t end = std::min(column.find(L' ', at), column.size());
        if (end > at) tokens.push_back(column.substr(at, end - at));
        at = end + 1;
    }
    constexpr size_t kWholeNumberDigits = 7;
    for (const auto& t : tokens)
        if (t[0] == L'+' && digitsOf(t).size() >= kWholeNumberDigits) return t;
    for (const auto& t : tokens)
        if (digitsOf(t).size() >= kWholeNumberDigits) return t;
    return tokens.empty() ? std::wstring() : tokens.front();
}

std::wstring fullNameKey(const DBITEM_AdrBFriend& c) { return c.First + L'\x1f' + c.Last; }

// A person from its ABPerson row, live or carved.
void readPerson(const RowSource& row, DBITEM_AdrBFriend& c) {
    const auto column = [](PersonColumn p) -> const Column& { return kPersonColumns[p]; };
    c.RowId = static_cast<int32_t>(numberText(row, column(pRowId)));
    c.First = wideText(row, column(pFirst));
    c.Last = wideText(row, column(pLast));
    c.Middle = wideText(row, column(pMiddle));
    c.FirstPhonetic = wideText(row, column(pFirstPhonetic));
    c.MiddlePhonetic = wideText(row, column(pMiddlePhonetic));
    c.LastPhonetic = wideText(row, column(pLastPhonetic));
    c.Note = wideText(row, column(pNote));
    c.Birthday = wideText(row, column(pBirthday));
    c.JobTitle = wideText(row, column(pJobTitle));
    c.DisplayName = wideText(row, column(pNickname));
    c.CreationDate = static_cast<int32_t>(numberText(row, column(pCreationDate)));
    c.time = static_cast<double>(numberText(row, column(pModificationDate)));
    c.ImageURI = wideText(row, column(pImageURI));
    applyNameFallback(c);
}

}  // namespace

CAddressBookDB::CAddressBookDB(CFileListDB* fileIndex) : fileIndex_(fileIndex) {}

CAddressBookDB::~CAddressBookDB() = default;

void CAddressBookDB::clearContacts() {
    contacts.clear();
    carvedSearchRows_.clear();
    carvedSearchPhones_.clear();
    store.clear();
    byRowId_.clear();
    byNameKey_.clear();
    byPhone_.clear();
}

void CAddressBookDB::GetTableName(std::string& text, int index) {
    static const char* const kTables[] = {"ABPerson", "ABMultiValue", "ABMultiValueEntry",
                                          "ABPersonFullTextSearch_content"};
    text.clear();
    if (openMode != 0 || index < 0 || index >= 4) return;
    text = kTables[index];
}

std::wstring CAddressBookDB::nameKey(const DBITEM_AdrBFriend& c) {
    std::wstring key = c.FirstPhonetic + c.First + c.Last;
    if (key.size() > kNameKeyChars) key.resize(kNameKeyChars);
    return key;
}

void CAddressBookDB::applyMultiValue(DBITEM_AdrBFriend& c, int property, int slot,
                                     const std::wstring& value) {
    // Slots outside the 16 of a property are dropped: nothing is written past the array.
    if (slot < 0 || slot >= static_cast<int>(DBITEM_AdrBFriend::PropertySlots().size())) return;
    c.PropertyFor(property)[static_cast<size_t>(slot)] = value;
}

BaseItem* CAddressBookDB::ReadRow(int tableIndex, CppSQLite3Query& q) {
    if (openMode != 0) return nullptr;
    if (tableIndex == kPerson) {
        if (personStatement_ != q.statement()) {
            personStatement_ = q.statement();
            personColumns_ = ColumnMap::fromQuery(q, kPersonColumns);
        }
        auto* c = new DBITEM_AdrBFriend;
        readPerson(LiveRowSource(q, personColumns_), *c);
        return c;
    }
    if (tableIndex == kMultiValue) {
        auto it = byRowId_.find(static_cast<int32_t>(q.int64ByName("record_id")));
        if (it == byRowId_.end()) return nullptr;
        DBITEM_AdrBFriend& c = *it->second;
        const int property = static_cast<int>(q.int64ByName("property"));
        std::wstring value = utf8ToWide(q.fieldText(q.columnIndex("value")));
        switch (property) {
        case kPhone:
            value = withoutNoBreakSpaces(std::move(value));
            if (c.FirstPhonetic.empty()) c.FirstPhonetic = value;
            c.Phones.push_back(std::move(value));
            break;
        case kEmail: c.Email = std::move(value); break;
        case kUrl: c.Url = std::move(value); break;
        default:
            applyMultiValue(c, property, static_cast<int>(q.int64ByName("identifier")), value);
        }
        return nullptr;
    }
    if (tableIndex == kMultiValueEntry) {
        auto it = byRowId_.find(static_cast<int32_t>(q.fieldInt64(0)));
        if (it != byRowId_.end())
            applyMultiValue(*it->second, static_cast<int>(q.fieldInt64(1)),
                            static_cast<int>(q.fieldInt64(2)), utf8ToWide(q.fieldText(3)));
        return nullptr;
    }
    return CDbSqlite::ReadRow(tableIndex, q);
}

int CAddressBookDB::Open(const std::string& path, int mode) {
    beginOpen(path);
    if (!CDbSqlite::Open(path, mode)) return 0;
    clearContacts();
    OwnedItems persons;
    personStatement_ = nullptr;
    personWidth_ = ReadTable(kPerson, persons);
    for (auto& item : persons) {
        auto* c = static_cast<DBITEM_AdrBFriend*>(store.adopt(std::move(item)));
        contacts.push_back(c);
        byRowId_[c->RowId] = c;
    }
    OwnedItems none;
    ReadTable(kMultiValue, none);
    for (BaseItem* item : contacts) {
        auto* c = static_cast<DBITEM_AdrBFriend*>(item);
        byNameKey_[nameKey(*c)] = c;
        for (auto phone = c->Phones.rbegin(); phone != c->Phones.rend(); ++phone)
            byPhone_[*phone] = c;
        if (c->Address.empty())
            if (const auto* address = c->FindProperty(kAddress)) c->Address = (*address)[4];
    }
    RunRows(kMultiValueEntry,
            "SELECT ABMultiValue.record_id,ABMultiValue.property,ABMultiValueEntry.KEY,"
            "ABMultiValueEntry.value from ABMultiValue,ABMultiValueEntry where "
            "ABMultiValueEntry.parent_id=ABMultiValue.UID",
            none);
    carveDeletedContacts();
    mergeCarvedSearchRows();
    return 1;
}

void CAddressBookDB::addCarvedPerson(const RowSource& row) {
    auto c = std::make_unique<DBITEM_AdrBFriend>();
    readPerson(row, *c);
    // Key 0 means the key bytes were overwritten (rows are numbered from 1): such a
    // row cannot be matched to a live person, and it must not hide the next one.
    const bool knownKey = c->RowId > 0;
    if (knownKey && byRowId_.count(c->RowId)) return;
    c->deleted = 1;
    DBITEM_AdrBFriend* kept = store.adopt(std::move(c));
    if (knownKey) byRowId_[kept->RowId] = kept;
    contacts.insert(contacts.begin(), kept);
}

void CAddressBookDB::addCarvedSearchRow(const RowSource& row) {
    const auto column = [](SearchColumn s) -> const Column& { return kSearchColumns[s]; };
    auto c = std::make_unique<DBITEM_AdrBFriend>();
    c->RowId = static_cast<int32_t>(numberText(row, column(sRowId)));  // the person's ROWID
    c->First = wideText(row, column(sFirst));
    c->Last = wideText(row, column(sLast));
    c->Remark = wideText(row, column(sRemark));
    // The phone column lists every number; the first one stands for the contact.
    c->FirstPhonetic = wideText(row, column(sPhones));
    carvedSearchPhones_.push_back(c->FirstPhonetic);
    const std::wstring number = mainNumberOf(withoutNoBreakSpaces(c->FirstPhonetic));
    if (!number.empty()) c->FirstPhonetic = number;
    c->Email = wideText(row, column(sEmail));
    c->Address = wideText(row, column(sAddress));
    c->Url = wideText(row, column(sUrl));
    c->deleted = 1;
    applyNameFallback(*c);
    carvedSearchRows_.push_back(std::move(c));
}

void CAddressBookDB::carveDeletedContacts() {
    // Deleted persons: rows of ABPerson whose ROWID no live row has. The person rules
    // describe the 47-column table; a wider one (51 columns since iOS 14) is carved with
    // the shape of its own schema.
    const ExtractContext& ctx = context();
    const TableCarving persons =
        carvingFor(database(), "ABPerson", undark::CarvingCode::Person, kPersonCells, kPersonColumns, personWidth_);
    if (!persons.ok()) problems.push_back(Problem::note(persons.problem));
    else
        carveRows(database(), persons.carver, ctx, {}, undark::ViewSink([&](undark::RowView row) {
                      if (row.size() == persons.rowCells) addCarvedPerson(CarvedRowSource(row, persons.cells));
                  }), &problems);
    // Deleted full-text rows: what the search index still knows of a deleted person.
    const TableCarving search = carvingFor(database(), "ABPersonFullTextSearch_content",
                                           undark::CarvingCode::ContactSearch, kSearchCells, kSearchColumns, 0);
    if (search.ok())
        carveRows(database(), search.carver, ctx, {}, undark::ViewSink([&](undark::RowView row) {
                      if (row.size() == search.rowCells) addCarvedSearchRow(CarvedRowSource(row, search.cells));
                  }), &problems);
}

bool CAddressBookDB::isLiveCopy(
    const DBITEM_AdrBFriend& row, const std::wstring& phoneColumn,
    const std::multimap<std::wstring, const DBITEM_AdrBFriend*>& liveByName) const {
    const std::wstring rowDigits = digitsOf(phoneColumn);
    const auto [from, to] = liveByName.equal_range(fullNameKey(row));
    for (auto it = from; it != to; ++it) {
        if (rowDigits.empty()) return true;
        for (const std::wstring& phone : it->second->Phones) {
            const std::wstring d = digitsOf(phone);
            if (!d.empty() && rowDigits.find(d) != std::wstring::npos) return true;
        }
    }
    return false;
}

void CAddressBookDB::mergeCarvedSearchRows() {
    // The search index holds a row for every live person too. Its phone column keeps
    // every number in the index's own spacing, so the name key (phonetic name or first
    // number, then the names) only catches some of them; a row that names a live
    // person and one of that person's numbers is that person, not a deleted one.
    // A deleted person restored from the person table and from the search index is one
    // person: the index row's fields join the person record instead of making a second.
    std::multimap<std::wstring, const DBITEM_AdrBFriend*> liveByName;
    std::map<std::wstring, DBITEM_AdrBFriend*> carvedPersonByName;
    for (BaseItem* item : contacts) {
        auto* person = static_cast<DBITEM_AdrBFriend*>(item);
        if (!item->deleted)
            liveByName.emplace(fullNameKey(*person), person);
        else
            carvedPersonByName.emplace(fullNameKey(*person), person);
    }
    for (size_t i = carvedSearchRows_.size(); i-- > 0;) {
        const std::wstring key = nameKey(*carvedSearchRows_[i]);
        if (byNameKey_.count(key) || isLiveCopy(*carvedSearchRows_[i], carvedSearchPhones_[i], liveByName))
            continue;
        if (const auto same = carvedPersonByName.find(fullNameKey(*carvedSearchRows_[i]));
            same != carvedPersonByName.end()) {
            joinSearchRow(*same->second, *carvedSearchRows_[i]);
            continue;
        }
        DBITEM_AdrBFriend* c = store.adopt(std::move(carvedSearchRows_[i]));
        contacts.insert(contacts.begin(), c);
        byRowId_[c->RowId] = c;
        byNameKey_[key] = c;
    }
    carvedSearchRows_.clear();
    carvedSearchPhones_.clear();
}

void CAddressBookDB::joinSearchRow(DBITEM_AdrBFriend& person, const DBITEM_AdrBFriend& row) {
    for (auto [into, from] : {std::pair{&person.FirstPhonetic, &row.FirstPhonetic}, {&person.Remark, &row.Remark},
                              {&person.Email, &row.Email}, {&person.Address, &row.Address}, {&person.Url, &row.Url}})
        if (into->empty()) *into = *from;
    if (person.RowId <= 0) person.RowId = row.RowId;
}

DBITEM_AdrBFriend* CAddressBookDB::FindByPhone(const std::wstring& number) const {
    std::wstring_view n = number;
    if (n.substr(0, 3) == L"+86") n.remove_prefix(3);
    auto it = byPhone_.find(std::wstring(n));
    return it == byPhone_.end() ? nullptr : it->second;
}
