#pragma once
// WhatsApp (ChatStorage.sqlite): every message of ZWAMESSAGE (columns read by name),
// grouped into one chat per partner (the person or group the phone's owner writes with),
// messages deleted on the phone carved out of the file, carved copies of listed messages
// dropped.
//
//   CWhatsAppDB whatsApp(&index);
//   whatsApp.load(locateDatabase(index, kWhatsApp, folder), ctx);
//   for (const BaseItem* chat : whatsApp.records()) ...   // chats with deleted messages first
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "extract/Extractor.h"
#include "extract/KeyTable.h"
#include "records/WhatsAppRecords.h"

class CFileListDB;

class CWhatsAppDB : public quillmar::extract::Extractor {
public:
    explicit CWhatsAppDB(CFileListDB* fileIndex);
    ~CWhatsAppDB() override;

    enum TableIndex { kMessages = 0, kSessions = 1 };
    void GetTableName(std::string& text, int index) override;
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query) override;
    // Live messages, then the carved ones that are not copies of a listed message. 0 when
    // the database cannot be opened.
    int Open(const std::string& path, int mode) override;

    const ItemList& records() const override { return chats; }

    // Files a message (kept in this extractor's store) into its partner's chat.
    void addMessage(DBITEM_WhatsApp* m);
    // Duplicate key: the time ("%f") directly followed by the first 80 characters of the text.
    static std::wstring makeKey(const DBITEM_WhatsApp& m);

    // Chats (DBITEM_WhatsAppFriend): those with deleted messages first (the latest
    // promoted first), then the others in order of their first message.
    ItemList chats;
    // ZWAMESSAGE's column count.
    int columnCount = 0;

    struct Restored {
        int messages = 0;        // carved messages listed
        bool shapeFits = false;  // carved with the code (its rules fit this table), else with the schema's shape
    } restored;

private:
    struct Session {
        std::wstring jid;
        std::wstring name;
    };
    void readMessageRow(CppSQLite3Query& q);
    void readSessionRow(CppSQLite3Query& q);
    void carveMessages();
    bool known(const DBITEM_WhatsApp& m) const;
    std::wstring partnerOf(const DBITEM_WhatsApp& m, const Session** session) const;
    void clear();

    CFileListDB* fileIndex_;
    const void* statement_ = nullptr;
    class Columns;
    std::unique_ptr<Columns> columns_;
    std::unordered_map<int32_t, Session> sessions_;
    std::unordered_map<std::wstring, DBITEM_WhatsAppFriend*> byPartner_;
    std::vector<DBITEM_WhatsAppFriend*> bySession_;  // chat of each chat-list entry met so far
    quillmar::extract::KeyTable<DBITEM_WhatsApp> keys_;
    std::wstring unknownUser_;
};
