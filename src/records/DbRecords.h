#pragma once
// One row of a database's sqlite_master table.
#include <cstdint>
#include <string>

#include "records/BaseItem.h"

class DBITEM_TbNameList : public BaseItem {
public:
    DBITEM_TbNameList() {
        titleText = &title;
        bodyText = &title;
    }

    std::string type;      // "table", "index", ...
    std::string name;
    std::string tbl_name;
    std::string sql;
    int32_t rootpage = 0;
    std::wstring title;    // wide copy of `name` for lists
};
