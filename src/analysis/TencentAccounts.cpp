/*
 * Holds the process-wide account hooks behind one mutex and runs them for a run's messenger
 * holder. The setters replace the loader and the records view together, and the default setter
 * does so only when no loader is installed yet. setAccountDiscovery adapts a plain discovery into
 * a loader and clears the records view. Callers copy a hook under the lock and call it after
 * releasing the lock.
 */
#include "analysis/TencentAccounts.h"

#include <mutex>

namespace {
std::mutex discoveryMutex;
CTencentAccounts::Loader& discoveryHook() {
    static CTencentAccounts::Loader hook;
    return hook;
}
CTencentAccounts::AccountRecords& recordsHook() {
    static CTencentAccounts::AccountRecords hook;
    return hook;
}
}  // namespace

CTencentAccounts::~CTencentAccounts() = default;

void CTencentAccounts::setAccountDiscovery(Discovery discovery) {
    std::lock_guard lock(discoveryMutex);
    if (discovery)
        discoveryHook() = [d = std::move(discovery)](CTencentAccounts& h, CFileListDB& i, CategoryId c,
                                                    const quillmar::extract::ExtractContext&,
                                                    std::int64_t) { return d(h, i, c); };
    else
        discoveryHook() = nullptr;
    // With the view cleared, accountRecords falls back to an account's members.
    recordsHook() = nullptr;
}

void CTencentAccounts::setAccountLoader(Loader loader, AccountRecords records) {
    std::lock_guard lock(discoveryMutex);
    discoveryHook() = std::move(loader);
    recordsHook() = std::move(records);
}

void CTencentAccounts::setDefaultAccountLoader(Loader loader, AccountRecords records) {
    std::lock_guard lock(discoveryMutex);
    if (discoveryHook()) return;
    discoveryHook() = std::move(loader);
    recordsHook() = std::move(records);
}

ItemList CTencentAccounts::accountRecords(const FriendItem& account, CategoryId category) {
    AccountRecords records;
    {
        std::lock_guard lock(discoveryMutex);
        records = recordsHook();
    }
    return records ? records(account, category) : account.members;
}

bool CTencentAccounts::DiscoverAccounts(CFileListDB& fileIndex, CategoryId category,
                                        std::int64_t now, const quillmar::extract::ExtractContext& ctx) {
    Loader discovery;
    {
        std::lock_guard lock(discoveryMutex);
        discovery = discoveryHook();
    }
    // The hook is called outside the lock, so it may itself call the setters without deadlocking.
    // On success, qqLoadTime or wxLoadTime is stamped.
    if (!discovery || !discovery(*this, fileIndex, category, ctx, now)) return false;
    if (category == CategoryId::QQChatRecord)
        qqLoadTime = now;
    else
        wxLoadTime = now;
    return true;
}
