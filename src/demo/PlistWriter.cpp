/*
 * Builds property-list values through PlistValue's factories and chaining helpers, and serialises
 * them in binary or XML form. writeBinaryPlist walks the tree twice. count() sizes the object
 * table and the width of object references; encode() then numbers objects in preorder, each
 * container reserving its slot before its children; finish() lays out the header, objects, offset
 * table and trailer. writeXmlPlist recurses through writeXml with one tab per nesting level.
 * archiveFileMetadata assembles a keyed-archive tree for one backup file and returns its binary
 * form.
 */
#include "demo/PlistWriter.h"

#include <cstring>
#include <stdexcept>

#include "records/TextConv.h"

namespace quillmar::demo {

PlistValue PlistValue::makeInteger(int64_t v) {
    PlistValue p;
    p.kind = Kind::Integer;
    p.integer = v;
    return p;
}
PlistValue PlistValue::makeReal(double v) {
    PlistValue p;
    p.kind = Kind::Real;
    p.real = v;
    return p;
}
PlistValue PlistValue::makeBool(bool v) {
    PlistValue p;
    p.kind = Kind::Boolean;
    p.boolean = v;
    return p;
}
PlistValue PlistValue::makeString(std::string utf8) {
    PlistValue p;
    p.kind = Kind::String;
    p.bytes = std::move(utf8);
    return p;
}
PlistValue PlistValue::makeData(std::string raw) {
    PlistValue p;
    p.kind = Kind::Data;
    p.bytes = std::move(raw);
    return p;
}
PlistValue PlistValue::makeDate(double appleSeconds) {
    PlistValue p;
    p.kind = Kind::Date;
    p.real = appleSeconds;
    return p;
}
PlistValue PlistValue::makeDateUnix(int64_t unixSeconds) {
    // Shifts from the 1970 epoch to the 2001 epoch; a Unix time of 978307200 becomes date 0.
    return makeDate(static_cast<double>(unixSeconds - 978307200));
}
PlistValue PlistValue::makeUid(uint64_t ref) {
    PlistValue p;
    p.kind = Kind::Uid;
    p.integer = static_cast<int64_t>(ref);
    return p;
}
PlistValue PlistValue::makeArray(std::vector<PlistValue> items) {
    PlistValue p;
    p.kind = Kind::Array;
    p.items = std::move(items);
    return p;
}
PlistValue PlistValue::makeDict(std::vector<std::pair<std::string, PlistValue>> entries) {
    PlistValue p;
    p.kind = Kind::Dictionary;
    p.entries = std::move(entries);
    return p;
}
PlistValue& PlistValue::set(std::string key, PlistValue value) {
    entries.emplace_back(std::move(key), std::move(value));
    return *this;
}
PlistValue& PlistValue::add(PlistValue value) {
    items.push_back(std::move(value));
    return *this;
}

namespace {

// Writes the low `bytes` bytes of v, most significant first; 0x0102 with 2 bytes gives 01 02.
void putBigEndian(std::string& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Picks the smallest width of 1, 2, 4 or 8 bytes; 300 gives 2, and 70000 gives 4.
int bytesFor(uint64_t v) {
    if (v <= 0xFF) return 1;
    if (v <= 0xFFFF) return 2;
    if (v <= 0xFFFFFFFFull) return 4;
    return 8;
}

// The binary format stores a width as its power of two: 1, 2, 4 and 8 bytes become 0, 1, 2 and 3.
int log2Bytes(int bytes) { return bytes == 1 ? 0 : bytes == 2 ? 1 : bytes == 4 ? 2 : 3; }

// UTF-8 to UTF-16 code units; malformed bytes become U+FFFD.
std::u16string toUtf16(const std::string& s) {
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Stays U+FFFD when the lead byte matches no pattern, or when too few bytes remain; only
        // one byte is then consumed.
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 6 && i + 1 < s.size()) {
            // For example, C3 A9 gives (0x03 << 6) | 0x29 = U+00E9.
            cp = ((c & 0x1Fu) << 6) | (s[i + 1] & 0x3F);
            len = 2;
        } else if ((c >> 4) == 14 && i + 2 < s.size()) {
            cp = ((c & 0x0Fu) << 12) | ((s[i + 1] & 0x3Fu) << 6) | (s[i + 2] & 0x3F);
            len = 3;
        } else if ((c >> 3) == 30 && i + 3 < s.size()) {
            cp = ((c & 0x07u) << 18) | ((s[i + 1] & 0x3Fu) << 12) | ((s[i + 2] & 0x3Fu) << 6) |
                 (s[i + 3] & 0x3F);
            len = 4;
        }
        i += len;
        // Code points above the BMP become a surrogate pair; U+1F600 leaves 0xF600, giving D83D
        // then DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

bool isAscii(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) return false;
    return true;
}

// Holds one encoded string per object, indexed by object number. The table is sized in advance, so
// slots can be filled out of order as the recursion returns.
class BinaryWriter {
public:
    explicit BinaryWriter(const PlistValue& top) {
        // Each value is one object and each dictionary key one more, so n is exact; every
        // reference, at most n - 1, fits in refSize_ bytes.
        size_t n = count(top);
        refSize_ = bytesFor(n);
        objects_.resize(n);
        // The top value takes slot 0, the top-object number that finish() writes into the trailer.
        encode(top);
    }

