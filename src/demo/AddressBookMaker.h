#pragma once
// Writes AddressBook.sqlitedb files with the table shapes of real phones: persons,
// their multi-values (phones, e-mail, URL, address with entries), the full-text
// search content rows, and persons deleted with secure_delete off.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "demo/SqliteFileWriter.h"

namespace quillmar::demo {

enum class AddressBookShape {
    Legacy,   // ABPerson: 47 columns (the shape contact carving expects)
    Current,  // ABPerson: 51 columns (iOS 14-16)
};

struct AbContact {
    std::string first, last, middle;
    std::string firstPhonetic, middlePhonetic, lastPhonetic;
    std::string organization, note, birthday, jobTitle, nickname, imageUri;
    std::vector<std::string> phones;  // written as given (U+00A0 and all)
    std::vector<std::string> emails;
    std::string url;
    std::string street, city, zip, state, country;  // address entries (property 5)
    std::int64_t creationDate = 600000000;      // seconds since 2001
    std::int64_t modificationDate = 600000000;  // seconds since 2001
    // When set, the person is first written with this note and then updated, which
    // leaves the older version of its row in free space under the same ROWID.
    std::string staleNote;
};

class AddressBookMaker {
public:
    AddressBookMaker(const std::filesystem::path& file, AddressBookShape shape);

    std::int64_t addContact(const AbContact& c);
    // Deletes the person, its multi-values and its full-text row, as the phone does.
    void deleteContact(std::int64_t rowid);
    void begin() { db_.begin(); }
    void commit() { db_.commit(); }
    void close() { db_.close(); }

    static int personColumnCount(AddressBookShape shape);
    // Entry keys of the address parts (ABMultiValueEntry.key).
    enum AddressKey { kCountryCode = 1, kZip = 2, kCity = 3, kStreet = 4, kCountry = 5, kState = 6 };

private:
    std::int64_t addMultiValue(std::int64_t person, int property, int identifier,
                               const SqlValue& value);
    SqliteFileWriter db_;
    AddressBookShape shape_;
    std::uint64_t guidSeed_ = 1;
};

}  // namespace quillmar::demo
