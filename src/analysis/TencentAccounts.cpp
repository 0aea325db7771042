#include "analysis/TencentAccounts.h"

#include <mutex>

namespace {
std::mutex discoveryMutex;
CTencentAccounts::Discovery& discoveryHook() {
    static CTencentAccounts::Discovery hook;
    return hook;
}
}  // namespace

CTencentAccounts::~CTencentAccounts() = default;

void CTencentAccounts::setAccountDiscovery(Discovery discovery) {
    std::lock_guard lock(discoveryMutex);
    discoveryHook() = std::move(discovery);
}

bool CTencentAccounts::DiscoverAccounts(CFileListDB& fileIndex, CategoryId category,
                                        std::int64_t now) {
    Discovery discovery;
    {
        std::lock_guard lock(discoveryMutex);
        discovery = discoveryHook();
    }
    if (!discovery || !discovery(*this, fileIndex, category)) return false;
    if (category == CategoryId::QQChatRecord)
        qqLoadTime = now;
    else
        wxLoadTime = now;
    return true;
}
