#pragma once
// The category table: for every category, the databases it reads, the extractors that
// read them (in dependency order: the address book before the calls and messages it
// names), and its output (the row writer of its table export and the field lists of
// its records). The analysis run, the command line and the desktop program read this
// table; no other code switches over categories.
//
// Adding a category: one row in CategoryTable.cpp, its extractor (src/apple or
// src/messenger, on the kit of src/extract), its row writer (src/export) and the field
// list of its record kind (src/records). docs/architecture.md walks through it.
//
//   const CategoryRow& row = categoryRow(CategoryId::ShortMessage);
//   for (const ExtractorStep& step : row.steps) ...        // what the run does
//   row.output.writeRows(job, records, nullptr);            // what an export does
#include <memory>
#include <vector>

#include "export/RowWriters.h"
#include "extract/BackupDatabase.h"
#include "extract/Extractor.h"
#include "records/Categories.h"
#include "records/Fields.h"

class CFileListDB;

namespace quillmar::analysis {

using Extractors = std::vector<std::unique_ptr<extract::Extractor>>;

// One extractor of a category and the database it reads.
struct ExtractorStep {
    enum class Role {
        // Reads what names the category's records (the address book): when missing, the
        // records are shown without names.
        Names,
        // Reads the category's own records: when missing, the category cannot be read.
        Content,
    };
    extract::DatabaseRef database;
    Role role;
    // Makes the extractor; `earlier` holds those the run made before it, in order.
    std::unique_ptr<extract::Extractor> (*make)(CFileListDB& index, const Extractors& earlier);
};

struct CategoryOutput {
    RowWriter writeRows = nullptr;          // null: no table export yet
    FieldList (*groupFields)() = nullptr;   // grouped categories: a group's own fields
    FieldList (*recordFields)() = nullptr;  // the records' fields (a group's members')
    const char* groupNoun = nullptr;        // "conversations" (grouped categories)
    const char* recordNoun = "records";     // "messages"
    bool grouped() const { return groupFields != nullptr; }
};

struct CategoryRow {
    CategoryId id;
    // The language key of the category's name on its button and page titles ("Wx").
    const char* nameKey = "";
    std::vector<ExtractorStep> steps;
    // Databases of a category whose extractor is still to come: located, nothing read.
    std::vector<extract::DatabaseRef> locatedOnly;
    CategoryOutput output;
};

// The row of a category (every category has one).
const CategoryRow& categoryRow(CategoryId id);

}  // namespace quillmar::analysis
