/*
 * Builds the four fields every record shares, puts them in front of a kind's own fields, and finds
 * a field by name with a linear scan comparing names exactly.
 */
#include "records/Fields.h"

#include "records/BaseItem.h"

FieldList baseFields() {
    // The span returned below refers to this static array and stays valid for the rest of the
    // program.
    static const Field kFields[] = {
        {"deleted", [](const BaseItem& r) -> FieldValue { return static_cast<double>(r.deleted); }},
        {"time", [](const BaseItem& r) -> FieldValue { return r.time; }},
        {"title", [](const BaseItem& r) -> FieldValue { return std::wstring_view(r.title()); }},
        {"body", [](const BaseItem& r) -> FieldValue { return std::wstring_view(r.body()); }},
    };
    return kFields;
}

std::vector<Field> withBaseFields(std::initializer_list<Field> own) {
    std::vector<Field> fields(baseFields().begin(), baseFields().end());
    fields.insert(fields.end(), own.begin(), own.end());
    return fields;
}

const Field* findField(FieldList fields, std::string_view name) {
    for (const Field& f : fields)
        if (name == f.name) return &f;
    return nullptr;
}

// A text field gives 0 here. For example, "DisplayName" in contactFields() gives 0, the same as an
// unknown name.
double numberField(const BaseItem& record, FieldList fields, std::string_view name) {
    const Field* f = findField(fields, name);
    if (!f) return 0;
    const FieldValue v = f->get(record);
    const double* n = std::get_if<double>(&v);
    return n ? *n : 0;
}
