#pragma once
// Writes CallHistory.storedata files (the call log's Core Data store) in the table shapes
// of real phones, with live calls and calls deleted with secure_delete off.
#include <cstdint>
#include <filesystem>
#include <string>

#include "demo/SqliteFileWriter.h"

namespace quillmar::demo {

enum class CallHistoryShape {
    Ios9,     // ZCALLRECORD: 21 columns (the shape call carving reads)
    Current,  // ZCALLRECORD: 44 columns in another order (recent phones)
};

struct CallEntry {
    std::string address;        // the other party's number
    std::string name;           // ZNAME (usually empty: the phone names calls itself)
    double date = 600000000.5;  // seconds since 2001; keep a fraction (stored as REAL)
    double duration = 0;        // seconds
    bool originated = false;    // dialled on this phone
    bool answered = true;
    bool addressAsBlob = false; // ZADDRESS written as bytes (the column's declared type)
};

class CallHistoryMaker {
public:
    CallHistoryMaker(const std::filesystem::path& file, CallHistoryShape shape);
    std::int64_t addCall(const CallEntry& call);
    // Deletes as the phone does: the row goes, its bytes stay in free space.
    void deleteCall(std::int64_t pk);
    void begin() { db_.begin(); }
    void commit() { db_.commit(); }
    void close() { db_.close(); }

    static int columnCount(CallHistoryShape shape);

private:
    SqliteFileWriter db_;
    CallHistoryShape shape_;
    std::uint64_t seed_ = 1;
};

}  // namespace quillmar::demo
