#pragma once
// The JSON writer of every command: a streaming writer that appends to a text buffer
// the caller owns, so a long document can be written out (and the buffer cleared)
// record by record while the writer keeps its place.
//
//   std::string out;
//   JsonWriter json(out);
//   json.beginObject().field("category", "ShortMessage").field("id", 2);
//   json.key("records").beginArray(JsonWriter::Items::Block);
//   for (const Record& r : records) {
//       json.beginObject().fields(r, kRecordFields).endObject();  // name + accessor per field
//       std::fputs(out.c_str(), stdout);
//       out.clear();
//   }
//   json.endArray().endObject();
//   out += '\n';
//
// Layout (the commands' documents are read by people too): object members and the
// items of an inline array are separated by ", "; an array of Items::Lines puts each
// item on a line of its own, indented by two spaces per enclosing line-broken array,
// and closes right after its last item ("[\n  1,\n  2]"); Items::Block closes on a line
// of its own at the enclosing indent ("[\n  1,\n  2\n]"). An empty array is "[]".
//
// Strings are UTF-8 (the readers have replaced invalid bytes by U+FFFD) and escaped as
// appendEscaped(Escape::Json) does. Raw bytes from a file go through bytesField: base64
// with a sibling "base64": true when they are not valid UTF-8.
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillmar::cli {

// One value as a field list's accessor may give it.
using JsonValue = std::variant<std::nullptr_t, bool, std::int64_t, double, std::string, std::wstring,
                               std::vector<std::string>, std::vector<std::wstring>>;

class JsonWriter {
public:
    enum class Items { Inline, Lines, Block };

    explicit JsonWriter(std::string& out) : out_(out) {}

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray(Items layout = Items::Inline);
    JsonWriter& endArray();
    // The name of the next object member; its value follows.
    JsonWriter& key(std::string_view name);

    JsonWriter& value(std::string_view utf8);
    JsonWriter& value(const std::string& utf8) { return value(std::string_view(utf8)); }
    JsonWriter& value(const char* utf8) { return value(std::string_view(utf8)); }
    JsonWriter& value(std::wstring_view text);
    JsonWriter& value(const std::wstring& text) { return value(std::wstring_view(text)); }
    JsonWriter& value(const wchar_t* text) { return value(std::wstring_view(text)); }  // not as bool
    JsonWriter& value(bool v);
    JsonWriter& value(std::nullptr_t);
    template <std::signed_integral T>
    JsonWriter& value(T v) { return integer(static_cast<std::int64_t>(v)); }
    template <std::unsigned_integral T>
    JsonWriter& value(T v) { return unsignedInteger(static_cast<std::uint64_t>(v)); }
    // Whole numbers up to 9e15 without decimals, other finite ones with six; NaN and
    // infinities as null.
    JsonWriter& value(double v);
    template <class T>
    JsonWriter& value(const std::vector<T>& items) {
        beginArray();
        for (const T& item : items) value(item);
        return endArray();
    }
    JsonWriter& value(const JsonValue& v);

    template <class T>
    JsonWriter& field(std::string_view name, const T& v) {
        key(name);
        return value(v);
    }
    // Bytes read from a file: a string when they are valid UTF-8, otherwise their base64
    // text followed by the member "base64": true.
    JsonWriter& bytesField(std::string_view name, std::string_view bytes);

    // Writes one member per entry of a field list: any range of entries with `name`
    // (text) and `get` (callable on the record, giving a value accepted by value()).
    template <class Record, class FieldList>
    JsonWriter& fields(const Record& record, const FieldList& list) {
        for (const auto& f : list) field(f.name, f.get(record));
        return *this;
    }

    // True when every object and array begun has been ended.
    bool complete() const { return open_.empty(); }

private:
    struct Open {
        bool array;
        Items layout;
        int indent;  // spaces before each item of a line-broken array
        size_t count = 0;
    };
    void beforeValue();
    JsonWriter& integer(std::int64_t v);
    JsonWriter& unsignedInteger(std::uint64_t v);

    std::string& out_;
    std::vector<Open> open_;
};

}  // namespace quillmar::cli
