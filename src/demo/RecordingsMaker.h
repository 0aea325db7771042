#pragma once
// Writes the voice-memo databases: Recordings.db (ZRECORDING, older phones) and
// CloudRecordings.db (ZCLOUDRECORDING, with an empty ZRECORDING beside it, current ones).
#include <cstdint>
#include <filesystem>
#include <string>

#include "demo/SqliteFileWriter.h"

namespace quillmar::demo {

enum class RecordingsShape { Classic, Cloud };

struct RecordingEntry {
    std::string label;       // ZCUSTOMLABEL
    std::string path;        // ZPATH: a full phone path (older) or a file name (cloud)
    double date = 600000000;
    double duration = 12.5;
};

class RecordingsMaker {
public:
    RecordingsMaker(const std::filesystem::path& file, RecordingsShape shape);
    std::int64_t add(const RecordingEntry& r);
    void close() { db_.close(); }

private:
    SqliteFileWriter db_;
    RecordingsShape shape_;
    std::uint64_t seed_ = 1;
};

// A short valid audio file of our own (a WAV header and a quarter second of a tone).
std::string smallAudioFile();

}  // namespace quillmar::demo
