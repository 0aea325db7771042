#pragma once
// Writes WhatsApp's ChatStorage.sqlite with the table shapes of real phones: the chat
// list (ZWACHATSESSION) and the messages (ZWAMESSAGE, 34 columns as on iOS 12 to 15),
// messages deleted with secure_delete off so that their bytes stay in the file.
//
//   ChatStorageMaker m(dir / "ChatStorage.sqlite");
//   auto chat = m.addSession("4915112345678@s.whatsapp.net", "Anna");
//   m.addMessage({.session = chat, .fromMe = true, .date = 700000000, .toJid = "4915112345678@s.whatsapp.net",
//                 .text = "Hi"});
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "demo/SqliteFileWriter.h"

namespace quillmar::demo {

struct WaMessage {
    std::int64_t session = 0;
    bool fromMe = false;
    double date = 700000000;  // seconds since 2001; whole seconds are written as integers
    std::string fromJid;      // received messages: the author (or the group)
    std::string toJid;        // sent messages: the partner; received: the phone's owner
    std::optional<std::string> text;
    std::string pushName;
    std::string stanzaId;     // empty: a generated one
};

class ChatStorageMaker {
public:
    // `laterColumns`: columns a later version appends to ZWAMESSAGE (integers, NULL).
    explicit ChatStorageMaker(const std::filesystem::path& file, int laterColumns = 0);
    std::int64_t addSession(const std::string& contactJid, const std::string& partnerName);
    std::int64_t addMessage(const WaMessage& m);
    void deleteMessage(std::int64_t pk);
    void begin() { db_.begin(); }
    void commit() { db_.commit(); }
    void close() { db_.close(); }

    static constexpr int kMessageColumns = 34;

private:
    SqliteFileWriter db_;
    std::uint64_t stanzaSeed_ = 1;
};

}  // namespace quillmar::demo
