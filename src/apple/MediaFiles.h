#pragma once
// What the photo and attachment extractors share: the backup's files of a domain taken
// in one look-up, extensions and day texts.
//
//   auto files = backupFiles(index, "CameraRollDomain", "");     // every file, with metadata
//   if (hasExtension(name, kPhotoExtensions)) ...                 // "IMG_1.HEIC" is a photo
//   std::wstring day = dayText(unixSeconds);                       // "2021-01-02", local time
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "records/FileRecords.h"

class CFileListDB;

namespace quillmar::apple {

using ::FileRecords;

// The files of the domains matching `domainPattern` (SQL LIKE; in a folder without
// index, the sub-folder of that name or else the whole folder) whose relative path ends
// with `suffix` (ASCII case ignored; empty: every file), with their dates and sizes.
// `lookupOk` is false when the index could not be asked.
FileRecords backupFiles(CFileListDB& index, const std::string& domainPattern, const std::string& suffix,
                        bool* lookupOk = nullptr);

// The text after the last '.' of the last path component, ASCII lower-cased; empty when
// the name has no '.'.
std::string extensionOf(std::wstring_view path);
// ASCII lower-case copy.
std::string lowerAscii(std::string_view text);
// The path with '\' turned into '/'.
std::string slashPath(std::wstring_view path);
// The last component of a path ('/' or '\').
std::wstring lastComponent(std::wstring_view path);

// The day of Unix seconds in local time ("YYYY-MM-DD"); empty for 0 or a time without
// a local date.
std::wstring dayText(int64_t unixSeconds);
// "YYYY-MM-DD hh:mm:ss" (or "YYYY-MM-DD" alone) read as local time, to Unix seconds;
// false when the text holds no such date.
bool parseLocalTime(std::wstring_view text, int64_t& unixSeconds);

}  // namespace quillmar::apple
