#include "extract/Extractor.h"

namespace quillmar::extract {

const ExtractContext Extractor::kNoContext{};

int Extractor::load(const BackupDatabase& db, const ExtractContext& ctx) {
    ctx_ = &ctx;
    db_ = db;
    loading_ = true;
    walPath = db.walPath;
    setStopToken(ctx.stop);
    const int ok = Open(db.path, 0);
    // What the open met in the write-ahead log (read up to its last good commit).
    for (const std::string& w : openWarnings) problems.push_back(Problem::note(w));
    Close();
    loading_ = false;
    ctx_ = &kNoContext;
    return ok;
}

void Extractor::beginOpen(const std::string& path) {
    problems.clear();
    lost = {};
    if (!loading_) {
        db_ = databaseAt(path);
        walPath = db_.walPath;
    }
}

std::vector<std::string> Extractor::tableColumns(const std::string& table) {
    std::vector<std::string> names;
    try {
        if (!Reopen()) return names;
        CppSQLite3Query q = db->runQuery("SELECT * FROM \"" + table + "\" LIMIT 0;");
        for (int i = 0; i < q.columnCount(); ++i) {
            const char* name = q.columnName(i);
            names.emplace_back(name ? name : "");
        }
    } catch (const CppSQLite3Exception&) {
        names.clear();
    }
    return names;
}

void Extractor::noteShapeNotCarved(const std::string& table, std::size_t columns) {
    problems.push_back(Problem::note(table + " has " + std::to_string(columns) +
                                     " columns in an order the deleted-row carving does not read; "
                                     "its deleted rows were not restored"));
}

}  // namespace quillmar::extract
