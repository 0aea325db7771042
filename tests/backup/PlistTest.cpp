/*
 * Tests the Plist reader on XML and binary property lists, read from buffers, files and streams.
 * readBuffer decodes into a Plist::Value, a std::any holding int64_t, double, bool, std::string,
 * Plist::Data, Plist::Date, Plist::Array or Plist::Dictionary; reading a file whose top object is
 * an array into a dictionary throws std::bad_any_cast. Malformed input throws Plist::Error, and
 * several tests compare its message exactly. Binary inputs are built byte by byte with bplist, and
 * the demo PlistWriter supplies inputs for round trips. Further tests cover limits on nesting
 * depth and total expanded size, and check that dates do not depend on the time zone.
 */
#include "backup/Plist.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "demo/PlistWriter.h"

namespace fs = std::filesystem;
using quillmar::demo::PlistValue;

namespace {

// A binary list from raw object bytes: header, the objects in order, an offset table of
// `offsetSize` bytes per entry and the trailer.
std::string bplist(const std::vector<std::string>& objects, int refSize = 1, int offsetSize = 1) {
    // Records each object's offset as it is appended, then writes the offset table with each entry
    // big-endian in offsetSize bytes.
    std::string out = "bplist00";
    std::vector<uint64_t> offsets;
    for (auto& o : objects) {
        offsets.push_back(out.size());
        out += o;
    }
    uint64_t table = out.size();
    for (uint64_t off : offsets)
        for (int i = offsetSize - 1; i >= 0; --i) out.push_back(static_cast<char>(off >> (8 * i)));
    // Trailer of 32 bytes: byte 6 holds the offset size, byte 7 the reference size, byte 15 the
    // object count and bytes 24 to 31 the table position, big-endian; all other bytes stay zero.
    std::string trailer(32, '\0');
    trailer[6] = static_cast<char>(offsetSize);
    trailer[7] = static_cast<char>(refSize);
    trailer[15] = static_cast<char>(objects.size());
    for (int i = 0; i < 8; ++i) trailer[24 + i] = static_cast<char>(table >> (8 * (7 - i)));
    return out + trailer;
}

std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}

Plist::Value read(const std::string& data) {
    Plist::Value v;
    // Only the decoded value is returned, and any Plist::Error passes through for errorOf to
    // catch.
    Plist::readBuffer(data.data(), static_cast<int64_t>(data.size()), v);
    return v;
}

// Returns the exception text, or a fixed marker when nothing throws, so tables of cases can
// compare messages.
std::string errorOf(const std::string& data) {
    try {
        read(data);
    } catch (const Plist::Error& e) {
        return e.what();
    }
    return "(no error)";
}

std::string xml(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>";
}

// Sets TZ for one scope and afterwards restores or removes it; tzset makes the C library reread TZ
// both times.
class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        if (const char* old = std::getenv("TZ")) old_ = old, hadOld_ = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ScopedTz() {
        if (hadOld_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool hadOld_ = false;
};

fs::path tempFile(const std::string& name, const std::string& content) {
    fs::path dir = fs::path(QUILLMAR_BINARY_DIR) / "test-tmp" / "plist";
    fs::create_directories(dir);
    fs::path p = dir / name;
    std::ofstream(p, std::ios::binary) << content;
    return p;
}

}  // namespace

TEST(PlistXml, DecodesEveryKind) {
    Plist::Dictionary d;
    std::string text = xml(
        "<dict><key>s</key><string>a &amp; b</string><key>i</key><integer> -42xyz</integer>"
        "<key>r</key><real>2.5</real><key>t</key><true/><key>f</key><false/>"
        "<key>a</key><array><integer>1</integer><string/></array>"
        "<key>d</key><data>\n\t\tSGVs\n\t\tbG8=\n</data><key>e</key><integer></integer>"
        "<key>s</key><string>later wins</string></dict>");
    // Duplicate keys keep the later value, integer text is read past leading space up to the first
    // non-digit, an empty integer is 0, and whitespace inside data is skipped.
    Plist::readBuffer(text.data(), static_cast<int64_t>(text.size()), d);
    EXPECT_EQ(std::any_cast<std::string>(d["s"]), "later wins");
    EXPECT_EQ(std::any_cast<int64_t>(d["i"]), -42);
    EXPECT_EQ(std::any_cast<int64_t>(d["e"]), 0);
    EXPECT_DOUBLE_EQ(std::any_cast<double>(d["r"]), 2.5);
    EXPECT_TRUE(std::any_cast<bool>(d["t"]));
    EXPECT_FALSE(std::any_cast<bool>(d["f"]));
    auto a = std::any_cast<Plist::Array>(d["a"]);
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(std::any_cast<std::string>(a[1]), "");
    auto data = std::any_cast<Plist::Data>(d["d"]);
    EXPECT_EQ(std::string(data.begin(), data.end()), "Hello");
}

