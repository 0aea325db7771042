#pragma once
// The WeChat accounts of a backup: discovery (settings archives, then contact databases
// in folders named by the MD5 of a user name, then a loose folder's own DB/MM.sqlite),
// the loading of every account in a fixed order with progress, and the naming of
// accounts through each other's contact lists.
//
//   std::vector<std::unique_ptr<FriendItem>> accounts;           // CWxLocalUser each
//   if (discoverWxAccounts(index, accounts)) loadWxAccounts(index, accounts, ctx);
//   for (BaseItem* c : wxAccountRecords(*accounts[0], CategoryId::WxChatRecord)) ...
#include <memory>
#include <string>
#include <vector>

#include "extract/ExtractContext.h"
#include "records/BaseItem.h"
#include "records/Categories.h"

class CFileListDB;
class CWxLocalUser;

namespace quillmar::messenger {

// The backup domains of WeChat ("AppDomain-com.tencent.xin" and its groups).
inline constexpr const char* kWxDomainPattern = "%.tencent.xin";

using AccountList = std::vector<std::unique_ptr<FriendItem>>;

// Appends the accounts found in the backup; true when the list is not empty.
bool discoverWxAccounts(CFileListDB& index, AccountList& accounts);
// Loads every account (progress from 10 to 100 through ctx) and names accounts across
// accounts. Accounts without a contact database stay in the list unread.
void loadWxAccounts(CFileListDB& index, AccountList& accounts, const quillmar::extract::ExtractContext& ctx);
// Gives accounts found only by their folder the names other accounts know them by.
void nameAccountsAcross(const std::vector<CWxLocalUser*>& accounts);

// What an account shows: its contacts (WxAddr) or its conversations with messages
// (WxChatRecord); empty for other categories or records that are no account.
ItemList wxAccountRecords(const FriendItem& account, CategoryId category);

// An account by user name, MD5 folder name or position ("0", "1" ...); null when none.
const FriendItem* findWxAccount(const AccountList& accounts, const std::string& key);

}  // namespace quillmar::messenger
