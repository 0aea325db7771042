#pragma once
// One file of a backup (from its file index, or from a plain folder).
#include <cstdint>
#include <string>

#include <memory>
#include <vector>
#include "records/BaseItem.h"

class DBITEM_FileList;
// File records a look-up hands to its caller, who owns them.
using FileRecords = std::vector<std::unique_ptr<DBITEM_FileList>>;

class DBITEM_FileList : public BaseItem {
public:
    DBITEM_FileList() {
        titleText = &fileName;
        bodyText = &relativePath;
    }

    std::string fileID;          // 40 hex digits; in a plain folder the file's full path
    std::string domain;          // backup domain (empty in a plain folder)
    std::wstring relativePath;   // path inside the domain; in a plain folder the full path
    int32_t flags = 0;           // the index's flags (1 = regular file)
    std::string metadata;        // raw bytes of the index's metadata blob, when asked for
    std::wstring diskPath;       // where the file lies on disk
    std::wstring fileName;       // last component of relativePath
    int32_t fileKind = 0;        // set by the category that uses the record
    int64_t lastModified = 0;    // seconds since 1970; 0 when absent
    int64_t lastStatusChange = 0;
    int64_t birth = 0;           // also stored in `time`
    uint64_t size = 0;           // bytes
};
