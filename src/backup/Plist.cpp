/*
 * Reads property lists from memory, streams or files into Value trees. The first eight bytes
 * choose the reader: binary lists go to BinaryReader, and everything else goes to pugixml and
 * xmlNode. BinaryReader finds the offset table from the 32-byte trailer and decodes recursively
 * from object 0. It bounds nesting by kMaxDepth, the total number of objects by a budget, and
 * cycles by marking the containers on the current path. readArchive differs from readBuffer only
 * in keeping UID objects as Uid values.
 */
#include "backup/Plist.h"

#include <pugixml.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace Plist {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
    // Shifts the year so that it starts in March, which puts the leap day last. For 1970-01-01: y
    // is 1969, era 4, yoe 369, doy 306, doe 135080, and 4·146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Division rounded toward negative infinity: floorDiv(-1, 12) is -1, whereas -1 / 12 is 0.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

// Defaults to the current time, truncated to whole seconds.
Date::Date()
    : seconds_(std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count()) {}

void Date::set(int year, int month, int day, int hour, int minute, int second) {
    // Pure calendar arithmetic instead of the local-time round trip: the same fields give
    // the same seconds whatever the machine's time zone and daylight-saving rules.
    int64_t m0 = static_cast<int64_t>(month) - 1;
    // Out-of-range months carry into the year. Month 13 of 2020 gives m0 12, y 2021 and m 1
    // (January 2021), and month 0 gives December of the year before. Days, hours, minutes and
    // seconds are not checked and simply add on.
    int64_t y = static_cast<int64_t>(year) + floorDiv(m0, 12);
    int64_t m = m0 - floorDiv(m0, 12) * 12 + 1;
    int64_t t = (daysFromCivil(y, m, 1) + day - 1) * 86400 + static_cast<int64_t>(hour) * 3600 +
                static_cast<int64_t>(minute) * 60 + second;
    if (t < -1) throw Error("Plist::Date::set() date invalid");
    seconds_ = t;
}

void Date::setFromAppleTime(double appleSeconds) {
    // Drops the fraction toward zero, then adds the constant offset between the two epochs. NaN
    // and infinities fail isfinite, and the ±9.2e18 bound keeps the cast to int64_t in range.
    double t = std::trunc(appleSeconds) + 978307200.0;
    if (!std::isfinite(t) || t < -9.2e18 || t > 9.2e18) throw Error("Plist: date out of range");
    seconds_ = static_cast<int64_t>(t);
}

void Date::setFromXmlText(const std::string& text) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    // The return value counts only the six numbers, so text that ends before the Z still passes;
    // field ranges are left to set().
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ", &y, &mo, &d, &h, &mi, &s) != 6)
        throw Error("Plist: XML date text invalid: " + text.substr(0, 64));
    set(y, mo, d, h, mi, s);
}

namespace {

// ---------------------------------------------------------------------------- binary

class BinaryReader {
public:
    BinaryReader(const unsigned char* data, uint64_t size, bool keepUids = false)
        : data_(data), size_(size), keepUids_(keepUids) {
        // The trailer gives the byte sizes of offset entries and of references, and the offset at
        // which the offset table starts.
        if (size < 8 + 32) throw Error("Plist: binary data shorter than header and trailer");
        const unsigned char* trailer = data + size - 32;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        uint64_t tableOffset = bigEndian(trailer + 24, 8);
        if (offsetSize_ == 0 || refSize_ == 0) throw Error("Plist: offset or reference size is 0");
        if (tableOffset > size - 32) throw Error("Plist: offset table beyond the data");
        // Objects must lie before the offset table; range() refuses anything at or past it.
        objectTableSize_ = tableOffset;
        // Every byte between the offset table and the trailer is read as entries. With a size of
        // 100, the table at 60 and 1-byte offsets, (100 − 32 − 60) / 1 gives 8 objects. The
        // offsets themselves are checked only when they are read through range().
        uint64_t entries = (size - 32 - tableOffset) / offsetSize_;
        offsets_.reserve(entries);
        for (uint64_t i = 0; i < entries; ++i)
            offsets_.push_back(
                static_cast<uint32_t>(bigEndian(data + tableOffset + i * offsetSize_, offsetSize_)));
        onPath_.assign(offsets_.size(), 0);
        // Shared containers could expand exponentially; a list without shared containers
        // decodes to at most one value per reference byte.
        budget_ = 4 * size + 4096;
    }

    Value decode() { return object(0, 0); }

private:
    static uint64_t bigEndian(const unsigned char* p, uint64_t n) {
        uint64_t v = 0;
        for (uint64_t i = 0; i < n; ++i) v = (v << 8) | p[i];
        return v;
    }

