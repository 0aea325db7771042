#pragma once
// The phone's address book (AddressBook.sqlitedb): one contact record per person with
// its phones, e-mail, URL and address parts, the contacts deleted on the phone (carved
// out of the file), and the phone-number look-up that names message and call peers.
#include <map>
#include <string>
#include <vector>

#include "db/DbSqlite.h"
#include "records/ContactRecords.h"
#include "undark/carver.h"

class CFileListDB;
class ExportJob;

class CAddressBookDB : public CDbSqlite {
public:
    explicit CAddressBookDB(CFileListDB* fileIndex = nullptr);
    ~CAddressBookDB() override;

    enum TableIndex { kPerson = 0, kMultiValue = 1, kMultiValueEntry = 2, kFullTextSearch = 3 };

    void GetTableName(std::string& text, int index) override;
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query) override;
    // Reads persons, multi-values and entries, then adds the carved deleted contacts.
    // 0 when the database cannot be opened.
    int Open(const std::string& path, int mode) override;

    // The contact of a phone number as stored (a leading "+86" is ignored), or null.
    DBITEM_AdrBFriend* FindByPhone(const std::wstring& number) const;

    // Owned: deleted ones first (carved full-text rows, then carved persons), then the
    // live persons in table order.
    ItemList contacts;

    // FirstPhonetic, First and Last written one after another (at most 1279 characters).
    static std::wstring nameKey(const DBITEM_AdrBFriend& c);

private:
    void clearContacts();
    void carveDeletedContacts();
    void addCarvedPerson(const CarvedRow& row);
    void mergeCarvedSearchRows();
    // True when a carved full-text row is the index entry of a live person: same first
    // and last name, and the row's phone column lists one of that person's numbers (or
    // lists none).
    bool isLiveCopy(const DBITEM_AdrBFriend& row, const std::wstring& phoneColumn,
                    const std::multimap<std::wstring, const DBITEM_AdrBFriend*>& liveByName) const;
    void applyMultiValue(DBITEM_AdrBFriend& c, int property, int identifier,
                         const std::wstring& value);

    CFileListDB* fileIndex_;
    int personColumns_ = 0;  // ABPerson's width as read
    std::map<int32_t, DBITEM_AdrBFriend*> byRowId_;
    std::map<std::wstring, DBITEM_AdrBFriend*> byNameKey_;
    std::map<std::wstring, DBITEM_AdrBFriend*> byPhone_;
    std::vector<DBITEM_AdrBFriend*> carvedSearchRows_;  // owned until merged
    std::vector<std::wstring> carvedSearchPhones_;       // each row's whole phone column
};

// Writes contacts as rows of a table export: 16 columns under "ExportHeadAddrBook".
void ExportContactsCsv(ExportJob& job, const ItemList& records);
