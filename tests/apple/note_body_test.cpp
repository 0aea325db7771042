// Note bodies: the bounded inflater, the bounded protocol-buffer reader and the note text
// taken out of both, on bodies of real phones and on damaged, cut and hostile bytes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "apple/NoteBody.h"
#include "extract/Inflate.h"
#include "extract/Protobuf.h"
#include "demo/NoteStoreMaker.h"

namespace fs = std::filesystem;
using namespace quillmar::extract;
using quillmar::demo::NoteStoreMaker;

namespace {

// The shared data folder (QUILLMAR_SHARED_DATA in the environment overrides the built-in
// place, for builds outside the project's folder).
fs::path sharedData() {
    const char* env = std::getenv("QUILLMAR_SHARED_DATA");
    return env ? fs::path(env) : fs::path(QUILLMAR_SHARED_DATA);
}
const fs::path kBlobs = sharedData() / "notes_blobs";

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(NoteBody, EveryBodyOfRealPhonesGivesItsText) {
    if (!fs::exists(kBlobs)) GTEST_SKIP() << "shared note bodies not found at " << kBlobs;
    int bodies = 0;
    for (const auto& e : fs::directory_iterator(kBlobs)) {
        const std::string name = e.path().filename().string();
        // The folder also holds two property lists of the CloudKit record: not bodies.
        if (name.find("protobuf") == std::string::npos && name.find("_gzipped") == std::string::npos) continue;
        const NoteBodyText body = readNoteBody(slurp(e.path()));
        EXPECT_EQ(body.state, NoteBodyState::Read) << name;
        EXPECT_FALSE(body.text.empty()) << name;
        ++bodies;
    }
    EXPECT_EQ(bodies, 15);
    // A table's cells are read from its own protocol buffer (the table's data).
    const std::string table = readNoteBody(slurp(kBlobs / "right_to_left_table_gzipped.bin")).text;
    EXPECT_NE(table.find("\xd9\x86\xd9\x87\xd8\xa7\xd9\x8a\xd8\xa9"), std::string::npos) << table;
    EXPECT_EQ(readNoteBody(slurp(kBlobs / "simple_note_protobuf_gzipped.bin")).text, "Title");
    EXPECT_EQ(readNoteBody(slurp(kBlobs / "simple_note_protobuf.bin")).text, "Title");
    const std::string wide = readNoteBody(slurp(kBlobs / "wide_characters_gzipped.bin")).text;
    EXPECT_NE(wide.find("但他還是希望"), std::string::npos) << wide;  // multi-byte characters kept
}

TEST(NoteBody, LongTextsKeepTheirFirstCharacter) {
    // A text of more than 127 bytes has a two-byte length: both bytes are the length.
    for (size_t n : {1u, 127u, 128u, 300u, 20000u}) {
        const std::string text = "T" + std::string(n - 1, 'x');
        const NoteBodyText body = readNoteBody(NoteStoreMaker::noteBodyBlob(text));
        EXPECT_EQ(body.state, NoteBodyState::Read) << n;
        EXPECT_EQ(body.text, text) << n;
    }
}

TEST(NoteBody, DamagedAndHostileBodiesGiveWhatCanBeRead) {
    // Words in a pseudo-random order compress little, so a cut stream still holds text.
    std::string text = "Shopping list:";
    for (std::uint32_t x = 7; text.size() < 6000;) {
        x = x * 1103515245u + 12345u;
        static const char* const kWords[] = {" milk", " bread", " eggs", " tea", " rice", " salt", " figs", " kale"};
        text += kWords[(x >> 16) % 8];
    }
    const std::string blob = NoteStoreMaker::noteBodyBlob(text);
    const std::string protobuf = NoteStoreMaker::noteBodyProtobuf(text);

    EXPECT_EQ(readNoteBody("").state, NoteBodyState::Empty);
    EXPECT_EQ(readNoteBody("plain words, no body").state, NoteBodyState::Unreadable);
    // A gzip header followed by garbage.
    EXPECT_EQ(readNoteBody(std::string("\x1f\x8b\x08\x00", 4) + std::string(64, '\x77')).text, "");

    // A stream cut in half: the text up to the cut.
    const NoteBodyText cut = readNoteBody(blob.substr(0, blob.size() / 2));
    EXPECT_EQ(cut.state, NoteBodyState::Damaged);
    EXPECT_EQ(cut.text.rfind("Shopping list", 0), 0u) << cut.text.substr(0, 40);
    EXPECT_LT(cut.text.size(), text.size());

    // Lengths past the end of the message.
    std::string pastEnd = protobuf.substr(0, 40);
    const NoteBodyText past = noteTextOfProtobuf(pastEnd);
    EXPECT_EQ(past.state, NoteBodyState::Damaged);
    EXPECT_EQ(past.text.rfind("Shopping", 0), 0u);

    // A body that inflates past the cap is cut there and says so.
    const NoteBodyText capped = readNoteBody(blob, 1000);
    EXPECT_EQ(capped.state, NoteBodyState::CutAtCap);
    EXPECT_EQ(capped.text.rfind("Shopping list", 0), 0u);
    EXPECT_LE(capped.text.size(), 1000u);
}

TEST(Inflate, CapHoldsAgainstABomb) {
    // 32 MiB of zeros compress to about 32 KiB; inflating stops at the cap.
    const std::string bomb = NoteStoreMaker::gzip(std::string(std::size_t{32} << 20, '\0'));
    ASSERT_LT(bomb.size(), std::size_t{1} << 20);
    const Inflated out = inflateBounded(bomb, std::size_t{4} << 20);
    EXPECT_EQ(out.status, Inflated::Status::CutAtCap);
    EXPECT_EQ(out.bytes.size(), std::size_t{4} << 20);

    // A stream whose output is exactly the cap is complete.
    const std::string exact = NoteStoreMaker::gzip(std::string(5000, 'e'));
    EXPECT_EQ(inflateBounded(exact, 5000).status, Inflated::Status::Complete);
    EXPECT_EQ(inflateBounded(exact, 4999).status, Inflated::Status::CutAtCap);
    EXPECT_EQ(inflateBounded("no header").status, Inflated::Status::NotCompressed);
}

TEST(Protobuf, FieldsAndBounds) {
    // 08 96 01: field 1 = 150; 12 03 'abc': field 2 = "abc"; 1d 4 bytes: fixed32; 21 8 bytes: fixed64.
    const std::string bytes("\x08\x96\x01\x12\x03" "abc" "\x1d\x01\x00\x00\x00" "\x21\x02\x00\x00\x00\x00\x00\x00\x00", 22);
    ProtobufReader r(bytes);
    ProtobufField f;
    ASSERT_TRUE(r.next(f));
    EXPECT_EQ(f.number, 1u);
    EXPECT_EQ(f.value, 150u);
    ASSERT_TRUE(r.next(f));
    EXPECT_EQ(f.bytes, "abc");
    ASSERT_TRUE(r.next(f));
    EXPECT_EQ(f.value, 1u);
    ASSERT_TRUE(r.next(f));
    EXPECT_EQ(f.value, 2u);
    EXPECT_FALSE(r.next(f));
    EXPECT_FALSE(r.failed());

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case bad[] = {
        {"length past the end", std::string("\x12\x05" "ab", 4)},
        {"varint without end", std::string(11, '\xff')},
        {"field number 0", std::string("\x00\x01", 2)},
        {"wire type 7", std::string("\x0f\x01", 2)},
        {"fixed64 cut short", std::string("\x09\x01\x02", 3)},
    };
    for (const Case& c : bad) {
        ProtobufReader b(c.bytes);
        while (b.next(f)) {
        }
        EXPECT_TRUE(b.failed()) << c.what;
    }

    // A thousand nested messages: the walk stops at the depth limit.
    std::string deep = "x";
    for (int i = 0; i < 1000; ++i) {
        std::string wrapped("\x12", 1);
        std::string len;
        for (std::uint64_t v = deep.size(); ; v >>= 7) {
            len.push_back(static_cast<char>((v & 0x7f) | (v >= 0x80 ? 0x80 : 0)));
            if (v < 0x80) break;
        }
        deep = wrapped + len + deep;
    }
    ProtobufReader top(deep);
    int depth = 0;
    ProtobufReader at = top;
    while (at.next(f) && f.wire == ProtobufWire::Bytes) {
        at = at.nested(f);
        ++depth;
    }
    EXPECT_TRUE(at.failed());
    EXPECT_EQ(depth, ProtobufReader::kMaxDepth + 1);
    EXPECT_EQ(noteTextOfProtobuf(deep).state, NoteBodyState::Unreadable);
}

}  // namespace
