#pragma once
// The export of the file categories (photos, videos, attachments): the files themselves
// are copied out, one folder per day, instead of a table being written.
//
//   <output folder>/<day>/<file name>            e.g. .../Photo/2021-01-02/IMG_0001.HEIC
//   (files of an unknown day lie in the output folder itself)
//
// Day names and file names come from the phone: each is made a safe single path
// component (SafeFileName), so nothing is written outside the output folder. An existing
// file is never overwritten: the copy gets a counter ("IMG_0001 (1).HEIC"), and the
// check and the creation are one step (exclusive create), so a file appearing meanwhile
// is not overwritten either. A copy keeps the file's modification time from the
// backup's metadata. A failed copy is named in `errors`; the others go on. Copies use
// the platform's fast path (reflink clone, copy_file_range, sendfile; CopyFile on
// Windows: see FileCopyFastPath.h).
//
//   FileCopyOutcome out = CopyDayGroupFiles(job, dayGroups, onlyDeleted);
//   printf("%zu copied, %zu failed\n", out.copied, out.errors.size());
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "export/ExportJob.h"
#include "records/BaseItem.h"
#include "records/Fields.h"

struct FileCopyOutcome {
    std::size_t copied = 0;
    std::vector<std::filesystem::path> written;  // where each copy went, in order
    std::vector<std::string> errors;             // one line per file that could not be copied
};

// A name from phone data as one safe path component: separators, control characters
// and the characters Windows forbids (< > : " | ? *) become '_', trailing dots and
// blanks go, the name is cut to 200 bytes (keeping its extension); an empty result or a
// dot name becomes `fallback`.
std::wstring SafeFileName(std::wstring_view name, std::wstring_view fallback = L"file");

// Copies `source` into `folder` under `name` (made safe), adding a counter when a file
// of that name exists. The path written, or empty with `error` set.
std::filesystem::path CopyFileExclusive(const std::filesystem::path& source, const std::filesystem::path& folder,
                                        std::wstring_view name, std::int64_t modifiedTime, std::string& error);

// Copies the files (DBITEM_FileList members, those `members` keeps) of each day group
// (a FriendItem named by its title) into the job's output folder, one sub-folder per
// day, driving the job's progress from 2 to 98.
FileCopyOutcome CopyDayGroupFiles(ExportJob& job, const ItemList& dayGroups, RecordFilter members);

// The file writer of a file category (see analysis/CategoryTable.h).
using FileWriter = FileCopyOutcome (*)(ExportJob& job, const ItemList& dayGroups, RecordFilter members);
