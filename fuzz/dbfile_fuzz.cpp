// Arbitrary bytes as a phone database file: opened and read through the extractor base.
// Any outcome but a crash, a sanitizer report or a leak is fine; the file must be left
// as it was.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "db/DbSqlite.h"
#include "records/DbRecords.h"

#include "ScratchFile.h"

namespace {
namespace fs = std::filesystem;

class AnyTableDB : public CDbSqlite {
public:
    std::string table;
    int rows = 0;
    void GetTableName(std::string& text, int index) override { text = index == 0 ? table : ""; }
    BaseItem* ReadRow(int tableIndex, CppSQLite3Query& query) override {
        if (tableIndex != 0) return CDbSqlite::ReadRow(tableIndex, query);
        for (int i = 0; i < query.columnCount(); ++i) {
            int len = 0;
            query.columnBlob(i, len);
            query.fieldText(i);
        }
        return ++rows > 2000 ? nullptr : new BaseItem;
    }
};


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path& file = quillmar::fuzzing::writeScratchFile("dbfile-fuzz", ".db", data, size);
    {
        AnyTableDB db;
        if (db.Open(file.string(), 0)) {
            OwnedItems tables, rows;
            db.FindTables("%", tables);
            int tried = 0;
            for (const auto& t : tables) {
                if (++tried > 8) break;
                db.table = "\"" + static_cast<DBITEM_TbNameList*>(t.get())->name + "\"";
                db.ReadTable(0, rows);
                rows.clear();
            }
            db.Close();
        }
    }
    std::error_code ec;
    if (fs::exists(file.string() + "-journal", ec) || fs::exists(file.string() + "-wal", ec)) std::abort();
    if (fs::file_size(file, ec) != size) std::abort();
    fs::remove(file, ec);
    return 0;
}
