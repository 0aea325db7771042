/*
 * Builds voice-memo databases through SqliteFileWriter. The constructor always creates ZRECORDING,
 * and for the Cloud shape it also creates ZCLOUDRECORDING. add then writes each entry, with a
 * generated ZUNIQUEID, to the one table its shape selects. smallAudioFile does not touch the
 * database; it returns the bytes of a tiny PCM WAV file.
 */
#include "demo/RecordingsMaker.h"

#include <cmath>

namespace quillmar::demo {

namespace {
constexpr const char* kClassicTable =
    "CREATE TABLE ZRECORDING (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZITUNESPERSISTENTID INTEGER, "
    "ZLABELPRESET INTEGER, ZPENDINGRESTORE INTEGER, ZRECORDINGID INTEGER, ZSYNCED INTEGER, ZDATE TIMESTAMP, "
    "ZDURATION FLOAT, ZCUSTOMLABEL VARCHAR, ZPATH VARCHAR, ZUNIQUEID VARCHAR)";
constexpr const char* kCloudTable =
    "CREATE TABLE ZCLOUDRECORDING (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZAUDIOFUTUREFLAGS INTEGER, "
    "ZFLAGS INTEGER, ZSHAREDFLAGS INTEGER, ZSILENCEREMOVERENABLED INTEGER, ZSKIPSILENCEENABLED INTEGER, "
    "ZSTUDIOMIXENABLED INTEGER, ZFOLDER INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZEVICTIONDATE TIMESTAMP, "
    "ZLOCALDURATION FLOAT, ZMTLAYERMIX FLOAT, ZPLAYBACKPOSITION FLOAT, ZPLAYBACKRATE FLOAT, ZPLAYBACKSPEED FLOAT, "
    "ZSTUDIOMIXLEVEL FLOAT, ZCUSTOMLABEL VARCHAR, ZCUSTOMLABELFORSORTING VARCHAR, ZENCRYPTEDTITLE VARCHAR, "
    "ZPATH VARCHAR, ZUNIQUEID VARCHAR, ZAUDIOFUTUREUUIDS BLOB, ZAUDIODIGEST BLOB, ZAUDIOFUTURE BLOB, "
    "ZMTAUDIOFUTURE BLOB, ZVERSIONEDAUDIOFUTURE BLOB)";
}  // namespace

RecordingsMaker::RecordingsMaker(const std::filesystem::path& file, RecordingsShape shape) : db_(file), shape_(shape) {
    db_.exec(kClassicTable);
    if (shape == RecordingsShape::Cloud) db_.exec(kCloudTable);
}

std::int64_t RecordingsMaker::add(const RecordingEntry& r) {
    // Each call takes a new seed. With seed_ starting at 1, the first row gets uuidFromSeed(0x7013
    // + 1) and the second 0x7013 + 2, so the same run of adds always reproduces the same ids in
    // the same order.
    const std::string unique = uuidFromSeed(0x7013u + seed_++);
    if (shape_ == RecordingsShape::Classic)
        return db_.run("INSERT INTO ZRECORDING (Z_ENT, Z_OPT, ZDATE, ZDURATION, ZCUSTOMLABEL, ZPATH, ZUNIQUEID) "
                       "VALUES (1,1,?,?,?,?,?)",
                       {r.date, r.duration, r.label, r.path, unique});
    // Cloud rows write duration into both ZDURATION and ZLOCALDURATION, and label into both
    // ZCUSTOMLABEL and ZENCRYPTEDTITLE; the ZRECORDING table made beside it stays empty.
    return db_.run("INSERT INTO ZCLOUDRECORDING (Z_ENT, Z_OPT, ZFLAGS, ZDATE, ZDURATION, ZLOCALDURATION, "
                   "ZCUSTOMLABEL, ZENCRYPTEDTITLE, ZPATH, ZUNIQUEID) VALUES (2,1,0,?,?,?,?,?,?,?)",
                   {r.date, r.duration, r.duration, r.label, r.label, r.path, unique});
}

std::string smallAudioFile() {
    // 8000 samples per second for a quarter second gives 2000 samples; at 2 bytes each, the data
    // chunk is 4000 bytes.
    constexpr std::uint32_t kRate = 8000, kSamples = kRate / 4;
    std::string wav;
    // Both lambdas append little-endian bytes, low byte first, as the WAV layout requires.
    auto u32 = [&wav](std::uint32_t v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>((v >> (8 * i)) & 0xFF); };
    auto u16 = [&wav](std::uint16_t v) { wav += static_cast<char>(v & 0xFF); wav += static_cast<char>(v >> 8); };
    wav += "RIFF";
    // The RIFF size counts everything after this field: 36 header bytes plus 4000 data bytes =
    // 4036.
    u32(36 + kSamples * 2);
    wav += "WAVEfmt ";
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(kRate);
    // Byte rate = rate × 2 bytes per mono 16-bit sample = 16000; the next two fields are block
    // align 2 and 16 bits per sample.
    u32(kRate * 2);
    u16(2);
    u16(16);
    wav += "data";
    u32(kSamples * 2);
    for (std::uint32_t i = 0; i < kSamples; ++i)
        u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * i / kRate))));
    return wav;
}

}  // namespace quillmar::demo