TEST(PlistXml, ErrorMessages) {
    struct Case {
        std::string body, message;
    } cases[] = {
        {"<dict><string>x</string></dict>", "Plist: XML dictionary key expected but not found"},
        {"<dict><key>k</key><integer>1</integer><key>last</key></dict>",
         "Plist: XML dictionary value expected for key lastbut not found"},
        {"<dict><key>one</key><key>two</key><string/></dict>",
         "Plist: XML dictionary value expected for key onebut found another key node"},
        {"<set/>", "Plist: XML unknown node type set"},
        {"", "Plist: XML unknown node type "},
        {"<dict><key>d</key><date>yesterday</date></dict>", "Plist: XML date text invalid: yesterday"},
    };
    // Each body is wrapped in the XML declaration and plist element before reading.
    for (const Case& c : cases) EXPECT_EQ(errorOf(xml(c.body)), c.message) << c.body;
    // Unbalanced tags fail inside the XML parser, and its message is passed on after a fixed
    // prefix.
    EXPECT_EQ(errorOf("<plist><dict>"), "Plist: XML parsed with error Start-end tags mismatch");
    // A root element other than plist gives the same message as an empty plist.
    EXPECT_EQ(errorOf("<nothing/>"), "Plist: XML unknown node type ");
}

TEST(PlistXml, DataIgnoresLayoutAndStopsAtPadding) {
    auto decode = [](const std::string& text) {
        auto d = std::any_cast<Plist::Data>(read(xml("<data>" + text + "</data>")));
        return std::string(d.begin(), d.end());
    };
    EXPECT_EQ(decode("AAEC/w=="), std::string("\x00\x01\x02\xff", 4));
    EXPECT_EQ(decode("\n   AAEC\n\t/w==\n"), std::string("\x00\x01\x02\xff", 4));
    // Decoding stops at the first padding, so the second group is ignored.
    EXPECT_EQ(decode("SGk=SGk="), "Hi");
    EXPECT_EQ(decode(""), "");
}

TEST(PlistDate, SameSecondsInEveryTimeZone) {
    for (const char* tz : {"UTC0", "America/New_York", "Asia/Kolkata", "Europe/Berlin"}) {
        ScopedTz scoped(tz);
        auto d = std::any_cast<Plist::Date>(read(xml("<date>2019-03-04T05:06:07Z</date>")));
        // The Z suffix marks UTC, so the epoch value must not move with TZ.
        EXPECT_EQ(d.timeAsEpoch(), 1551675967) << tz;
        Plist::Date summer;
        summer.set(2021, 7, 1, 12, 0, 0);  // daylight-saving time in most northern zones
        // set also takes UTC fields, so a summer time that would shift local clocks must not
        // change the result.
        EXPECT_EQ(summer.timeAsEpoch(), 1625140800) << tz;
    }
}

TEST(PlistDate, SetRules) {
    Plist::Date d;
    d.set(1970, 1, 1, 0, 0, 0);
    EXPECT_EQ(d.timeAsEpoch(), 0);
    d.set(1969, 12, 31, 23, 59, 59);
    EXPECT_EQ(d.timeAsEpoch(), -1);
    // set accepts -1 but throws one second earlier.
    EXPECT_THROW(d.set(1969, 12, 31, 23, 59, 58), Plist::Error);
    // Month 13 rolls over into month 1 of the next year, giving 1609459200.
    d.set(2020, 13, 1, 0, 0, 0);  // carries into the next year
    EXPECT_EQ(d.timeAsEpoch(), 1609459200);
    // Apple time zero lies 978307200 seconds after Unix time zero.
    d.setFromAppleTime(0.0);
    EXPECT_EQ(d.timeAsEpoch(), 978307200);
    // Fractions are dropped toward zero, so -0.9 gives the same second as 0.0.
    d.setFromAppleTime(-0.9);
    EXPECT_EQ(d.timeAsEpoch(), 978307200);
    // A value too large to represent throws.
    EXPECT_THROW(d.setFromAppleTime(1e300), Plist::Error);
    Plist::Date now;
    // A default-constructed Date holds the current time.
    EXPECT_GT(now.timeAsEpoch(), 1700000000);
}

