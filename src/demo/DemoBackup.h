#pragma once
// The demo backup: a believable phone with an address book (Chinese and English names,
// two deleted contacts) and SMS/iMessage conversations in Chinese and English, some of
// their messages deleted. Used by `quillmar-cli demo`, the README's run command, the
// end-to-end tests and the benchmarks' smaller cousins.
#include <filesystem>

#include "demo/BackupBuilder.h"

namespace quillmar::demo {

// Where the two databases sit in the backup ("HomeDomain").
inline constexpr const char* kSmsDbRelativePath = "Library/SMS/sms.db";
inline constexpr const char* kAddressBookRelativePath = "Library/AddressBook/AddressBook.sqlitedb";

// The phone the demo backup comes from.
enum class DemoPhone {
    Ios11,  // the tables of iOS 11 (the shapes the carving codes describe)
    // iOS 17: the 51-column address book, the 88-column message table with texts only in
    // attributedBody, messages in "Recently Deleted" and one whose bytes are gone
    Ios17,
};

// Writes sms.db and AddressBook.sqlitedb of the demo phone into `folder` (created).
void writeDemoDatabases(const std::filesystem::path& folder, DemoPhone phone = DemoPhone::Ios11);

// Writes the demo backup into `folder` (created when missing) in the given layout.
// Throws std::runtime_error when the folder cannot be written.
std::filesystem::path writeDemoBackup(const std::filesystem::path& folder,
                                      Layout layout = Layout::ManifestDb, DemoPhone phone = DemoPhone::Ios11);

}  // namespace quillmar::demo
