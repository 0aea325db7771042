#pragma once
// One field list per record kind: each field's name (the record's own field name) and
// how to read it. The JSON of the command line, the CSV row writers and the desktop
// program's detail pane all read a record through its kind's list, so a field is named
// and read in one place.
//
//   for (const Field& f : messageFields())
//       out.field(f.name, f.get(record));     // FieldValue: a number, a text or a list
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class BaseItem;

// A field's value as the record holds it (views: valid while the record lives).
//   double                            numbers (integers are exact up to 2^53)
//   std::wstring_view                 wide text
//   std::string_view                  UTF-8 text
//   const std::vector<std::wstring>*  a list of texts
using FieldValue = std::variant<double, std::wstring_view, std::string_view, const std::vector<std::wstring>*>;

struct Field {
    const char* name;
    FieldValue (*get)(const BaseItem& record);
};

using FieldList = std::span<const Field>;

// The fields every record has: deleted, time, title, body.
FieldList baseFields();
// The base fields followed by a kind's own (a kind's list is built once from this).
std::vector<Field> withBaseFields(std::initializer_list<Field> own);

// The field of a list by its name, or null.
const Field* findField(FieldList fields, std::string_view name);
// A numeric field's value, or 0 when the list lacks it or it is not a number.
double numberField(const BaseItem& record, FieldList fields, std::string_view name);

// Which records an output takes; null takes every record.
using RecordFilter = bool (*)(const BaseItem& record);
inline bool keeps(RecordFilter filter, const BaseItem& record) { return !filter || filter(record); }
