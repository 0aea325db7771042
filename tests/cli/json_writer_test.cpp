// The JSON writer: layouts of nested containers, values, escaping, base64 for bytes
// that are not UTF-8, field lists, and writing out between records.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "cli/json_writer.h"

using quillmar::cli::JsonValue;
using quillmar::cli::JsonWriter;

namespace {

TEST(JsonWriter, LayoutsOfNestedContainers) {
    std::string out;
    // The writer appends to out, which it holds by reference.
    JsonWriter json(out);
    json.beginObject().field("category", "ShortMessage").field("id", 2);
    // In Lines layout each element starts on a new line, indented two spaces per nesting level.
    // The closing bracket follows the last element directly.
    json.key("groups").beginArray(JsonWriter::Items::Lines);
    for (int g = 0; g < 2; ++g) {
        json.beginObject().field("name", "g" + std::to_string(g)).key("members").beginArray(JsonWriter::Items::Lines);
        for (int m = 0; m < g + 1; ++m) json.beginObject().field("n", m).endObject();
        json.endArray().endObject();
    }
    json.endArray();
    // In Block layout the closing bracket gets its own line. An empty Block array still prints as
    // [].
    json.key("block").beginArray(JsonWriter::Items::Block).value(1).value(2).endArray();
    json.key("empty").beginArray(JsonWriter::Items::Block).endArray();
    // A vector of wide strings is written inline as an array of strings.
    json.field("phones", std::vector<std::wstring>{L"1", L"2"});
    json.key("none").beginObject().endObject();
    json.endObject();
    // complete() holds only once every container opened has been closed.
    EXPECT_TRUE(json.complete());
    EXPECT_EQ(out,
              "{\"category\": \"ShortMessage\", \"id\": 2, \"groups\": [\n"
              "  {\"name\": \"g0\", \"members\": [\n"
              "    {\"n\": 0}]},\n"
              "  {\"name\": \"g1\", \"members\": [\n"
              "    {\"n\": 0},\n"
              "    {\"n\": 1}]}], \"block\": [\n"
              "  1,\n"
              "  2\n"
              "], \"empty\": [], \"phones\": [\"1\", \"2\"], \"none\": {}}");
}

TEST(JsonWriter, ValuesAndEscaping) {
    std::string out;
    JsonWriter json(out);
    json.beginArray()
        .value("q\"b\\n\nt\tc\x01\x7F")
        .value(L"\u4E2D")
        .value(true)
        .value(false)
        .value(nullptr)
        .value(std::numeric_limits<std::int64_t>::min())
        .value(std::numeric_limits<std::uint64_t>::max())
        .value(3.0)
        .value(-0.5)
        .value(1e16)
        .value(std::nan(""))
        .value(-std::numeric_limits<double>::infinity())
        .endArray();
    EXPECT_EQ(out,
              "[\"q\\\"b\\\\n\\nt\\tc\\u0001\\u007f\", \"\xE4\xB8\xAD\", true, false, null, "
              "-9223372036854775808, 18446744073709551615, 3, -0.500000, 10000000000000000.000000, null, null]");
}

// Valid UTF-8 goes out as is. Other bytes, embedded NUL included, go out as base64 followed by
// "base64": true. The two objects are written back to back with no separator.
TEST(JsonWriter, BytesThatAreNotUtf8GoAsBase64) {
    std::string out;
    JsonWriter json(out);
    json.beginObject().bytesField("text", "caf\xC3\xA9").endObject();
    json.beginObject().bytesField("text", std::string("\xFF\x00\x01", 3)).field("number", -1).endObject();
    EXPECT_EQ(out, "{\"text\": \"caf\xC3\xA9\"}{\"text\": \"/wAB\", \"base64\": true, \"number\": -1}");
}

// A sample record for the field-list test.
struct Contact {
    std::wstring name;
    std::int64_t rowId;
    double time;
    bool deleted;
};

TEST(JsonWriter, FieldListAndWritingOutBetweenRecords) {
    // One output column: its key and a function that reads the value from a Contact.
    struct Field {
        const char* name;
        JsonValue (*get)(const Contact&);
    };
    // fields() writes the columns in array order, so the key order follows this array.
    static const std::array<Field, 4> kFields{{
        {"RowId", [](const Contact& c) -> JsonValue { return c.rowId; }},
        {"DisplayName", [](const Contact& c) -> JsonValue { return c.name; }},
        {"time", [](const Contact& c) -> JsonValue { return c.time; }},
        {"deleted", [](const Contact& c) -> JsonValue { return c.deleted; }},
    }};
    const Contact contacts[] = {{L"Anna", 1, 7.0, false}, {L"Bo", 2, 7.25, true}};

    std::string buffer, written;
    JsonWriter json(buffer);
    // Block layout, so each record sits on its own indented line.
    json.beginObject().key("records").beginArray(JsonWriter::Items::Block);
    for (const Contact& c : contacts) {
        json.beginObject().fields(c, kFields).endObject();
        // The buffer may be emptied between records. The ",\n" separator is written at the start
        // of the next record, so each flushed piece is whole.
        written += buffer;  // a command writes the buffer out here
        buffer.clear();
    }
    json.endArray().endObject();
    written += buffer;
    EXPECT_TRUE(json.complete());
    // 7.0 prints as 7 and 7.25 with six decimals, as in the values test.
    EXPECT_EQ(written,
              "{\"records\": [\n"
              "  {\"RowId\": 1, \"DisplayName\": \"Anna\", \"time\": 7, \"deleted\": false},\n"
              "  {\"RowId\": 2, \"DisplayName\": \"Bo\", \"time\": 7.250000, \"deleted\": true}\n"
              "]}");
}

}  // namespace
