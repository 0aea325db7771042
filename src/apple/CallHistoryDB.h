#pragma once
// The phone's call log (CallHistory.storedata, table ZCALLRECORD): one call record per
// row, the calls deleted on the phone (carved out of the file where the table has the
// shape the carving reads), carved copies of live calls dropped, and every call without
// a name named through the address book.
#include <memory>
#include <string>
#include <vector>

#include "extract/CarvedMerge.h"
#include "extract/Columns.h"
#include "extract/Extractor.h"
#include "records/CallRecords.h"

class CAddressBookDB;
class CFileListDB;

class CCallHistoryDB : public quillmar::extract::Extractor {
public:
    // `addressBook` (may be null) names the calls; it must outlive this extractor.
    CCallHistoryDB(CFileListDB* fileIndex, CAddressBookDB* addressBook);
    ~CCallHistoryDB() override;

    enum TableIndex { kCalls = 0 };

    void GetTableName(std::string& text, int index) override;
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query) override;
    // Live calls, carved calls, names. 0 when the database cannot be opened.
    int Open(const std::string& path, int mode) override;

    const ItemList& records() const override { return calls; }

    // Carved calls that are not copies of a listed one (in carving order), then the
    // live calls in table order. Views into the store.
    ItemList calls;
    // ZCALLRECORD's column count as read (0: no table).
    int columnCount = 0;
    // Deleted calls restored by the last Open.
    std::size_t restoredCount = 0;

    // The duplicate key: the time to the microsecond and the address.
    static std::uint64_t callHash(const DBITEM_CallHistory& call);
    static bool sameCall(const DBITEM_CallHistory& a, const DBITEM_CallHistory& b);

private:
    void carveDeletedCalls(const std::vector<std::string>& liveColumns);
    void nameCalls();
    void clear();

    CFileListDB* fileIndex_;
    CAddressBookDB* addressBook_;
    const void* statement_ = nullptr;  // the query liveColumns_ was found in
    quillmar::extract::ColumnMap liveColumns_;
    quillmar::extract::RecordKeys<DBITEM_CallHistory> keys_{callHash, sameCall};
    DBITEM_CallHistory probe_;  // a carved row's key, tested before the row is read
    std::vector<std::unique_ptr<DBITEM_CallHistory>> carved_;
};
