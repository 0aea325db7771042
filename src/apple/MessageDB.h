#pragma once
// SMS and iMessage (sms.db): every message joined with its handle (the peer's address),
// the messages deleted on the phone (carved out of the file), carved copies of live
// messages removed, and one conversation per peer named from the address book.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/DbSqlite.h"
#include "records/MessageRecords.h"
#include "undark/carver.h"

class CAddressBookDB;
class CFileListDB;
class ExportJob;

class CMessageDB : public CDbSqlite {
public:
    CMessageDB(CFileListDB* fileIndex, CAddressBookDB* addressBook);
    ~CMessageDB() override;

    enum TableIndex { kMessages = 0, kHandle = 1 };

    void GetTableName(std::string& text, int index) override;
    // Index 0 adds the message to its conversation itself and returns null; index 1
    // returns a DBITEM_handle.
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query) override;
    // Live messages, then the carved ones that are not copies of a message already
    // shown. 0 when the database cannot be opened.
    int Open(const std::string& path, int mode) override;

    // Duplicate key: time ("%f"), handle_id and the first 80 characters of the text.
    static std::wstring makeKey(const DBITEM_Message& m);
    // Joins a message to its conversation (created and named on first use).
    void addMessage(DBITEM_Message* m);

    // Owned conversations (DBITEM_MsgFriend): those with deleted messages first, the
    // latest promoted first, then the others in order of their first message.
    ItemList conversations;

    // The cell count a carved message row must have: the joined column count minus the
    // handle table's own width.
    int expectedCells = 0;
    // Non-empty when loading stopped early (a damaged message table); says why.
    std::string loadProblem;

private:
    // Rows are read (live rows by SQLite, deleted ones by the carver) on the loading
    // thread and turned into records on a second one: the text conversions, duplicate
    // keys and conversation look-ups cost as much as reading. A row travels as its
    // numbers and its texts packed into the batch's byte buffer.
    struct LiveRow {
        int64_t rowid = 0, handleId = 0, date = 0;
        int32_t isSent = 0;
        uint32_t at[6] = {}, len[6] = {};  // guid, text, account, destination, id, uncanonicalized
    };
    struct LiveBatch {
        std::string bytes;
        std::vector<LiveRow> rows;
        void add(LiveRow row, const std::string_view texts[6]);
    };
    class RowPipeline;
    void buildLiveMessage(const LiveRow& row, const char* bytes);
    void addCarvedRow(const LiveRow& row, const char* bytes);
    RowPipeline* pipeline_ = nullptr;

    bool hasKey(double time, int32_t handleId, std::wstring_view text) const;
    bool hasKey(const DBITEM_Message& m) const;
    void rememberKey(DBITEM_Message* m);
    int handleTableWidth();
    std::wstring handleAddress(int32_t handleId);
    void mergeCarved();
    void joinConversation(DBITEM_MsgFriend* conversation, DBITEM_Message* m);
    void clear();

    CFileListDB* fileIndex_;
    CAddressBookDB* addressBook_;
    std::unordered_map<std::wstring, DBITEM_MsgFriend*> byPeer_;
    // The conversation last used by each handle number: messages of one handle almost
    // always share a peer, and a pointer test is cheaper than hashing the address.
    std::vector<DBITEM_MsgFriend*> byHandle_;
    // Duplicate keys: an open-addressing table of key hashes with the messages that
    // produced them (a million messages make a node-based map slow and large). A hash
    // match is confirmed on the key's parts, so two different keys never collide.
    struct KeyTable {
        std::vector<std::uint64_t> hashes;  // 0 = empty slot
        std::vector<DBITEM_Message*> messages;
        size_t used = 0;
        void clear();
        void insert(std::uint64_t hash, DBITEM_Message* m);
        template <class Match>
        bool contains(std::uint64_t hash, const Match& match) const;
    };
    KeyTable keys_;
    std::vector<DBITEM_Message*> carved_;  // owned until merged
    std::map<int32_t, std::wstring> handleCache_;

    // Column positions of the joined query, found on its first row.
    const void* columnsOf_ = nullptr;
    int colHandleId_ = -1, colAccount_ = -1, colIsSent_ = -1, colDate_ = -1,
        colDestination_ = -1, colId_ = -1, colUncanonicalized_ = -1;
};

// Writes the given conversations (DBITEM_MsgFriend) as rows of a table export, one line
// per message under "ExportHeadMessage": name, time, direction, text.
void ExportMessagesCsv(ExportJob& job, const ItemList& conversations);
