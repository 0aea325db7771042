// Arbitrary bytes as a NoteStore, a notes.sqlite and a WhatsApp ChatStorage: each
// extractor opens, reads and carves them (bodies inflated and walked as protocol buffers,
// carved rows joined and merged). Any outcome but a crash, a sanitizer report or a leak
// is fine.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "apple/NoteDB.h"
#include "apple/WhatsAppDB.h"

#include "ScratchFile.h"

namespace {
namespace fs = std::filesystem;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& file = quillmar::fuzzing::writeScratchFile("notes-fuzz", ".sqlite", data, size);
    const std::string path = file.string();
    {
        CNoteDB legacy(nullptr, CNoteDB::Generation::NotesSqlite, nullptr);
        legacy.Open(path, 0);
        CNoteDB store(nullptr, CNoteDB::Generation::NoteStore, &legacy);
        store.Open(path, 0);
        store.Close();
        legacy.Close();
    }
    {
        CWhatsAppDB chats(nullptr);
        chats.Open(path, 0);
        chats.Close();
    }
    std::error_code ec;
    fs::remove(file, ec);
    return 0;
}