    // Bytes [pos, pos+len) of the object table.
    const unsigned char* range(uint64_t pos, uint64_t len) const {
        // Compares len with the room left, rather than comparing pos + len with the size, so no
        // sum can overflow.
        if (pos > objectTableSize_ || len > objectTableSize_ - pos) throw Error("Out of bounds getRange");
        return data_ + pos;
    }

    int64_t integerAt(uint64_t pos, unsigned lowBits, uint64_t& end) const {
        // The low nibble is the power of two of the byte width: 0 reads 1 byte and 3 reads 8.
        uint64_t n = uint64_t{1} << lowBits;
        const unsigned char* p = range(pos, n);
        end = pos + n;
        return static_cast<int64_t>(bigEndian(p, n));  // low 64 bits
    }

    // Count of a string, data, array or dictionary; `pos` moves to the contents.
    uint64_t count(unsigned char marker, uint64_t& pos) const {
        // A low nibble below 15 is the count itself. The value 15 means an integer object follows:
        // for example, 0x5F 0x10 0x14 gives 20, with pos moved past the two extra bytes.
        unsigned low = marker & 0x0F;
        if (low != 0x0F) return low;
        unsigned char intMarker = *range(pos, 1);
        if ((intMarker & 0xF0) != 0x10) throw Error("Plist: count is not an integer");
        int64_t n = integerAt(pos + 1, intMarker & 0x0F, pos);
        if (n < 0) throw Error("Plist: negative count");
        return static_cast<uint64_t>(n);
    }

    std::vector<uint32_t> references(uint64_t pos, uint64_t n) const {
        // Checking n first keeps n * refSize_ from overflowing before range() sees it.
        if (n > objectTableSize_ / refSize_) throw Error("Out of bounds getRange");
        const unsigned char* p = range(pos, n * refSize_);
        std::vector<uint32_t> refs(n);
        for (uint64_t i = 0; i < n; ++i) refs[i] = static_cast<uint32_t>(bigEndian(p + i * refSize_, refSize_));
        return refs;
    }

