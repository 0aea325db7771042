#pragma once
// The messenger holder of an analysis run: the WeChat and QQ accounts found in the
// current backup and when they were last loaded. Account discovery itself belongs to
// the messenger module, which installs it with setAccountDiscovery(); until one is
// installed, no account is ever found and a messenger run shows the empty page.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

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
    bool DiscoverAccounts(CFileListDB& fileIndex, CategoryId category, std::int64_t now);

    // Owned account groups.
    std::vector<std::unique_ptr<FriendItem>> qqAccounts;
    std::vector<std::unique_ptr<FriendItem>> wxAccounts;
    std::int64_t qqLoadTime = 0;  // seconds since 1970; 0 = never
    std::int64_t wxLoadTime = 0;

    using Discovery = std::function<bool(CTencentAccounts&, CFileListDB&, CategoryId)>;
    // Installs the messenger module's account discovery (process-wide).
    static void setAccountDiscovery(Discovery discovery);
};
