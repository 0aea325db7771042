// A carving shape derived from a table's declared columns: the INTEGER PRIMARY KEY is
// the null its record stores, each affinity and NOT NULL give the serial types a column
// can hold, and the first column after the key is the signature, found right after the
// key's null type byte.
#include "undark/carver.h"
#include "undark/schema.h"
#include "undark/shape.h"

namespace undark {

namespace {

constexpr std::initializer_list<int> kNumbers = {kSerialInt8, kSerialInt16, kSerialInt24, kSerialInt32, kSerialInt48,
                                                 kSerialInt64, kSerialReal, kSerialZero, kSerialOne};
constexpr std::initializer_list<int> kIntegers = {kSerialInt8,  kSerialInt16, kSerialInt24, kSerialInt32,
                                                  kSerialInt48, kSerialInt64, kSerialZero,  kSerialOne};

// The serial types a column can be stored with. Values an application stores follow the
// affinity: numbers in INTEGER, REAL and NUMERIC columns (a text that does not read as a
// number would stay text there, which applications do not write), texts in TEXT columns,
// anything in BLOB columns and those without a type; a STRICT table holds exactly its
// types.
Rule ruleOf(const TableColumn& c, bool strict) {
    if (c.rowidAlias) return only({kSerialNull});
    Rule r;
    switch (c.affinity) {
        case Affinity::Integer:
            r = only(strict ? kIntegers : kNumbers);
            break;
        case Affinity::Real:
        case Affinity::Numeric:
            r = only(kNumbers);
            break;
        case Affinity::Text:
            r = textOnly();
            break;
        case Affinity::Blob:
            r = strict && !c.type.empty() && c.type != "ANY" && c.type != "any" ? Rule{0, false, true, false} : any();
            break;
    }
    if (c.notNull) r.small = static_cast<std::uint16_t>(r.small & ~(1u << kSerialNull));
    else r.small = static_cast<std::uint16_t>(r.small | (1u << kSerialNull));
    return r;
}

}  // namespace

Carver::Carver(const TableSchema& table) : code_(-1) {
    auto s = std::make_shared<Shape>();
    for (const TableColumn& c : table.columns)
        if (c.stored) {
            s->rules.emplace_back(static_cast<int>(columnNames_.size()), ruleOf(c, table.strict));
            columnNames_.push_back(c.name);
        }
    const int n = static_cast<int>(columnNames_.size());
    if (n < 2 || n > kMaxColumns) {
        error_ = "table " + table.name + " has " + std::to_string(n) +
                 " stored columns; carving needs 2 to " + std::to_string(kMaxColumns);
        columnNames_.clear();
        return;
    }
    s->defaultColumns = n;
    // A key first: the record starts with its null, the signature is column 1's type
    // right after it, and the rowid is read backwards from the header. Otherwise the
    // signature is column 0's type.
    const bool keyFirst = s->rules[0].second.small == (1u << kSerialNull) && !s->rules[0].second.text &&
                          !s->rules[0].second.blob;
    s->startColumn = keyFirst ? 1 : 0;
    s->nullBefore = keyFirst;
    s->readKey = keyFirst;
    s->controlsInTexts = true;  // nothing in a schema says which texts are plain
    const Rule& first = s->rules[static_cast<std::size_t>(s->startColumn)].second;
    constexpr std::uint32_t kVarintContinues = 0x80;  // first byte of a longer serial type
    // (With the key's null before it, a null type byte would match every run of zeros: a
    // record whose signature column is null is found only over a free-block header.)
    for (std::uint32_t b = keyFirst ? 1 : 0; b < 256; ++b) {
        const bool hit = b < kVarintContinues ? (b != 10 && b != 11 && first.allows(b)) : (first.text || first.blob);
        if (!hit) continue;
        s->signature[b] = true;
        s->signatureByte = static_cast<std::uint8_t>(b);
        ++s->signatureCount;
    }
    if (s->signatureCount == 0) {
        error_ = "column " + columnNames_[static_cast<std::size_t>(s->startColumn)] + " of table " + table.name +
                 " accepts no value";
        columnNames_.clear();
        return;
    }
    columns_ = n;
    shape_ = std::move(s);
}

Carver Carver::forTable(std::string_view createTableSql) {
    TableSchema table;
    std::string error;
    if (!parseCreateTable(createTableSql, table, error)) {
        Carver c;
        c.error_ = "schema text: " + error;
        return c;
    }
    return Carver(table);
}

}  // namespace undark
