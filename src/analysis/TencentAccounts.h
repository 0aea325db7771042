#pragma once
// The messenger holder of an analysis run: the WeChat and QQ accounts found in the
// current backup and when they were last loaded. Account discovery itself belongs to
// the messenger module, which installs it with setAccountDiscovery(); until one is
// installed, no account is ever found and a messenger run shows the empty page.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "extract/ExtractContext.h"
#include "records/BaseItem.h"
#include "records/Categories.h"

class CFileListDB;

class CTencentAccounts {
public:
    CTencentAccounts() = default;
    virtual ~CTencentAccounts();
    CTencentAccounts(const CTencentAccounts&) = delete;
    CTencentAccounts& operator=(const CTencentAccounts&) = delete;

    // Finds and loads the accounts of the backup for a messenger category (0 QQ, 1 and 2
    // WeChat) and stamps the load time. False when nothing could be read.
    bool DiscoverAccounts(CFileListDB& fileIndex, CategoryId category, std::int64_t now,
                          const quillmar::extract::ExtractContext& ctx = {});

    // Owned account groups.
    std::vector<std::unique_ptr<FriendItem>> qqAccounts;
    std::vector<std::unique_ptr<FriendItem>> wxAccounts;
    std::int64_t qqLoadTime = 0;  // seconds since 1970; 0 = never
    std::int64_t wxLoadTime = 0;

    using Discovery = std::function<bool(CTencentAccounts&, CFileListDB&, CategoryId)>;
    // Installs the messenger module's account discovery (process-wide).
    static void setAccountDiscovery(Discovery discovery);

    // The messenger module's full loader: discovery and loading with the run's stop
    // request and progress, and `now` for the reuse of a load less than an hour old.
    // Replaces an installed discovery (and setAccountDiscovery replaces it).
    using Loader = std::function<bool(CTencentAccounts&, CFileListDB&, CategoryId,
                                      const quillmar::extract::ExtractContext&, std::int64_t now)>;
    // What an account shows for a category (its contacts, its conversations).
    using AccountRecords = std::function<ItemList(const FriendItem& account, CategoryId)>;
    static void setAccountLoader(Loader loader, AccountRecords records);
    // The same, only when nothing is installed yet (the category table's default; a
    // discovery installed before, by a test for instance, stays).
    static void setDefaultAccountLoader(Loader loader, AccountRecords records);
    // The records of an account for a category: the installed view, else its members.
    static ItemList accountRecords(const FriendItem& account, CategoryId category);
};
