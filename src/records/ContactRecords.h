#pragma once
// Address-book person.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "records/BaseItem.h"
#include "records/Fields.h"

class DBITEM_AdrBFriend : public BaseItem {
public:
    // Slots of one multi-value property (indexed by the value's identifier or entry key).
    using PropertySlots = std::array<std::wstring, 16>;

    DBITEM_AdrBFriend() {
        titleText = &DisplayName;
        bodyText = &FirstPhonetic;  // the main phone while FirstPhonetic is empty in the book
    }

    std::wstring Remark;   // only from carved full-text rows
    std::wstring Email;
    std::wstring Address;  // one-line address
    std::wstring Url;
    int32_t RowId = -1;
    std::wstring First, Last, Middle;
    std::wstring FirstPhonetic;  // the phonetic name, or else the first phone number read
    std::wstring MiddlePhonetic, LastPhonetic;
    std::wstring Note, Birthday, JobTitle;
    std::wstring DisplayName;
    int32_t CreationDate = 0;
    std::wstring ImageURI;
    std::vector<std::wstring> Phones;           // in the order read
    std::map<int32_t, PropertySlots> Properties;  // every other multi-value property

    // The slots of a property number, or null when the person has none.
    const PropertySlots* FindProperty(int32_t property) const {
        auto it = Properties.find(property);
        return it == Properties.end() ? nullptr : &it->second;
    }
    // The slots of a property number, created empty on first use.
    PropertySlots& PropertyFor(int32_t property) { return Properties[property]; }
};

// Field list of a person (records/Fields.h).
FieldList contactFields();
