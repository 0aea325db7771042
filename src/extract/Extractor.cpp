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
    Close();
    loading_ = false;
    ctx_ = &kNoContext;
    return ok;
}

void Extractor::beginOpen(const std::string& path) {
    problems.clear();
    lost = {};
    if (!loading_) db_ = databaseAt(path);
}

}  // namespace quillmar::extract
