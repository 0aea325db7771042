/*
 * Builds JSON text by appending to a caller-owned string as methods are called, and tracks the
 * open objects and arrays on a stack of Open entries. Every value writer first calls beforeValue.
 * In an array, that call inserts the comma and, for line-broken layouts, the newline and indent.
 * Inside an object, key writes the separator instead, so each value there must follow a key. Each
 * begin must be matched by its end, and the asserts check this.
 */
#include "cli/json_writer.h"

#include <cassert>
#include <cmath>
#include <cstdio>

#include "cli/json_text.h"
#include "records/TextConv.h"

namespace quillmar::cli {

namespace {
constexpr int kIndentStep = 2;
constexpr double kLargestWholeWithoutDecimals = 9e15;  // below 2^53: every whole double is exact
constexpr std::string_view kBase64Member = "base64";
}  // namespace

// At top level, or right after a key, nothing needs to be written. In an array, count decides
// whether a separator comes first. Example: the second item of an Items::Lines array at indent 2
// gets ',' then '\n' and two spaces.
void JsonWriter::beforeValue() {
    if (open_.empty()) return;
    Open& o = open_.back();
    if (!o.array) return;  // key() has written the separator
    if (o.count) out_ += ',';
    if (o.layout == Items::Inline) {
        if (o.count) out_ += ' ';
    } else {
        out_ += '\n';
        out_.append(static_cast<size_t>(o.indent), ' ');
    }
    ++o.count;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    assert(!open_.empty() && !open_.back().array);
    Open& o = open_.back();
    // The post-increment means the first member gets no separator and every later one gets ", ".
    if (o.count++) out_ += ", ";
    appendJsonString(out_, name);
    out_ += ": ";
    return *this;
}

JsonWriter& JsonWriter::beginObject() {
    beforeValue();
    // Objects are always inline, so they inherit the enclosing indent and pass it on to arrays
    // nested in them.
    const int indent = open_.empty() ? 0 : open_.back().indent;
    open_.push_back({false, Items::Inline, indent});
    out_ += '{';
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    assert(!open_.empty() && !open_.back().array);
    open_.pop_back();
    out_ += '}';
    return *this;
}

JsonWriter& JsonWriter::beginArray(Items layout) {
    beforeValue();
    const int outer = open_.empty() ? 0 : open_.back().indent;
    // A line-broken array indents its items one step past the enclosing level, so a Block array at
    // top level has indent 2.
    open_.push_back({true, layout, layout == Items::Inline ? outer : outer + kIndentStep});
    out_ += '[';
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    assert(!open_.empty() && open_.back().array);
    const Open o = open_.back();
    open_.pop_back();
    // Only Block closes on a line of its own, at indent minus the step: a top-level Block [1,2]
    // ends "[\n  1,\n  2\n]". An empty array has count 0 and stays "[]".
    if (o.layout == Items::Block && o.count) {
        out_ += '\n';
        out_.append(static_cast<size_t>(o.indent - kIndentStep), ' ');
    }
    out_ += ']';
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view utf8) {
    beforeValue();
    appendJsonString(out_, utf8);
    return *this;
}

JsonWriter& JsonWriter::value(std::wstring_view text) { return value(wideToUtf8(text)); }

JsonWriter& JsonWriter::value(bool v) {
    beforeValue();
    out_ += v ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::value(std::nullptr_t) {
    beforeValue();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::integer(std::int64_t v) {
    beforeValue();
    out_ += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::unsignedInteger(std::uint64_t v) {
    beforeValue();
    out_ += std::to_string(v);
    return *this;
}

JsonWriter& JsonWriter::value(double v) {
    beforeValue();
    char buf[40];
    // 3.0 prints as "3" and 2.5 as "2.500000". JSON has no NaN or infinity, so those are written
    // as null.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < kLargestWholeWithoutDecimals)
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else if (std::isfinite(v))
        std::snprintf(buf, sizeof buf, "%.6f", v);
    else
        std::snprintf(buf, sizeof buf, "null");
    out_ += buf;
    return *this;
}

JsonWriter& JsonWriter::value(const JsonValue& v) {
    // Each alternative goes to its own overload: std::int64_t reaches the signed template, and the
    // vectors reach the vector template, which writes an inline array.
    return std::visit([this](const auto& x) -> JsonWriter& { return value(x); }, v);
}

JsonWriter& JsonWriter::bytesField(std::string_view name, std::string_view bytes) {
    // Bytes that isValidUtf8 rejects produce two members: name with the base64 text, then
    // "base64": true. The call must therefore be made inside an object.
    if (isValidUtf8(bytes)) return field(name, bytes);
    field(name, base64Encode(bytes));
    return field(kBase64Member, true);
}

}  // namespace quillmar::cli
