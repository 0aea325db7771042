#pragma once
// One page of the browser's history (a visit) or one bookmark.
#include <cstdint>
#include <string>

#include "records/BaseItem.h"
#include "records/Fields.h"

class DBITEM_Safari : public BaseItem {
public:
    DBITEM_Safari() {
        titleText = &Title;
        bodyText = &Url;
    }

    int32_t IsBookmark = 0;    // 0 a history visit, 1 a bookmark (or bookmark folder)
    int32_t HistoryItem = -1;  // history_item of a visit
    std::wstring Title;
    std::wstring Url;
    double VisitTime = 0;      // visit_time (seconds since 2001-01-01); 0 for bookmarks
    // time stays 0.
};

// Field list of a visit or bookmark (records/Fields.h).
FieldList safariFields();
