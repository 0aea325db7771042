#pragma once
// A small property-list writer for fixtures. The product only reads property lists;
// tests, the demo backup and the benchmarks need to make them (file metadata archives,
// Info.plist, hostile inputs).
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quillmar::demo {

struct PlistValue {
    enum class Kind { Integer, Real, Boolean, String, Data, Date, Uid, Array, Dictionary };

    Kind kind = Kind::String;
    int64_t integer = 0;    // Integer; Uid (the reference number)
    double real = 0;        // Real; Date (seconds since 2001-01-01 UTC)
    bool boolean = false;   // Boolean
    std::string bytes;      // String (UTF-8) or Data (raw bytes)
    std::vector<PlistValue> items;                            // Array
    std::vector<std::pair<std::string, PlistValue>> entries;  // Dictionary, in writing order

    static PlistValue makeInteger(int64_t v);
    static PlistValue makeReal(double v);
    static PlistValue makeBool(bool v);
    static PlistValue makeString(std::string utf8);
    static PlistValue makeData(std::string raw);
    static PlistValue makeDate(double appleSeconds);  // seconds since 2001-01-01 UTC
    static PlistValue makeDateUnix(int64_t unixSeconds);
    static PlistValue makeUid(uint64_t ref);
    static PlistValue makeArray(std::vector<PlistValue> items = {});
    static PlistValue makeDict(std::vector<std::pair<std::string, PlistValue>> entries = {});

    // Dictionary helper: appends a key and returns *this for chaining.
    PlistValue& set(std::string key, PlistValue value);
    // Array helper: appends an item and returns *this for chaining.
    PlistValue& add(PlistValue value);
};

// The binary form ("bplist00"): the top value is object 0, objects are numbered depth
// first, nothing is shared. Strings with only ASCII bytes are written as ASCII strings,
// others as UTF-16 big-endian. Integers take the smallest of 1, 2, 4 or 8 bytes;
// negative ones take 8.
std::string writeBinaryPlist(const PlistValue& top);

// The XML form with the usual DOCTYPE; dates as "YYYY-MM-DDTHH:MM:SSZ", data as Base64
// in lines of 68 characters.
std::string writeXmlPlist(const PlistValue& top);

// The keyed archive of one backup file's metadata as the modern backup index stores it
// in the `file` column: a "$objects" array whose first dictionary carries these values.
struct FileMetadata {
    int64_t lastModified = 0;
    int64_t lastStatusChange = 0;
    int64_t birth = 0;
    uint64_t size = 0;
    int mode = 0100644;  // file type and permission bits
    std::string relativePath;
};
std::string archiveFileMetadata(const FileMetadata& m);

}  // namespace quillmar::demo
