#pragma once
// Base of every category extractor: a CDbSqlite (the row loops over one database) that
// is loaded from a located backup database under a context, keeps every record it makes
// in its own store, shows its top-level records as a view, and says what went wrong as
// values.
//
//   CMessageDB messages(&index, addressBook);
//   messages.load(locateDatabase(index, kSms, folder), ctx);   // opens, reads, carves, closes
//   for (const BaseItem* conversation : messages.records()) ...
//   for (const Problem& p : messages.problems) ...
//
// load() is the one place an extractor's database is opened: the main file and its
// write-ahead log together. Open(path, mode) stays callable on its own (a database
// outside any backup, tests) and then runs without stop request or progress.
#include "db/DbSqlite.h"
#include "extract/BackupDatabase.h"
#include "extract/ExtractContext.h"
#include "extract/LostRecords.h"
#include "records/RecordStore.h"

namespace quillmar::extract {

class Extractor : public CDbSqlite {
public:
    // Opens the database, reads and carves it (Open), closes the connection. Returns
    // what Open returned (1 success, 0 the database could not be opened).
    int load(const BackupDatabase& db, const ExtractContext& ctx);

    // The extractor's top-level records in display order (views into its store).
    virtual const ItemList& records() const = 0;

    // What this extractor's last load noticed.
    Problems problems;
    // Deleted rows the phone still counts but whose content did not survive.
    LostRecords lost;

protected:
    // The context of the running load (a context without stop or progress otherwise).
    const ExtractContext& context() const { return *ctx_; }
    // The located database of the running load (the file given to Open otherwise).
    const BackupDatabase& database() const { return db_; }
    // Called by overrides of Open before reading: takes `path` as the database unless a
    // load located it (keeping the write-ahead log found with it).
    void beginOpen(const std::string& path);

    RecordStore store;

private:
    static const ExtractContext kNoContext;
    const ExtractContext* ctx_ = &kNoContext;
    BackupDatabase db_;
    bool loading_ = false;
};

}  // namespace quillmar::extract
