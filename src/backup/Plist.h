#pragma once
// Reader for Apple property lists, XML ("<plist>...") and binary ("bplist00...").
// Values are held in std::any; consumers test the held type and cast (a wrong cast
// throws std::bad_any_cast). Keyed-archiver references are not resolved: consumers of
// archives index the "$objects" array themselves. Binary UIDs come out as short strings,
// except through readArchive, which keeps them as Plist::Uid for following references.
//
// Every reader failure is a Plist::Error; std::bad_alloc may also escape. Nothing is
// written to the caller's value unless the whole list decoded. No state is shared
// between calls.
#include <any>
#include <cstdint>
#include <istream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace Plist {

using Value = std::any;
using Dictionary = std::map<std::string, Value>;  // byte-wise key order; later duplicates win
using Array = std::vector<Value>;
using Data = std::vector<char>;

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& what) : std::runtime_error(what) {}
};

// A keyed-archive reference ({"CF$UID": n} in XML, marker 0x8 in binary): the number of
// an element of "$objects". Only readArchive produces it.
struct Uid {
    uint64_t index = 0;
};

// Seconds since 1970-01-01 00:00:00 UTC. A new Date holds the current time.
class Date {
public:
    Date();
    explicit Date(int64_t unixSeconds) : seconds_(unixSeconds) {}

    // Fields taken as UTC (month 1-12); the result is the same in every local time zone.
    // Out-of-range fields carry over as calendar arithmetic does (month 13 is January of
    // the next year). A result below -1 throws "Plist::Date::set() date invalid".
    void set(int year, int month, int day, int hour, int minute, int second);
    // Seconds since 2001-01-01 00:00:00 UTC; the fraction is dropped.
    void setFromAppleTime(double appleSeconds);
    // "YYYY-MM-DDTHH:MM:SSZ"; text that does not match throws.
    void setFromXmlText(const std::string& text);

    int64_t timeAsEpoch() const { return seconds_; }
    bool operator==(const Date& o) const { return seconds_ == o.seconds_; }

private:
    int64_t seconds_;
};

// Largest input the readers accept; property lists in backups are kilobytes.
constexpr int64_t kMaxInputBytes = 256ll * 1024 * 1024;
// Deepest nesting of arrays and dictionaries accepted.
constexpr int kMaxDepth = 256;

void readFile(const char* path, Dictionary& out);
inline void readFile(const std::string& path, Dictionary& out) { readFile(path.c_str(), out); }
void readStream(std::istream& in, Dictionary& out);
void readBuffer(const char* data, int64_t size, Value& out);
// As above; the top value must be a dictionary (else std::bad_any_cast).
void readBuffer(const char* data, int64_t size, Dictionary& out);
// A binary keyed archive whose UIDs come out as Plist::Uid (XML lists read as readBuffer).
void readArchive(const char* data, int64_t size, Dictionary& out);

}  // namespace Plist