    // The offsets are known only now, once every object's length is fixed, so the offset table
    // follows the objects. Its entries take the width needed for the largest offset.
    std::string finish() {
        std::string out = "bplist00";
        std::vector<uint64_t> offsets;
        for (auto& o : objects_) {
            offsets.push_back(out.size());
            out += o;
        }
        uint64_t tableOffset = out.size();
        int offsetSize = bytesFor(tableOffset);
        for (uint64_t off : offsets) putBigEndian(out, off, offsetSize);
        // The 32-byte trailer is six unused bytes, then the offset width and the reference width,
        // then the object count, the top object (0) and the offset table's position, each in 8
        // bytes.
        out.append(6, '\0');
        out.push_back(static_cast<char>(offsetSize));
        out.push_back(static_cast<char>(refSize_));
        putBigEndian(out, objects_.size(), 8);
        putBigEndian(out, 0, 8);
        putBigEndian(out, tableOffset, 8);
        return out;
    }

private:
    static size_t count(const PlistValue& v) {
        size_t n = 1;
        for (auto& i : v.items) n += count(i);
        // Adds one for each key string on top of the value's own objects, matching the key objects
        // that encode() creates.
        for (auto& [k, val] : v.entries) n += 1 + count(val);
        return n;
    }

    static void header(std::string& o, unsigned kind, uint64_t n) {
        // A count of 15 or more no longer fits in the marker's low nibble; 0xF is written there
        // and the count follows as an integer object. A 20-byte string gives 5F 10 14.
        if (n < 15) {
            o.push_back(static_cast<char>((kind << 4) | n));
        } else {
            o.push_back(static_cast<char>((kind << 4) | 0xF));
            int b = bytesFor(n);
            o.push_back(static_cast<char>(0x10 | log2Bytes(b)));
            putBigEndian(o, n, b);
        }
    }

    // Writes into objects_[idx] in place; this is valid because objects_ was sized at construction
    // and never grows.
    size_t stringObject(const std::string& s) {
        size_t idx = next_++;
        std::string& o = objects_[idx];
        if (isAscii(s)) {
            header(o, 0x5, s.size());
            o += s;
        } else {
            std::u16string u = toUtf16(s);
            header(o, 0x6, u.size());
            for (char16_t c : u) putBigEndian(o, c, 2);
        }
        return idx;
    }

