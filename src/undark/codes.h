#pragma once
// The carving codes: one per table shape the carver knows, named after the table it
// carves. The number is the code the extractors and `quillmar-cli carve --code` pass.
namespace undark {

enum class CarvingCode : int {
    QqSearchMessage = 0,        // QQ full-text index FTSMsg.db, message rows: 13 columns
    WeChatSearchContent = 1,    // WeChat full-text index fts_message.db, content rows: 8 columns
    WeChatSearchUser = 2,       // WeChat full-text index fts_message.db, user rows: 6 columns
    QqFriendMessage = 3,        // QQ.db friend message tables: 51 columns
    QqGroupMessage = 4,         // QQ.db group message tables: 25 columns
    NoteData = 5,               // NoteStore ZICNOTEDATA: 7 columns
    ContactSearch = 7,          // AddressBook ABPersonFullTextSearch_content: 26 columns
    Message = 8,                // sms.db message (iOS 10-11 layout): 60 columns
    Call = 9,                   // CallHistory ZCALLRECORD: 21 columns (23 on pages of the wide layout)
    SafariVisit = 10,           // Safari History.db history_visits: 13 columns
    CalendarItem = 12,          // Calendar.sqlitedb CalendarItem: 67 columns
    WeChatContactKeyFirst = 13, // WeChat contact table, key first: 16 columns
    Note106 = 14,               // NoteStore ZICCLOUDSYNCINGOBJECT of 106 columns
    Note119 = 15,               // NoteStore ZICCLOUDSYNCINGOBJECT of 119 columns
    Note134 = 16,               // NoteStore ZICCLOUDSYNCINGOBJECT of 134 columns
    WhatsAppMessage = 17,       // WhatsApp ChatStorage ZWAMESSAGE: 34 columns
    WeChatContactKeyLast = 18,  // WeChat contact table, key last: 16 columns
    SafariHistoryItem = 21,     // Safari History.db history_items: 9 columns
    Person = 22,                // AddressBook ABPerson (before iOS 14): 47 columns
};

// The lowest and highest code numbers; 6, 11, 19 and 20 between them have no table shape.
inline constexpr int kFirstCarvingCode = 0;
inline constexpr int kLastCarvingCode = 22;

constexpr int codeNumber(CarvingCode code) { return static_cast<int>(code); }

// Each code with the table it carves and that table's column count, for help texts.
struct CarvingCodeInfo {
    CarvingCode code;
    const char* table;
    int columns;
};
inline constexpr CarvingCodeInfo kCarvingCodes[] = {
    {CarvingCode::QqSearchMessage, "QQ FTSMsg.db messages", 13},
    {CarvingCode::WeChatSearchContent, "WeChat fts_message.db contents", 8},
    {CarvingCode::WeChatSearchUser, "WeChat fts_message.db users", 6},
    {CarvingCode::QqFriendMessage, "QQ.db friend messages", 51},
    {CarvingCode::QqGroupMessage, "QQ.db group messages", 25},
    {CarvingCode::NoteData, "ZICNOTEDATA", 7},
    {CarvingCode::ContactSearch, "ABPersonFullTextSearch_content", 26},
    {CarvingCode::Message, "message (sms.db)", 60},
    {CarvingCode::Call, "ZCALLRECORD", 21},
    {CarvingCode::SafariVisit, "history_visits", 13},
    {CarvingCode::CalendarItem, "CalendarItem", 67},
    {CarvingCode::WeChatContactKeyFirst, "WeChat contacts, key first", 16},
    {CarvingCode::Note106, "ZICCLOUDSYNCINGOBJECT", 106},
    {CarvingCode::Note119, "ZICCLOUDSYNCINGOBJECT", 119},
    {CarvingCode::Note134, "ZICCLOUDSYNCINGOBJECT", 134},
    {CarvingCode::WhatsAppMessage, "ZWAMESSAGE", 34},
    {CarvingCode::WeChatContactKeyLast, "WeChat contacts, key last", 16},
    {CarvingCode::SafariHistoryItem, "history_items", 9},
    {CarvingCode::Person, "ABPerson", 47},
};

}  // namespace undark
