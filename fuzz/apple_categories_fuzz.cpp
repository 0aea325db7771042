// Arbitrary bytes as the call log, the calendar, the browser history or the recordings
// database: each extractor opens, reads and carves them. Any outcome but a crash, a
// sanitizer report or a leak is fine.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "apple/CalendarDB.h"
#include "apple/CallHistoryDB.h"
#include "apple/NoteVoiceDB.h"
#include "apple/SafariDB.h"

#include "ScratchFile.h"

namespace {
namespace fs = std::filesystem;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& file = quillmar::fuzzing::writeScratchFile("apple-fuzz", ".db", data, size);
    const std::string path = file.string();
    {
        CCallHistoryDB calls(nullptr, nullptr);
        calls.Open(path, 0);
        calls.Close();
    }
    {
        CCalendarDB calendar(nullptr, kReminderEntity);
        calendar.Open(path, 0);
        calendar.Close();
    }
    {
        CSafariDB history(nullptr, nullptr);
        history.Open(path, 0);
        history.Close();
    }
    {
        CNoteVoiceDB memos(nullptr);
        memos.Open(path, 0);
        memos.Close();
    }
    std::error_code ec;
    fs::remove(file, ec);
    return 0;
}
