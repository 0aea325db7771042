#pragma once
// Writes sms.db files with the table shapes of real phones: live messages, handles and
// chats, and messages deleted with secure_delete off so that their bytes stay in the file.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "demo/SqliteFileWriter.h"

namespace quillmar::demo {

enum class SmsShape {
    Ios11,    // message: 60 columns, handle: 5 columns (the shape message carving expects)
    Current,  // message: 74 columns (iOS 14), handle: 6 columns (person_centric_id)
    // message: 88 columns (iOS 16-17: edits, unsending, attributedBody on every row),
    // handle: 6 columns, and the "Recently Deleted" tables
    Ios17,
};

struct SmsMessage {
    std::int64_t handleId = 0;
    std::optional<std::string> text;  // nullopt writes NULL
    std::int64_t date = 0;            // raw column: seconds or nanoseconds since 2001
    std::int64_t dateRead = 0;        // 0 or a 32-bit value keeps the row carvable
    bool isSent = false;
    std::string service = "SMS";
    std::string account;              // e.g. "p:+8613800000000"
    std::string guid;                 // empty: a generated 36-character guid
    std::string destinationCallerId;  // only written where the shape has the column
    // Ios17: the text only in attributedBody (text NULL), as current phones often store it.
    bool textOnlyInAttributedBody = false;
    std::int64_t dateEdited = 0;     // Ios17 only
    std::int64_t dateRetracted = 0;  // Ios17 only
};

class SmsDbMaker {
public:
    struct Options {
        bool withoutIsSent = false;  // a damaged message table that lacks "is_sent"
    };
    SmsDbMaker(const std::filesystem::path& file, SmsShape shape);
    SmsDbMaker(const std::filesystem::path& file, SmsShape shape, Options options);

    std::int64_t addHandle(const std::string& id, const std::string& uncanonicalizedId = {},
                           const std::string& service = "SMS");
    std::int64_t addMessage(const SmsMessage& m);
    // Deletes as the phone does: the row goes, its bytes stay in free space. With `wipe`
    // the file is then rebuilt without free space: the bytes of every row deleted so far
    // are gone and only the gaps in the key sequence remain (call outside a transaction).
    void deleteMessage(std::int64_t rowid, bool wipe = false);
    void deleteHandle(std::int64_t rowid);
    // Ios17: moves a message to "Recently Deleted" as the phone does when the user deletes
    // it: out of its chat, into the recoverable join with the deletion date and its text
    // saved as one recoverable part; with `dropRowText` the row's own text goes too.
    void moveToRecentlyDeleted(std::int64_t rowid, std::int64_t deleteDate, bool dropRowText = false);
    // Groups many writes into one transaction (faster for large files).
    void begin() { db_.begin(); }
    void commit() { db_.commit(); }
    void close() { db_.close(); }

    static int messageColumnCount(SmsShape shape);
    static int handleColumnCount(SmsShape shape);

private:
    SqliteFileWriter db_;
    SmsShape shape_;
    Options options_;
    std::uint64_t guidSeed_ = 1;
    std::map<std::int64_t, std::int64_t> chatOfHandle_;
};

}  // namespace quillmar::demo