    static std::string utf16ToUtf8(const unsigned char* p, uint64_t units) {
        std::string out;
        out.reserve(units);
        for (uint64_t i = 0; i < units; ++i) {
            uint32_t c = (uint32_t{p[2 * i]} << 8) | p[2 * i + 1];
            // A high surrogate must be followed by a low one, and the two combine: D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written as four UTF-8 bytes. A
            // lone low surrogate, or a high surrogate in the last position, throws.
            if (c >= 0xD800 && c <= 0xDBFF) {
                if (i + 1 >= units) throw Error("Conversion failed");
                uint32_t c2 = (uint32_t{p[2 * i + 2]} << 8) | p[2 * i + 3];
                if (c2 < 0xDC00 || c2 > 0xDFFF) throw Error("Conversion failed");
                c = 0x10000 + ((c - 0xD800) << 10) + (c2 - 0xDC00);
                ++i;
            } else if (c >= 0xDC00 && c <= 0xDFFF) {
                throw Error("Conversion failed");
            }
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
            } else if (c < 0x800) {
                out.push_back(static_cast<char>(0xC0 | (c >> 6)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else if (c < 0x10000) {
                out.push_back(static_cast<char>(0xE0 | (c >> 12)));
                out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            } else {
                out.push_back(static_cast<char>(0xF0 | (c >> 18)));
                out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
                out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
            }
        }
        return out;
    }

    Value object(uint32_t index, int depth) {
        if (index >= offsets_.size()) throw Error("Plist: object number beyond the offset table");
        if (depth > kMaxDepth) throw Error("Plist: nesting too deep");
        // Every decoded object spends one unit, whether it is shared or not. A list whose
        // containers refer to the same children many times therefore stops once the budget is used
        // up.
        if (budget_-- == 0) throw Error("Plist: object graph too large");
        uint64_t pos = offsets_[index];
        unsigned char marker = *range(pos, 1);
        ++pos;
        unsigned low = marker & 0x0F;
        switch (marker >> 4) {
            // Marker 0x08 is false and 0x09 is true; the other singletons are refused.
            case 0x0:
                if (marker == 0x08) return false;
                if (marker == 0x09) return true;
                if (marker == 0x00) throw Error("Plist: null byte encountered, unsure how to parse");
                if (marker == 0x0F) throw Error("Plist: fill byte encountered, unsure how to parse");
                throw Error(std::string("Plist: unknown header ") + static_cast<char>(marker));
            case 0x1: {
                uint64_t end;
                return integerAt(pos, low, end);
            }
            case 0x2: {
                uint64_t n = uint64_t{1} << low;
                const unsigned char* p = range(pos, n);
                // Only 4- and 8-byte reals are accepted; their big-endian bits are copied into the
                // host's float or double.
                if (n == 8) {
                    uint64_t bits = bigEndian(p, 8);
                    double d;
                    std::memcpy(&d, &bits, 8);
                    return d;
                }
                if (n == 4) {
                    uint32_t bits = static_cast<uint32_t>(bigEndian(p, 4));
                    float f;
                    std::memcpy(&f, &bits, 4);
                    return static_cast<double>(f);
                }
                throw Error("Plist: real of unsupported size");
            }
            case 0x3: {
                uint64_t bits = bigEndian(range(pos, 8), 8);
                double d;
                std::memcpy(&d, &bits, 8);
                Date date;
                date.setFromAppleTime(d);
                return date;
            }
            case 0x4: {
                uint64_t n = count(marker, pos);
                const unsigned char* p = range(pos, n);
                return Data(p, p + n);
            }
            case 0x8:
                if (keepUids_) {  // the low nibble is the byte count less one
                    if (low >= 8) throw Error("Plist: UID longer than 8 bytes");
                    return Uid{bigEndian(range(pos, low + 1), low + 1)};
                }
                [[fallthrough]];
            case 0x5: {  // a UID is otherwise read as a short byte string
                uint64_t n = count(marker, pos);
                const unsigned char* p = range(pos, n);
                return std::string(reinterpret_cast<const char*>(p), n);
            }
            case 0x6: {
                uint64_t n = count(marker, pos);
                // n counts UTF-16 units, and the bound keeps n * 2 from overflowing.
                if (n > objectTableSize_ / 2) throw Error("Out of bounds getRange");
                return utf16ToUtf8(range(pos, n * 2), n);
            }
            case 0xA: {
                std::vector<uint32_t> refs = references(pos, count(marker, pos));
                Array items;
                items.reserve(refs.size());
                // The guard is set after the references are read and stays set until every child
                // is decoded. A child pointing back to this array therefore throws, while another
                // container may still share it.
                Enter guard(*this, index);
                for (uint32_t r : refs) items.push_back(object(r, depth + 1));
                return items;
            }
            case 0xD: {
                uint64_t n = count(marker, pos);
                std::vector<uint32_t> keys = references(pos, n);
                // The key references come first, followed directly by the same number of value
                // references.
                std::vector<uint32_t> values = references(pos + n * refSize_, n);
                Dictionary dict;
                Enter guard(*this, index);
                for (uint64_t i = 0; i < n; ++i) {
                    Value key = object(keys[i], depth + 1);
                    const std::string* k = std::any_cast<std::string>(&key);
                    if (!k) throw Error("Error parsing dictionary.  Key can't be parsed as a string");
                    // A repeated key keeps the value of its last occurrence.
                    dict.insert_or_assign(*k, object(values[i], depth + 1));
                }
                return dict;
            }
            default: throw Error("This type is not supported");
        }
    }

    // Marks a container as being decoded so that a reference back to it is a cycle.
    struct Enter {
        // Throws if the container is already on the current decoding path. The destructor clears
        // the mark even when a child throws.
        Enter(BinaryReader& r, uint32_t i) : reader(r), index(i) {
            if (reader.onPath_[index]) throw Error("Plist: reference cycle");
            reader.onPath_[index] = 1;
        }
        ~Enter() { reader.onPath_[index] = 0; }
        BinaryReader& reader;
        uint32_t index;
    };

    const unsigned char* data_;
    uint64_t size_;
    bool keepUids_;
    uint64_t objectTableSize_ = 0;
    unsigned offsetSize_ = 0;
    unsigned refSize_ = 0;
    std::vector<uint32_t> offsets_;
    std::vector<char> onPath_;
    uint64_t budget_ = 0;
};

// ---------------------------------------------------------------------------- XML

int64_t parseInteger(const char* s) {
    while (*s == ' ' || *s == '\t' || *s == '\n' || *s == '\r' || *s == '\v' || *s == '\f') ++s;
    // Skips leading whitespace, takes one optional sign, then reads digits up to the first other
    // character. Text with no digits gives 0, and a minus sign is applied by two's-complement
    // negation of the magnitude.
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    uint64_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) v = v * 10 + static_cast<uint64_t>(*s - '0');
    return static_cast<int64_t>(negative ? ~v + 1 : v);
}

Data decodeBase64(const char* s) {
    Data out;
    uint32_t acc = 0;
    int bits = 0;
    // Characters outside the Base64 alphabet, such as line breaks, are skipped, and the first '='
    // ends the input. Each 6-bit value is appended to acc, and a byte is emitted whenever 8 bits
    // are pending: "TWE=" yields 77 after W and 97 after E.
    for (; *s && *s != '='; ++s) {
        char c = *s;
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else continue;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

Value xmlNode(const pugi::xml_node& node, int depth) {
    if (depth > kMaxDepth) throw Error("Plist: nesting too deep");
    const std::string name = node.name();
    // An element with no child, such as <string/>, has empty text here, so it gives an empty
    // string, an integer 0 or empty data.
    const char* text = node.first_child().value();
    if (name == "dict") {
        Dictionary dict;
        // Children must alternate between key and value. After each pair, k jumps to the value, so
        // the loop's next_sibling lands on the following key.
        for (pugi::xml_node k = node.first_child(); k; k = k.next_sibling()) {
            if (std::strcmp(k.name(), "key") != 0)
                throw Error("Plist: XML dictionary key expected but not found");
            std::string key = k.first_child().value();
            pugi::xml_node v = k.next_sibling();
            if (!v) throw Error("Plist: XML dictionary value expected for key " + key + "but not found");
            if (std::strcmp(v.name(), "key") == 0)
                throw Error("Plist: XML dictionary value expected for key " + key + "but found another key node");
            dict.insert_or_assign(key, xmlNode(v, depth + 1));
            k = v;
        }
        return dict;
    }
    if (name == "array") {
        Array items;
        for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) items.push_back(xmlNode(c, depth + 1));
        return items;
    }
    if (name == "string") return std::string(text);
    if (name == "integer") return parseInteger(text);
    if (name == "real") return std::strtod(text, nullptr);
    if (name == "true") return true;
    if (name == "false") return false;
    if (name == "data") return decodeBase64(text);
    if (name == "date") {
        Date d;
        d.setFromXmlText(text);
        return d;
    }
    throw Error("Plist: XML unknown node type " + name);
}

Value readXml(const char* data, size_t size) {
    pugi::xml_document doc;
    pugi::xml_parse_result r = doc.load_buffer(data, size, pugi::parse_default, pugi::encoding_auto);
    if (!r) throw Error(std::string("Plist: XML parsed with error ") + r.description());
    // The value is the first child of the root plist element. With no such child, the empty node
    // name falls through to the unknown-type error.
    return xmlNode(doc.child("plist").first_child(), 0);
}

// std::any_cast throws std::bad_any_cast when the top value is not a Dictionary.
Dictionary toDictionary(Value&& v) { return std::any_cast<Dictionary&&>(std::move(v)); }

}  // namespace

void readBuffer(const char* data, int64_t size, Value& out) {
    if (!data || size <= 0) throw Error("Plist: Empty plist data");
    if (size > kMaxInputBytes) throw Error("Plist: data too large");
    Value v;
    // The eight-byte binary magic selects BinaryReader; any other data is parsed as XML.
    if (size >= 8 && std::memcmp(data, "bplist00", 8) == 0)
        v = BinaryReader(reinterpret_cast<const unsigned char*>(data), static_cast<uint64_t>(size)).decode();
    else
        v = readXml(data, static_cast<size_t>(size));
    // out is assigned only after a full decode, so it is left unchanged when parsing throws.
    out = std::move(v);
}

void readBuffer(const char* data, int64_t size, Dictionary& out) {
    Value v;
    readBuffer(data, size, v);
    out = toDictionary(std::move(v));
}

void readArchive(const char* data, int64_t size, Dictionary& out) {
    // Data that is null, empty, too large or not binary goes to readBuffer. readBuffer either
    // throws for the bad sizes or parses the data as XML, where no Uid values arise.
    if (!data || size <= 0 || size > kMaxInputBytes || size < 8 || std::memcmp(data, "bplist00", 8) != 0) {
        readBuffer(data, size, out);
        return;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    out = toDictionary(BinaryReader(bytes, static_cast<uint64_t>(size), true).decode());
}

void readStream(std::istream& in, Dictionary& out) {
    std::streampos start = in.tellg();
    in.seekg(0, std::ios::end);
    std::streampos end = in.tellg();
    // The length is measured by seeking to the end. An empty or failing stream throws before any
    // buffer is allocated, and a short read throws rather than parsing a truncated buffer.
    if (start < 0 || end < 0 || end - start <= 0) throw Error("Can't read zero length data");
    int64_t length = static_cast<int64_t>(end - start);
    if (length > kMaxInputBytes) throw Error("Plist: data too large");
    std::vector<char> buffer(static_cast<size_t>(length));
    in.seekg(0, std::ios::beg);
    in.read(buffer.data(), length);
    if (in.gcount() != length) throw Error("Plist: read failed");
    readBuffer(buffer.data(), length, out);
}

void readFile(const char* path, Dictionary& out) {
    std::ifstream in;
    // A null path leaves the stream closed, so it fails with the same error as a file that cannot
    // be opened.
    if (path) in.open(path, std::ios::binary);
    if (!in.is_open()) throw Error("Can't open file.");
    readStream(in, out);
}

}  // namespace Plist
