#pragma once
// The databases of a WeChat account, each read by one extractor on the kit: the
// contact table (live rows and carved deleted contacts), the message databases
// (Chat_<md5> and Hello_<md5> tables), the official-account timeline, and the full-text
// index (its user table, its content tables in the layout of one table per number range
// or the single table of current versions, and its carved rows). Every record goes to
// the account (WxLocalUser.h); this extractor keeps none of its own.
//
//   CTencentWXDB contacts(account, CTencentWXDB::Role::Contacts);
//   contacts.load(database, ctx);           // opens, reads, carves, closes
//   for (const Problem& p : contacts.problems) ...
#include <string>
#include <vector>

#include "extract/Extractor.h"

class CWxLocalUser;

class CTencentWXDB : public quillmar::extract::Extractor {
public:
    enum class Role {
        Contacts,      // WCDB_Contact.sqlite: Friend, then the carved contacts
        Messages,      // a message database: its Chat_ tables, then its Hello_ tables
        Brand,         // brandTimelineMsg/message.db
        IndexUsers,    // fts_message.db: the user table and the carved user rows
        IndexContent,  // fts_message.db: the content tables, then the carved content rows
    };
    CTencentWXDB(CWxLocalUser& account, Role role);

    void GetTableName(std::string& text, int index) override;
    // Reads what the role says. 0 when the file cannot be opened, or (messages) holds
    // no conversation or greeting table.
    int Open(const std::string& path, int mode) override;
    const ItemList& records() const override;

    std::vector<std::string> chatTables, helloTables;  // message databases

private:
    void readContacts();
    void carveContacts();
    void readMessageTables(const std::vector<std::string>& tables, std::size_t prefix);
    void readBrand();
    void readIndexUsers();
    void carveIndexUsers();
    void readIndexContent();
    void carveIndexContent();
    std::vector<std::string> tablesLike(const char* pattern);

    CWxLocalUser& account_;
    Role role_;
};