TEST(PlistBinary, Scalars) {
    struct Case {
        std::string object;
        int64_t value;
    } ints[] = {
        {bytes({0x10, 0xFF}), 255},
        {bytes({0x11, 0xFF, 0xFF}), 65535},
        {bytes({0x12, 0xFF, 0xFF, 0xFF, 0xFF}), 4294967295},
        {bytes({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), -1},
        {bytes({0x13, 0x80, 0, 0, 0, 0, 0, 0, 0}), INT64_MIN},
    };
    // Each integer is read at its stored width, and the eight-byte cases are signed, so all-ones
    // reads as -1.
    for (const Case& c : ints) EXPECT_EQ(std::any_cast<int64_t>(read(bplist({c.object}))), c.value);

    // Reals of eight bytes and of four bytes both come back as double.
    EXPECT_DOUBLE_EQ(std::any_cast<double>(read(bplist({bytes({0x23, 0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18})}))),
                     3.141592653589793);
    EXPECT_DOUBLE_EQ(std::any_cast<double>(read(bplist({bytes({0x22, 0x3F, 0xC0, 0, 0})}))), 1.5);
    EXPECT_EQ(std::any_cast<Plist::Date>(read(bplist({bytes({0x33, 0, 0, 0, 0, 0, 0, 0, 0})}))).timeAsEpoch(),
              978307200);
    EXPECT_TRUE(std::any_cast<bool>(read(bplist({bytes({0x09})}))));
    EXPECT_FALSE(std::any_cast<bool>(read(bplist({bytes({0x08})}))));
    EXPECT_EQ(std::any_cast<std::string>(read(bplist({bytes({0x53, 'a', 'b', 'c'})}))), "abc");
    // "é€😀" as UTF-16BE: a surrogate pair for the last one.
    EXPECT_EQ(std::any_cast<std::string>(
                  read(bplist({bytes({0x64, 0x00, 0xE9, 0x20, 0xAC, 0xD8, 0x3D, 0xDE, 0x00})}))),
              "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // Data objects keep NUL bytes.
    auto data = std::any_cast<Plist::Data>(read(bplist({bytes({0x42, 0x00, 0x7F})})));
    EXPECT_EQ(std::string(data.begin(), data.end()), std::string("\x00\x7F", 2));
    // A count of 15 or more comes from a following integer.
    std::string long15 = bytes({0x5F, 0x10, 0x0F}) + std::string(15, 'x');
    EXPECT_EQ(std::any_cast<std::string>(read(bplist({long15}))), std::string(15, 'x'));
}

TEST(PlistBinary, UidsAreShortStringsInsideArchives) {
    // {"$top": {"root": UID}, "$objects": ["$null"]} with a one-byte UID (marker 0x80).
    std::vector<std::string> o = {
        bytes({0xD2, 1, 2, 3, 4}),  // dict: keys 1,2  values 3,4
        bytes({0x54, '$', 't', 'o', 'p'}),
        bytes({0x58, '$', 'o', 'b', 'j', 'e', 'c', 't', 's'}),
        bytes({0xD1, 5, 6}),
        bytes({0xA1, 7}),
        bytes({0x54, 'r', 'o', 'o', 't'}),
        bytes({0x80, 0x01}),
        bytes({0x55, '$', 'n', 'u', 'l', 'l'}),
    };
    // The one-byte UID under root reads as an empty string, while ordinary strings in the archive
    // decode normally.
    auto top = std::any_cast<Plist::Dictionary>(read(bplist(o)));
    auto inner = std::any_cast<Plist::Dictionary>(top["$top"]);
    EXPECT_EQ(std::any_cast<std::string>(inner["root"]), "");
    EXPECT_EQ(std::any_cast<std::string>(std::any_cast<Plist::Array>(top["$objects"])[0]), "$null");
    // A UID may key a dictionary.
    auto keyed = std::any_cast<Plist::Dictionary>(read(bplist({bytes({0xD1, 1, 2}), bytes({0x82, 'i', 'd'}), bytes({0x09})})));
    EXPECT_TRUE(std::any_cast<bool>(keyed["id"]));
}

TEST(PlistBinary, ErrorMessages) {
    struct Case {
        std::string data, message;
    } cases[] = {
        {bplist({bytes({0x00})}), "Plist: null byte encountered, unsure how to parse"},
        {bplist({bytes({0x0F})}), "Plist: fill byte encountered, unsure how to parse"},
        {bplist({bytes({0x0C})}), "Plist: unknown header \x0C"},
        {bplist({bytes({0x70})}), "This type is not supported"},
        {bplist({bytes({0xC0})}), "This type is not supported"},
        {bplist({bytes({0xD1, 1, 2}), bytes({0x10, 0x01}), bytes({0x09})}),
         "Error parsing dictionary.  Key can't be parsed as a string"},
        {bplist({bytes({0x61, 0xDC, 0x00})}), "Conversion failed"},            // lone low surrogate
        {bplist({bytes({0x62, 0xD8, 0x3D, 0x00, 0x41})}), "Conversion failed"},  // unpaired high one
        {bplist({bytes({0x13, 0x01, 0x02})}), "Out of bounds getRange"},
        {bplist({bytes({0x55, 'a', 'b'})}), "Out of bounds getRange"},
        {bplist({bytes({0x5F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}), "Out of bounds getRange"},
        {bplist({bytes({0x6F, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0})}), "Out of bounds getRange"},
        {bplist({bytes({0xAF, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}), "Out of bounds getRange"},
    };
    // Messages come from different layers, so some carry the Plist: prefix and some do not.
    for (const Case& c : cases) EXPECT_EQ(errorOf(c.data), c.message);
    EXPECT_EQ(errorOf(""), "Plist: Empty plist data");
    Plist::Value v;
    // A null buffer throws even when a nonzero length is given.
    EXPECT_THROW(Plist::readBuffer(nullptr, 10, v), Plist::Error);
}

TEST(PlistBinary, RejectsMalformedStructure) {
    std::string good = bplist({bytes({0x09})});
    auto withTrailerByte = [&](int index, int value) {
        std::string s = good;
        // Overwrites one trailer byte, counted from the start of the 32-byte trailer.
        s[s.size() - 32 + index] = static_cast<char>(value);
        return s;
    };
    std::string cases[] = {
        "bplist00",                              // shorter than header and trailer
        good.substr(0, good.size() - 1),         // cut trailer
        withTrailerByte(6, 0),                   // offset size 0
        withTrailerByte(7, 0),                   // reference size 0
        withTrailerByte(31, 0x7F),               // offset table beyond the data
        bplist({}),                              // no object 0
        bplist({bytes({0xA1, 5})}),              // reference beyond the offset table
        bplist({bytes({0x09})}, 1, 1).replace(9, 1, "\x40"),  // offset beyond the object table
        bplist({bytes({0xA1, 0})}),              // array holding itself
        bplist({bytes({0xA1, 1}), bytes({0xD1, 2, 0}), bytes({0x51, 'k'})}),  // cycle via a dict
        bplist({bytes({0x5F, 0x50})}),           // count marker that is not an integer
        bplist({bytes({0x21, 0, 0, 0, 0})}),     // 2-byte real
    };
    // PrintToString shows which byte string failed to throw.
    for (const std::string& c : cases) EXPECT_THROW(read(c), Plist::Error) << ::testing::PrintToString(c);
}

TEST(PlistLimits, DeepNestingAndSharedContainers) {
    // 300 nested arrays, binary and XML.
    std::vector<std::string> objects;
    for (int i = 0; i < 300; ++i) objects.push_back(bytes({0xA1, 0x00, 0x00}));
    // Each array holds one two-byte reference to the next object, giving a 300-deep chain that
    // ends in an empty array.
    for (int i = 0; i < 299; ++i) objects[i] = bytes({0xA1, (i + 1) >> 8, (i + 1) & 0xFF});
    objects[299] = bytes({0xA0});
    // Nesting this deep throws in the binary reader, and the XML case below must throw the same
    // way.
    EXPECT_THROW(read(bplist(objects, 2, 2)), Plist::Error);
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<array>";
    for (int i = 0; i < 300; ++i) deep += "</array>";
    EXPECT_THROW(read(xml(deep)), Plist::Error);
    // 60 arrays each referencing the next twice would expand to 2^60 values.
    std::vector<std::string> shared;
    // Each array refers twice to the next, so 61 objects would expand to 2^60 values; the size
    // limit stops this before it expands.
    for (int i = 0; i < 60; ++i) shared.push_back(bytes({0xA2, i + 1, i + 1}));
    shared.push_back(bytes({0x09}));
    EXPECT_EQ(errorOf(bplist(shared)), "Plist: object graph too large");
}

TEST(PlistFiles, ReadFileAndStream) {
    Plist::Dictionary d;
    EXPECT_EQ([&] {
        try {
            // A file that cannot be opened throws with this message.
            Plist::readFile("/nonexistent/none.plist", d);
        } catch (const Plist::Error& e) {
            return std::string(e.what());
        }
        return std::string();
    }(), "Can't open file.");
    fs::path empty = tempFile("empty.plist", "");
    try {
        Plist::readFile(empty.string(), d);
        ADD_FAILURE() << "empty file read";
    } catch (const Plist::Error& e) {
        EXPECT_STREQ(e.what(), "Can't read zero length data");
    }
    fs::path array = tempFile("array.plist", xml("<array><integer>1</integer></array>"));
    // The top object is an array, so the dictionary cast fails with std::bad_any_cast rather than
    // Plist::Error.
    EXPECT_THROW(Plist::readFile(array.string(), d), std::bad_any_cast);

    PlistValue v = PlistValue::makeDict();
    v.set("name", PlistValue::makeString("Zoë"))
        .set("when", PlistValue::makeDateUnix(1600000000))
        .set("n", PlistValue::makeInteger(-7));
    // The same dictionary encoded as binary and as XML must decode to the same values.
    for (const std::string& encoded : {writeBinaryPlist(v), writeXmlPlist(v)}) {
        std::istringstream in(encoded);
        Plist::Dictionary out{{"stale", true}};
        Plist::readStream(in, out);
        // readStream replaces the target rather than merging, so the stale key is gone.
        EXPECT_EQ(out.count("stale"), 0u);
        EXPECT_EQ(std::any_cast<std::string>(out["name"]), "Zo\xC3\xAB");
        EXPECT_EQ(std::any_cast<Plist::Date>(out["when"]).timeAsEpoch(), 1600000000);
        EXPECT_EQ(std::any_cast<int64_t>(out["n"]), -7);
    }
}

TEST(PlistFiles, FailureLeavesCallersValueAlone) {
    Plist::Dictionary d{{"keep", int64_t{1}}};
    std::string bad = xml("<dict><key>a</key><integer>1</integer><key>b</key></dict>");
    // A key with no value throws, and the caller's dictionary keeps its one entry, so results are
    // assigned only once decoding succeeds.
    EXPECT_THROW(Plist::readBuffer(bad.data(), static_cast<int64_t>(bad.size()), d), Plist::Error);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(std::any_cast<int64_t>(d["keep"]), 1);
}

TEST(PlistFiles, RealBackupInfoPlist) {
    fs::path info = fs::path(QUILLMAR_SHARED_DATA) / "mvt_ios_backup_ios14.3" / "Info.plist";
    // Skipped when the shared sample backup is not present.
    if (!fs::exists(info)) GTEST_SKIP() << "shared data absent: " << info;
    Plist::Dictionary d;
    Plist::readFile(info.string(), d);
    EXPECT_EQ(std::any_cast<std::string>(d["Product Version"]), "14.3");
    EXPECT_EQ(std::any_cast<std::string>(d["Product Type"]), "iPhone9,3");
    // Dates in Info.plist come back as Plist::Date.
    EXPECT_GT(std::any_cast<Plist::Date>(d["Last Backup Date"]).timeAsEpoch(), 1577836800);
    EXPECT_NE(d.find("Installed Applications"), d.end());
}
