#include "apple/AddressBookDB.h"

#include <algorithm>

#include "apple/Carving.h"
#include "export/ExportJob.h"
#include "platform/LangText.h"
#include "records/TextConv.h"

namespace {

constexpr int kPersonCarvingCode = 22;
constexpr int kPersonCells = 47;
constexpr int kSearchCarvingCode = 7;
constexpr int kSearchCells = 26;
constexpr size_t kNameKeyChars = 1279;  // a 1280-character buffer with its terminator

enum Property { kPhone = 3, kEmail = 4, kAddress = 5, kUrl = 22 };

std::wstring columnText(const CppSQLite3Query& q, const char* name) {
    return utf8ToWide(q.fieldText(q.columnIndex(name)));
}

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

std::wstring cellText(const CarvedRow& row, size_t i) { return utf8ToWide(row[i].text); }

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

}  // namespace

CAddressBookDB::CAddressBookDB(CFileListDB* fileIndex) : fileIndex_(fileIndex) {}

CAddressBookDB::~CAddressBookDB() {
    clearContacts();
    for (auto* c : carvedSearchRows_) delete c;
}

void CAddressBookDB::clearContacts() {
    for (BaseItem* c : contacts) delete c;
    contacts.clear();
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
        auto* c = new DBITEM_AdrBFriend;
        c->RowId = static_cast<int32_t>(textToInt64(q.fieldText(q.columnIndex("ROWID"))));
        c->First = columnText(q, "First");
        c->Last = columnText(q, "Last");
        c->Middle = columnText(q, "Middle");
        c->FirstPhonetic = columnText(q, "FirstPhonetic");
        c->MiddlePhonetic = columnText(q, "MiddlePhonetic");
        c->LastPhonetic = columnText(q, "LastPhonetic");
        c->Note = columnText(q, "Note");
        c->Birthday = columnText(q, "Birthday");
        c->JobTitle = columnText(q, "JobTitle");
        c->DisplayName = columnText(q, "Nickname");
        c->CreationDate =
            static_cast<int32_t>(textToInt64(q.fieldText(q.columnIndex("CreationDate"))));
        c->time = static_cast<double>(textToInt64(q.fieldText(q.columnIndex("ModificationDate"))));
        c->ImageURI = columnText(q, "ImageURI");
        applyNameFallback(*c);
        return c;
    }
    if (tableIndex == kMultiValue) {
        auto it = byRowId_.find(static_cast<int32_t>(q.int64ByName("record_id")));
        if (it == byRowId_.end()) return nullptr;
        DBITEM_AdrBFriend& c = *it->second;
        const int property = static_cast<int>(q.int64ByName("property"));
        std::wstring value = columnText(q, "value");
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
    if (!CDbSqlite::Open(path, mode)) return 0;
    clearContacts();
    personColumns_ = ReadTable(kPerson, contacts);
    for (BaseItem* item : contacts) {
        auto* c = static_cast<DBITEM_AdrBFriend*>(item);
        byRowId_[c->RowId] = c;
    }
    ItemList none;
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

void CAddressBookDB::addCarvedPerson(const CarvedRow& row) {
    if (row.size() != kPersonCells) return;
    const auto rowId = static_cast<int32_t>(textToInt64(row[0].text.c_str()));
    // Key 0 means the key bytes were overwritten (rows are numbered from 1): such a
    // row cannot be matched to a live person, and it must not hide the next one.
    const bool knownKey = rowId > 0;
    if (knownKey && byRowId_.count(rowId)) return;
    auto* c = new DBITEM_AdrBFriend;
    c->RowId = rowId;
    c->First = cellText(row, 1);
    c->Last = cellText(row, 2);
    c->Middle = cellText(row, 3);
    c->FirstPhonetic = cellText(row, 4);
    c->MiddlePhonetic = cellText(row, 5);
    c->LastPhonetic = cellText(row, 6);
    c->Note = cellText(row, 9);
    c->Birthday = cellText(row, 11);
    c->JobTitle = cellText(row, 12);
    c->DisplayName = cellText(row, 13);
    c->CreationDate = static_cast<int32_t>(textToInt64(row[18].text.c_str()));
    c->time = static_cast<double>(textToInt64(row[19].text.c_str()));
    c->ImageURI = cellText(row, 32);
    c->deleted = 1;
    applyNameFallback(*c);
    if (knownKey) byRowId_[rowId] = c;
    contacts.insert(contacts.begin(), c);
}

void CAddressBookDB::carveDeletedContacts() {
    // Deleted persons: rows of ABPerson whose ROWID no live row has. The person rules
    // describe the 47-column table; on a phone whose table is wider (51 columns since
    // iOS 14) they would cut records in the wrong places and show garbage, so only the
    // full-text rows below are carved there.
    const bool personShapeKnown = personColumns_ == 0 || personColumns_ == kPersonCells;
    if (personShapeKnown)
        quillmar::apple::carveRows(dbPath, kPersonCarvingCode, -1,
                                   [this](const CarvedRow& row) { addCarvedPerson(row); });
    // Deleted full-text rows: what the search index still knows of a deleted person.
    quillmar::apple::carveRows(dbPath, kSearchCarvingCode, -1, [this](const CarvedRow& row) {
        if (row.size() != kSearchCells) return;
        auto* c = new DBITEM_AdrBFriend;
        c->RowId = static_cast<int32_t>(row[0].number);
        c->First = cellText(row, 1);
        c->Last = cellText(row, 2);
        c->Remark = cellText(row, 10);
        // The phone column lists every number; the first one stands for the contact.
        c->FirstPhonetic = cellText(row, 17);
        carvedSearchPhones_.push_back(c->FirstPhonetic);
        const std::wstring number = mainNumberOf(withoutNoBreakSpaces(c->FirstPhonetic));
        if (!number.empty()) c->FirstPhonetic = number;
        c->Email = cellText(row, 18);
        c->Address = cellText(row, 19);
        c->Url = cellText(row, 21);
        c->deleted = 1;
        applyNameFallback(*c);
        carvedSearchRows_.push_back(c);
    });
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
    std::multimap<std::wstring, const DBITEM_AdrBFriend*> liveByName;
    for (const BaseItem* item : contacts)
        if (!item->deleted) {
            const auto* live = static_cast<const DBITEM_AdrBFriend*>(item);
            liveByName.emplace(fullNameKey(*live), live);
        }
    for (size_t i = carvedSearchRows_.size(); i-- > 0;) {
        DBITEM_AdrBFriend* c = carvedSearchRows_[i];
        const std::wstring key = nameKey(*c);
        if (byNameKey_.count(key) || isLiveCopy(*c, carvedSearchPhones_[i], liveByName)) {
            delete c;
            continue;
        }
        contacts.insert(contacts.begin(), c);
        byRowId_[c->RowId] = c;
        byNameKey_[key] = c;
    }
    carvedSearchRows_.clear();
    carvedSearchPhones_.clear();
}

DBITEM_AdrBFriend* CAddressBookDB::FindByPhone(const std::wstring& number) const {
    std::wstring_view n = number;
    if (n.substr(0, 3) == L"+86") n.remove_prefix(3);
    auto it = byPhone_.find(std::wstring(n));
    return it == byPhone_.end() ? nullptr : it->second;
}

void ExportContactsCsv(ExportJob& job, const ItemList& records) {
    job.BeginTable(records.size());
    job.SetHeader(GetLangText("ExportHeadAddrBook") + L"\r\n");
    // Sixteen columns: name, main phone, five more phones, e-mail, two empty, URL, two
    // empty, job title, empty, address. Phone text comes from the phone's own entries
    // and names and addresses may hold commas, so every value is quoted.
    for (const BaseItem* item : records) {
        const auto& c = *static_cast<const DBITEM_AdrBFriend*>(item);
        std::wstring row = QuoteCsvField(c.DisplayName) + L"," + QuoteCsvField(c.FirstPhonetic);
        for (size_t i = 1; i <= 5; ++i)
            row += L"," + (i < c.Phones.size() ? QuoteCsvField(c.Phones[i]) : std::wstring());
        row += L"," + QuoteCsvField(c.Email) + L",,," + QuoteCsvField(c.Url) + L",";
        row += L",," + QuoteCsvField(c.JobTitle) + L",," + QuoteCsvField(c.Address) + L"\r\n";
        job.AddRow(kRowCsvAndPage, row, c.deleted != 0);
    }
}
