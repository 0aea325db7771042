// Message text from attributedBody: real blobs of current phones, and bytes that lie.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "apple/TypedStream.h"

using quillmar::apple::attributedBodyText;

namespace {

const std::filesystem::path kBlobs = std::filesystem::path(QUILLMAR_SHARED_DATA) / "imessage_blobs" / "streamtyped";

std::string blob(const std::string& name) {
    std::ifstream in(kBlobs / name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(TypedStream, RealBodiesGiveTheirText) {
    if (!std::filesystem::is_directory(kBlobs))
        GTEST_SKIP() << "shared data folder absent: " << kBlobs;
    const std::string object = "\xEF\xBF\xBC";  // U+FFFC, where an attachment sits
    const struct {
        const char* file;
        std::string text;
    } cases[] = {
        {"AttributedBodyTextOnly", "Noter test"},
        {"AttributedBodyTextOnly2", "Test 3"},
        {"Blank", ""},
        {"MultiPart", object + "test 1" + object + "test 2 " + object + "test 3"},
        {"URL", "https://github.com/ReagentX/Logria"},
    };
    for (const auto& c : cases) EXPECT_EQ(attributedBodyText(blob(c.file)), c.text) << c.file;
    EXPECT_EQ(attributedBodyText(blob("ExtraData")).rfind("This is parsing", 0), 0u);
}

// The prefix of a real body up to its string's length, for hand-made damage.
std::string prefixUpToLength() {
    const std::string body = blob("AttributedBodyTextOnly");
    return body.substr(0, body.find("Noter test") - 1);
}

TEST(TypedStream, LyingBytesGiveNoTextAndNoCrash) {
    if (!std::filesystem::is_directory(kBlobs))
        GTEST_SKIP() << "shared data folder absent: " << kBlobs;
    const std::string prefix = prefixUpToLength();
    const std::string keyedText = "bplist00";  // a keyed archive that does not parse
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"other version", "\x05" + blob("Blank").substr(1)},
        {"negative length", prefix + std::string("\x82\xFF\xFF\xFF\xFF", 5)},
        {"cut in the header", blob("Blank").substr(0, 9)},
        // The first class refers to itself: a reference to an entry not yet read.
        {"class refers to itself", std::string("\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@\x84\x93", 22)},
        {"broken keyed archive", keyedText + std::string(40, '\0')},
    };
    for (const auto& c : cases) EXPECT_EQ(attributedBodyText(c.bytes), "") << c.what;
    // A declared length past the end keeps the bytes that are there.
    EXPECT_EQ(attributedBodyText(prefix + "\x7F" + "short"), "short");
    EXPECT_EQ(attributedBodyText(prefix + std::string("\x82\xFF\xFF\xFF\x7F", 5) + "abc\x86\x84"), "abc");
    // Damage after the string keeps the text read before it.
    const std::string body = blob("AttributedBodyTextOnly");
    EXPECT_EQ(attributedBodyText(body.substr(0, body.find("Noter test") + 11)), "Noter test");
}

}  // namespace