    size_t encode(const PlistValue& v) {
        using K = PlistValue::Kind;
        // Strings go through stringObject, which also serves dictionary keys, so both are encoded
        // the same way.
        if (v.kind == K::String) return stringObject(v.bytes);
        // The slot is taken before any children are encoded, which gives containers their preorder
        // numbers. The bytes are built in a local string and stored at the end.
        size_t idx = next_++;
        std::string o;
        switch (v.kind) {
            case K::Integer: {
                // A negative value is written as its 8-byte two's-complement bit pattern; -1
                // becomes eight FF bytes.
                int b = v.integer < 0 ? 8 : bytesFor(static_cast<uint64_t>(v.integer));
                o.push_back(static_cast<char>(0x10 | log2Bytes(b)));
                putBigEndian(o, static_cast<uint64_t>(v.integer), b);
                break;
            }
            case K::Real:
            case K::Date: {
                uint64_t bits;
                std::memcpy(&bits, &v.real, 8);
                // 0x23 marks an 8-byte real and 0x33 an 8-byte date. The double's bit pattern is
                // copied unchanged, then written big-endian.
                o.push_back(static_cast<char>(v.kind == K::Real ? 0x23 : 0x33));
                putBigEndian(o, bits, 8);
                break;
            }
            case K::Boolean: o.push_back(static_cast<char>(v.boolean ? 0x09 : 0x08)); break;
            case K::Data:
                header(o, 0x4, v.bytes.size());
                o += v.bytes;
                break;
            case K::Uid: {
                int b = bytesFor(static_cast<uint64_t>(v.integer));
                // The low nibble holds the length minus one, so a UID of 3 becomes 80 03.
                o.push_back(static_cast<char>(0x80 | (b - 1)));
                putBigEndian(o, static_cast<uint64_t>(v.integer), b);
                break;
            }
            case K::Array: {
                header(o, 0xA, v.items.size());
                // Children are encoded while the array's bytes are being written; each returns its
                // slot number, which becomes the reference.
                for (auto& i : v.items) putBigEndian(o, encode(i), refSize_);
                break;
            }
            case K::Dictionary: {
                header(o, 0xD, v.entries.size());
                std::vector<size_t> keys, values;
                // All keys are numbered before any value, so the key objects sit next to each
                // other. All key references are then written, followed by all value references, as
                // the dictionary layout needs.
                for (auto& [k, val] : v.entries) keys.push_back(stringObject(k));
                for (auto& [k, val] : v.entries) values.push_back(encode(val));
                for (size_t k : keys) putBigEndian(o, k, refSize_);
                for (size_t x : values) putBigEndian(o, x, refSize_);
                break;
            }
            case K::String: break;
        }
        objects_[idx] = std::move(o);
        return idx;
    }

    std::vector<std::string> objects_;
    size_t next_ = 0;
    int refSize_ = 1;
};

// Only the three characters that can break element content are escaped; quotes are left as they
// are.
std::string xmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out.push_back(c);
        }
    }
    return out;
}

// Proleptic Gregorian calendar from days since 1970-01-01.
void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    // Counts days from 0000-03-01, so each year starts in March and a leap day falls at the year's
    // end. One era is 400 years, or 146097 days. Tracing z = 0 gives doe 135080, yoe 369, doy 306
    // and mp 10, which is 1970-01-01.
    z += 719468;
    // Rounds down for dates before year 0, so doe always stays within 0..146096.
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<int64_t>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March; 10 and 11 are January and February, which belong to the next
    // calendar year.
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

std::string isoDate(double appleSeconds) {
    // Fractional seconds are cut off by the cast. Date 0 gives 978307200, which is
    // 2001-01-01T00:00:00Z.
    int64_t t = static_cast<int64_t>(appleSeconds) + 978307200;
    // Floor division keeps rest in 0..86399 for times before 1970; t = -1 gives day -1 with rest
    // 86399, which is 23:59:59.
    int64_t days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    int64_t rest = t - days * 86400;
    int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(y), m,
                  d, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    return buf;
}

