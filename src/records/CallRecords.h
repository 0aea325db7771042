#pragma once
// One call of the phone's call log (ZCALLRECORD).
#include <cstdint>
#include <string>

#include "records/BaseItem.h"
#include "records/Fields.h"

class DBITEM_CallHistory : public BaseItem {
public:
    DBITEM_CallHistory() {
        titleText = &Name;
        bodyText = &Address;
    }

    int32_t Pk = -1;
    int32_t Ent = 0;
    int32_t Opt = 0;
    int32_t Answered = 0;
    int32_t CallType = 0;
    int32_t DisconnectedCause = 0;
    int32_t FaceTimeData = 0;
    int32_t HandleType = 0;
    int32_t NumberAvailability = 0;
    int32_t Originated = 0;  // non-zero: dialled on this phone
    int32_t Read = 0;
    float Duration = 0;      // seconds
    std::string DeviceId;    // UTF-8
    std::string IsoCountryCode;
    std::string Location;
    std::wstring Name;       // ZNAME, else the contact of Address, else the unknown-contact text
    std::string ServiceProvider;
    std::string UniqueId;
    std::wstring Address;    // the other party's number or address
    // time: ZDATE unchanged (seconds since 2001-01-01 UTC).
};

// Field list of a call (records/Fields.h).
FieldList callFields();
