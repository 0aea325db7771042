#pragma once
// SMS and iMessage (sms.db): every message joined with its handle (the peer's address),
// the messages deleted on the phone (carved out of the file), carved copies of live
// messages removed, and one conversation per peer named from the address book.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extract/Extractor.h"
#include "extract/KeyTable.h"
#include "records/MessageRecords.h"

class CAddressBookDB;
class CFileListDB;

namespace quillmar::extract {
class RowSource;
}

class CMessageDB : public quillmar::extract::Extractor {
public:
    CMessageDB(CFileListDB* fileIndex, CAddressBookDB* addressBook);
    ~CMessageDB() override;

    enum TableIndex { kMessages = 0, kHandle = 1 };

    void GetTableName(std::string& text, int index) override;
    // Index 0 hands the row to the record builder and returns null; index 1 returns a
    // DBITEM_handle.
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query) override;
    // Live messages, then the carved ones that are not copies of a message already
    // shown. 0 when the database cannot be opened.
    int Open(const std::string& path, int mode) override;

    const ItemList& records() const override { return conversations; }

    // Duplicate key: time ("%f"), handle_id and the first 80 characters of the text.
    static std::wstring makeKey(const DBITEM_Message& m);
    // Joins a message (kept in this extractor's store) to its conversation, created and
    // named on first use.
    void addMessage(DBITEM_Message* m);

    // Conversations (DBITEM_MsgFriend, views into the store): those with deleted messages
    // first, the latest promoted first, then the others in order of their first message.
    ItemList conversations;

    // The cell count a carved message row must have: the joined column count minus the
    // handle table's own width.
    int expectedCells = 0;

    // One message row as it travels from the reading loop to the record builder.
    struct RowNumbers {
        std::int64_t rowid = 0, handleId = 0, date = 0, dateEdited = 0, dateRetracted = 0;
        std::int32_t isSent = 0;
    };
    enum RowText {
        kGuidText, kBodyText, kAccountText, kDestinationText, kIdText, kUncanonicalizedText,
        kAttributedBody,  // the archived attributed string (bytes), where `text` is empty
        kRowTexts
    };

private:
    class Loader;
    friend class Loader;
    Loader* loader_ = nullptr;  // while Open reads the live rows
    std::string loadProblem_;   // why reading stopped early, if it did

    void buildLiveMessage(const RowNumbers& row, const std::string_view* texts);
    void addCarvedRow(const RowNumbers& row, const std::string_view* texts);
    bool hasKey(double time, int32_t handleId, std::wstring_view text) const;
    bool hasKey(const DBITEM_Message& m) const;
    void rememberKey(DBITEM_Message* m);
    // The live rows' query: the described columns the message and handle tables have,
    // joined; empty when the tables cannot be read. `messageWidth`: the message table's.
    std::string liveQuery(int& messageWidth);
    std::wstring handleAddress(int32_t handleId);
    // Keeps the carved messages that are not copies; returns how many.
    std::int64_t mergeCarved();
    void joinConversation(DBITEM_MsgFriend* conversation, DBITEM_Message* m);
    void clear();
    void loadRecentlyDeleted();
    std::wstring bodyOf(std::int64_t rowid, const std::string_view* texts) const;
    void countLostMessages(std::int64_t restored);

    CFileListDB* fileIndex_;
    CAddressBookDB* addressBook_;
    std::unordered_map<std::wstring, DBITEM_MsgFriend*> byPeer_;
    // The conversation last used by each handle number: messages of one handle almost
    // always share a peer, and a pointer test is cheaper than hashing the address.
    std::vector<DBITEM_MsgFriend*> byHandle_;
    quillmar::extract::KeyTable<DBITEM_Message> keys_;
    std::vector<std::unique_ptr<DBITEM_Message>> carved_;  // kept only if not copies
    std::map<int32_t, std::wstring> handleCache_;
    // "Recently Deleted" (current phones): message ROWID -> when it was deleted (raw),
    // and the text of its parts where the row's own text is gone.
    std::unordered_map<std::int64_t, std::int64_t> recoverable_;
    std::unordered_map<std::int64_t, std::string> recoverableParts_;
    std::vector<std::pair<std::int64_t, double>> liveKeys_;  // ROWID and time of every live row
    // The guids of the live rows (64-bit hashes, sorted before carving): an older version
    // of a live row (left in free space when the phone rewrote the row, e.g. to drop its
    // text) is that message, whatever its text.
    std::vector<std::uint64_t> liveGuids_;
    bool isLiveGuid(std::string_view guid) const;
};