// The depth sets the indent in tabs. A dictionary's keys are written one tab deeper than its
// braces, at the same level as its values.
void writeXml(const PlistValue& v, std::string& out, int depth) {
    using K = PlistValue::Kind;
    std::string pad(depth, '\t');
    switch (v.kind) {
        case K::Integer: out += pad + "<integer>" + std::to_string(v.integer) + "</integer>\n"; break;
        case K::Uid:
            // XML has no UID element, so a UID is written as a one-key dictionary under CF$UID.
            out += pad + "<dict>\n" + pad + "\t<key>CF$UID</key>\n" + pad + "\t<integer>" +
                   std::to_string(v.integer) + "</integer>\n" + pad + "</dict>\n";
            break;
        case K::Real: {
            char buf[64];
            // Seventeen significant digits are enough for any double to read back unchanged.
            std::snprintf(buf, sizeof buf, "%.17g", v.real);
            out += pad + "<real>" + buf + "</real>\n";
            break;
        }
        case K::Boolean: out += pad + (v.boolean ? "<true/>\n" : "<false/>\n"); break;
        case K::String: out += pad + "<string>" + xmlEscape(v.bytes) + "</string>\n"; break;
        case K::Date: out += pad + "<date>" + isoDate(v.real) + "</date>\n"; break;
        case K::Data: {
            std::string b = base64Encode(v.bytes);
            out += pad + "<data>\n";
            // The Base64 text is split into 68-character lines, each at the element's own indent.
            for (size_t i = 0; i < b.size(); i += 68) out += pad + b.substr(i, 68) + "\n";
            out += pad + "</data>\n";
            break;
        }
        case K::Array:
            out += pad + "<array>\n";
            for (auto& i : v.items) writeXml(i, out, depth + 1);
            out += pad + "</array>\n";
            break;
        case K::Dictionary:
            out += pad + "<dict>\n";
            for (auto& [k, val] : v.entries) {
                out += pad + "\t<key>" + xmlEscape(k) + "</key>\n";
                writeXml(val, out, depth + 1);
            }
            out += pad + "</dict>\n";
            break;
    }
}

}  // namespace

// Builds the object table in the constructor and serialises it in one pass.
std::string writeBinaryPlist(const PlistValue& top) { return BinaryWriter(top).finish(); }

std::string writeXmlPlist(const PlistValue& top) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    writeXml(top, out, 0);
    out += "</plist>\n";
    return out;
}

// Every entry is written in the order set; GroupID, UserID, Flags, InodeNumber and ProtectionClass
// are fixed values. The two UIDs refer to slots of $objects below: RelativePath refers to the path
// string, and $class to the class description.
std::string archiveFileMetadata(const FileMetadata& m) {
    using P = PlistValue;
    P file = P::makeDict();
    file.set("LastModified", P::makeInteger(m.lastModified))
        .set("Flags", P::makeInteger(0))
        .set("GroupID", P::makeInteger(501))
        .set("$class", P::makeUid(3))
        .set("LastStatusChange", P::makeInteger(m.lastStatusChange))
        .set("RelativePath", P::makeUid(2))
        .set("Birth", P::makeInteger(m.birth))
        .set("Size", P::makeInteger(static_cast<int64_t>(m.size)))
        .set("Mode", P::makeInteger(m.mode))
        .set("UserID", P::makeInteger(501))
        .set("InodeNumber", P::makeInteger(0))
        .set("ProtectionClass", P::makeInteger(3));
    P cls = P::makeDict();
    cls.set("$classname", P::makeString("MBFile"))
        .set("$classes", P::makeArray({P::makeString("MBFile"), P::makeString("NSObject")}));
    // The slot order is what the UIDs rely on: 0 is "$null", 1 the file dictionary, 2 the relative
    // path and 3 the class description.
    P objects = P::makeArray({P::makeString("$null"), std::move(file), P::makeString(m.relativePath),
                              std::move(cls)});
    P top = P::makeDict();
    // $top's root refers to slot 1, the file dictionary.
    top.set("$version", P::makeInteger(100000))
        .set("$archiver", P::makeString("NSKeyedArchiver"))
        .set("$top", P::makeDict({{"root", P::makeUid(1)}}))
        .set("$objects", std::move(objects));
    return writeBinaryPlist(top);
}

}  // namespace quillmar::demo
