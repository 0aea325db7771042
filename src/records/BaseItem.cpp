/*
 * Defines the shared local-owner marker text and the empty text that title() and body() fall back
 * to.
 */
#include "records/BaseItem.h"

std::wstring localOwnerMarker = L"\u672C\u673A\u53F7\u7801";

void resetLocalOwnerMarker() { localOwnerMarker = L"\u672C\u673A\u53F7\u7801"; }

const std::wstring& BaseItem::emptyText() {
    static const std::wstring empty;
    return empty;
}
