#pragma once
// One voice memo and where its recording lies in the backup.
#include <cstdint>
#include <string>

#include "records/BaseItem.h"
#include "records/Fields.h"

class DBITEM_NoteVoice : public BaseItem {
public:
    DBITEM_NoteVoice() {
        titleText = &Label;
        bodyText = &AudioName;
    }

    int32_t RecordDate = 0;   // ZDATE (seconds since 2001-01-01 as stored)
    float Duration = 0;       // seconds
    std::wstring Label;       // the memo's name as the user gave it (phone data)
    std::wstring AudioName;   // the recording's file name on the phone (ZPATH's last part)
    std::wstring AudioPath;   // its path in the backup on disk; empty when not found
    int64_t AudioSize = 0;    // its size from the file index; 0 when not found
};

// Field list of a voice memo (records/Fields.h).
FieldList voiceMemoFields();
