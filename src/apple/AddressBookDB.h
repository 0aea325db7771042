#pragma once
// The phone's address book (AddressBook.sqlitedb): one contact record per person with
// its phones, e-mail, URL and address parts, the contacts deleted on the phone (carved
// out of the file), and the phone-number look-up that names message and call peers.
#include <map>
#include <string>
#include <vector>

#include <memory>

#include "extract/Columns.h"
#include "extract/Extractor.h"
#include "records/ContactRecords.h"

class CFileListDB;

class CAddressBookDB : public quillmar::extract::Extractor {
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

    const ItemList& records() const override { return contacts; }

    // Views into the store: deleted ones first (carved full-text rows, then carved
    // persons), then the live persons in table order.
    ItemList contacts;

    // FirstPhonetic, First and Last written one after another (at most 1279 characters).
    static std::wstring nameKey(const DBITEM_AdrBFriend& c);

private:
    void clearContacts();
    void carveDeletedContacts();
    void addCarvedPerson(const quillmar::extract::RowSource& row);
    void addCarvedSearchRow(const quillmar::extract::RowSource& row);
    void mergeCarvedSearchRows();
    // Fills the fields a carved person lacks from the search-index row of that person.
    static void joinSearchRow(DBITEM_AdrBFriend& person, const DBITEM_AdrBFriend& row);
    // True when a carved full-text row is the index entry of a live person: same first
    // and last name, and the row's phone column lists one of that person's numbers (or
    // lists none).
    bool isLiveCopy(const DBITEM_AdrBFriend& row, const std::wstring& phoneColumn,
                    const std::multimap<std::wstring, const DBITEM_AdrBFriend*>& liveByName) const;
    void applyMultiValue(DBITEM_AdrBFriend& c, int property, int identifier,
                         const std::wstring& value);

    CFileListDB* fileIndex_;
    int personWidth_ = 0;  // ABPerson's width as read
    const void* personStatement_ = nullptr;  // the query personColumns_ was found in
    quillmar::extract::ColumnMap personColumns_;
    std::map<int32_t, DBITEM_AdrBFriend*> byRowId_;
    std::map<std::wstring, DBITEM_AdrBFriend*> byNameKey_;
    std::map<std::wstring, DBITEM_AdrBFriend*> byPhone_;
    std::vector<std::unique_ptr<DBITEM_AdrBFriend>> carvedSearchRows_;  // kept only if not live copies
    std::vector<std::wstring> carvedSearchPhones_;       // each row's whole phone column
};
