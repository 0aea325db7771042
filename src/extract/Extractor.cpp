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

}  // namespace quillmar::extract
