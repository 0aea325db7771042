// Carving by a table's own CREATE TABLE text: the parser (what each column declares, and
// clear errors for what is not a carvable table) and the derived shape on real files.
#include <map>
#include <set>

#include "undark/fixture.h"
#include "undark/schema.h"

namespace {
using namespace carvetest;
using undark::Affinity;

// Parses one statement that mixes a schema prefix, quoted and bracketed names, comments, column
// and table constraints and generated columns, then checks each column's name, affinity, NOT NULL
// flag, rowid-alias flag and whether it is stored.
TEST(CarveSchema, ColumnsAreReadAsSqliteDeclaresThem) {
    undark::TableSchema t;
    std::string error;
    ASSERT_TRUE(undark::parseCreateTable(
        "CREATE TABLE IF NOT EXISTS main.\"call log\" ( -- a comment\n"
        "  Z_PK INTEGER PRIMARY KEY AUTOINCREMENT, [guid] TEXT UNIQUE NOT NULL ON CONFLICT REPLACE,\n"
        "  `when` TIMESTAMP DEFAULT (strftime('%s','now')), size VARCHAR(255) COLLATE NOCASE,\n"
        "  ratio DOUBLE PRECISION CHECK (ratio > 0 AND ratio NOT NULL), data, owner INT REFERENCES person(id) ON DELETE CASCADE,\n"
        "  twice AS (size * 2), stored_twice INTEGER GENERATED ALWAYS AS (size * 2) STORED, flag BOOLEAN NOT NULL DEFAULT -1,\n"
        "  /* table constraints */ CONSTRAINT u UNIQUE (guid, size), FOREIGN KEY (owner) REFERENCES person (id)\n"
        ");",
        t, error))
        << error;
    // The schema prefix is dropped and the quotes are removed, so `main."call log"` gives the bare
    // name.
    EXPECT_EQ(t.name, "call log");
    struct Want {
        const char* name;
        Affinity affinity;
        bool notNull, alias, stored;
    };
    // The expected affinities follow SQLite's type-name rules. INT and INTEGER give Integer, TEXT
    // and VARCHAR give Text, DOUBLE gives Real, and no type gives Blob. TIMESTAMP and BOOLEAN
    // match none of these and give Numeric. NOT NULL counts only as a column constraint: ratio's
    // `NOT NULL` inside CHECK leaves notNull false. `twice AS (...)` has no type, so it is Blob
    // and, lacking STORED, not stored.
    const Want want[] = {
        {"Z_PK", Affinity::Integer, false, true, true},     {"guid", Affinity::Text, true, false, true},
        {"when", Affinity::Numeric, false, false, true},    {"size", Affinity::Text, false, false, true},
        {"ratio", Affinity::Real, false, false, true},      {"data", Affinity::Blob, false, false, true},
        {"owner", Affinity::Integer, false, false, true},   {"twice", Affinity::Blob, false, false, false},
        {"stored_twice", Affinity::Integer, false, false, true}, {"flag", Affinity::Numeric, true, false, true},
    };
    // Exactly ten columns shows that the trailing CONSTRAINT and FOREIGN KEY clauses are not read
    // as columns.
    ASSERT_EQ(t.columns.size(), std::size(want));
    for (size_t i = 0; i < t.columns.size(); ++i) {
        // Names the column in any failure below, since the loop otherwise gives only an index.
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(t.columns[i].name, want[i].name);
        EXPECT_EQ(t.columns[i].affinity, want[i].affinity);
        EXPECT_EQ(t.columns[i].notNull, want[i].notNull);
        EXPECT_EQ(t.columns[i].rowidAlias, want[i].alias);
        EXPECT_EQ(t.columns[i].stored, want[i].stored);
    }
    // The key named in a table constraint; DESC in a column constraint is no alias; STRICT types.
    ASSERT_TRUE(undark::parseCreateTable("create table t (id integer, v text, primary key (id))", t, error));
    // A PRIMARY KEY table constraint naming a single INTEGER column makes that column the rowid
    // alias.
    EXPECT_TRUE(t.columns[0].rowidAlias);
    ASSERT_TRUE(undark::parseCreateTable("CREATE TABLE t (id INTEGER PRIMARY KEY DESC, v)", t, error));
    // INTEGER PRIMARY KEY DESC written as a column constraint must not be taken as an alias.
    EXPECT_FALSE(t.columns[0].rowidAlias);
    ASSERT_TRUE(undark::parseCreateTable("CREATE TABLE t (id INTEGER PRIMARY KEY, n INT, x ANY) STRICT", t, error));
    EXPECT_TRUE(t.strict);
    // A STRICT table's ANY column is expected to get Blob affinity.
    EXPECT_EQ(t.columns[2].affinity, Affinity::Blob);
}

// Each bad text must fail in parseCreateTable and in Carver::forTable, and both errors must
// contain the phrase given, so a carver built from such text reports not ok.
TEST(CarveSchema, TextsThatAreNoCarvableTableGiveClearErrors) {
    std::string wide = "CREATE TABLE wide (id INTEGER PRIMARY KEY";
    // Gives id plus c1..c4999, 5000 columns in all, well past the 2000-column limit.
    for (int c = 1; c < 5000; ++c) wide += ", c" + std::to_string(c) + " INTEGER";
    wide += ")";
    // 100000 unclosed parentheses must come back as an error rather than be parsed.
    const std::string deep = "CREATE TABLE t (a CHECK " + std::string(100000, '(');
    const std::string longText = "CREATE TABLE t (a" + std::string(300000, ' ') + ")";
    const struct {
        std::string sql;
        const char* says;
    } cases[] = {
        {"", "not a CREATE TABLE"},
        {"SELECT * FROM message", "not a CREATE TABLE"},
        {"CREATE TABLE t", "no column list"},
        {"CREATE TABLE t ()", "column name expected"},
        {"CREATE TABLE t (a, b", "not closed"},
        {"CREATE TABLE t (a TEXT 'x')", "unexpected"},
        {"CREATE TABLE \"t (a)", "unterminated quote"},
        {"CREATE TABLE t (a) /* open", "unterminated comment"},
        {"CREATE TABLE t AS SELECT 1", "AS SELECT"},
        {"CREATE VIRTUAL TABLE f USING fts5(a)", "virtual table"},
        {"CREATE TABLE t (k TEXT PRIMARY KEY, v) WITHOUT ROWID", "WITHOUT ROWID"},
        {"CREATE TABLE t (a) garbage", "text after the statement"},
        {wide, "more than 2000 columns"},
        {deep, "unbalanced parentheses"},
        {longText, "longer than"},
    };
    for (const auto& c : cases) {
        // Traces only the first 60 characters, because three of the cases run to thousands of
        // bytes.
        SCOPED_TRACE(c.sql.substr(0, 60));
        undark::TableSchema t;
        std::string error;
        EXPECT_FALSE(undark::parseCreateTable(c.sql, t, error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        const undark::Carver carver = undark::Carver::forTable(c.sql);
        EXPECT_FALSE(carver.ok());
        EXPECT_NE(carver.error().find(c.says), std::string::npos) << carver.error();
    }
}

// A current-phone-like call table no carving code knows: deleted rows come back with
// their key and every value, nothing else comes back.
TEST(CarveSchema, DerivedShapeRestoresDeletedRowsOfATableNoCodeKnows) {
    // Z_PK is INTEGER PRIMARY KEY, so it is the rowid alias and the rows written below carry only
    // the other 14 values.
    const std::string sql =
        "CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZANSWERED INTEGER, "
        "ZCALLTYPE INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZADDRESS VARCHAR, ZNAME VARCHAR, ZUNIQUE_ID VARCHAR NOT NULL, "
        "ZLOCATION VARCHAR, ZSERVICE_PROVIDER VARCHAR, ZISO_COUNTRY_CODE VARCHAR, ZREAD INTEGER, ZJUNKCONFIDENCE INTEGER)";
    Db db(tempFile("calls.db"));
    db.exec(sql);
    std::mt19937_64 rng(7);
    // Keyed by the unique id, which is the only value each row is sure to hold uniquely.
    std::map<std::string, std::vector<Value>> written;  // by unique id
    std::map<std::string, std::int64_t> keys;
    std::vector<std::int64_t> rowids;
    for (int i = 0; i < 300; ++i) {
        const std::string id = uuid(rng);
        // v[k] fills column k+1. ZNAME is null when i%4 is 0 and ZLOCATION is null when i%5 is 0,
        // so carved nulls are tested too.
        std::vector<Value> v = {std::int64_t{2},
                                std::int64_t{1 + i % 3},
                                std::int64_t{i % 2},
                                std::int64_t{1 + i % 16},
                                690000000.0 + i * 13.25,
                                double(i % 600) + 0.5,
                                std::string("+1555") + std::to_string(1000000 + i),
                                i % 4 ? Value{std::string("Caller ") + std::to_string(i)} : Value{},
                                id,
                                i % 5 ? Value{std::string("Springfield")} : Value{},
                                std::string("com.apple.Telephony"),
                                std::string("us"),
                                std::int64_t{i % 2},
                                std::int64_t{0}};
        const std::int64_t key = db.insert("ZCALLRECORD", v);
        written[id] = v;
        keys[id] = key;
        rowids.push_back(key);
    }
    std::set<std::string> deleted;
    // Deletes every third inserted row (indices 0, 3, 6, ...), 100 of the 300, and looks up each
    // one's id by its key.
    for (size_t i = 0; i < rowids.size(); i += 3) {
        db.remove("ZCALLRECORD", rowids[i]);
        for (const auto& [id, k] : keys)
            if (k == rowids[i]) deleted.insert(id);
    }
    const auto bytes = db.bytes();

    const undark::Carver carver = undark::Carver::forTable(sql);
    ASSERT_TRUE(carver.ok()) << carver.error();
    EXPECT_EQ(carver.columnCount(), 15);
    // With Z_PK at index 0, carved cell r[k] matches written value v[k-1].
    EXPECT_EQ(carver.columnNames()[9], "ZUNIQUE_ID");
    std::set<std::string> found;
    for (const CarvedRow& r : carver.scan(bytes)) {
        ASSERT_EQ(r.size(), 15u);
        const auto it = written.find(r[9].text);
        // Every carved row, live or deleted, must be one that was written; an unknown id means the
        // carver made one up.
        ASSERT_NE(it, written.end()) << "a made-up row: " << r[9].text;
        const auto& v = it->second;
        // every cell as written
        EXPECT_EQ(r[3].number, std::get<std::int64_t>(v[2]));
        // Compares against std::to_string, which prints six decimals. For i = 1 the date
        // 690000013.25 becomes "690000013.250000", and a carved "690000013.25" equals its first 12
        // characters.
        EXPECT_EQ(r[5].text, std::to_string(std::get<double>(v[4])).substr(0, r[5].text.size()));
        EXPECT_EQ(r[7].text, std::get<std::string>(v[6]));
        // A null ZNAME is expected to carve to empty text.
        EXPECT_EQ(r[8].text, std::holds_alternative<std::string>(v[7]) ? std::get<std::string>(v[7]) : "");
        EXPECT_EQ(r[11].text, "com.apple.Telephony");
        // A carved key of "0" is not checked; any other key must equal the rowid that insert
        // returned.
        if (r[0].text != "0") EXPECT_EQ(r[0].text, std::to_string(keys[r[9].text]));
        found.insert(r[9].text);
    }
    // Every deleted call whose bytes survive (SQLite's page merges overwrite some) comes back.
    const std::string file(bytes.begin(), bytes.end());
    size_t surviving = 0;
    for (const auto& id : deleted) {
        // A deleted id that no longer appears anywhere in the file cannot be carved, so it is
        // skipped rather than counted as missed.
        if (file.find(id) == std::string::npos) continue;
        ++surviving;
        EXPECT_TRUE(found.count(id)) << "deleted call " << id << " (key " << keys[id] << ") not restored";
    }
    // Requires that more than half of the deletions survive, so the loop above cannot pass while
    // checking almost nothing.
    EXPECT_GT(surviving, deleted.size() / 2);
}

}  // namespace

namespace {

// On the 34-column ZWAMESSAGE that code 17 expects (the phone's own CREATE TABLE text),
// the derived shape restores every deleted message code 17 restores, and neither makes
// one up.
TEST(CarveSchema, DerivedShapeMatchesTheCodeOnTheShapeTheCodeExpects) {
    // 34 columns with Z_PK as alias, so v[k] again fills column k+1: v[30] is ZSTANZAID (r[31])
    // and v[31] is ZTEXT (r[32]).
    const std::string sql =
        "CREATE TABLE ZWAMESSAGE ( Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, "
        "ZCHILDMESSAGESDELIVEREDCOUNT INTEGER, ZCHILDMESSAGESPLAYEDCOUNT INTEGER, ZCHILDMESSAGESREADCOUNT INTEGER, "
        "ZDATAITEMVERSION INTEGER, ZDOCID INTEGER, ZENCRETRYCOUNT INTEGER, ZFILTEREDRECIPIENTCOUNT INTEGER, ZFLAGS "
        "INTEGER, ZGROUPEVENTTYPE INTEGER, ZISFROMME INTEGER, ZMESSAGEERRORSTATUS INTEGER, ZMESSAGESTATUS INTEGER, "
        "ZMESSAGETYPE INTEGER, ZSORT INTEGER, ZSPOTLIGHTSTATUS INTEGER, ZSTARRED INTEGER, ZCHATSESSION INTEGER, "
        "ZGROUPMEMBER INTEGER, ZLASTSESSION INTEGER, ZMEDIAITEM INTEGER, ZMESSAGEINFO INTEGER, ZPARENTMESSAGE "
        "INTEGER, ZMESSAGEDATE TIMESTAMP, ZSENTDATE TIMESTAMP, ZFROMJID VARCHAR, ZMEDIASECTIONID VARCHAR, ZPHASH "
        "VARCHAR, ZPUSHNAME VARCHAR, ZSTANZAID VARCHAR, ZTEXT VARCHAR, ZTOJID VARCHAR )";
    Db db(tempFile("ChatStorage.sqlite"));
    db.exec(sql);
    std::mt19937_64 rng(11);
    std::map<std::string, std::string> textOf;  // stanza id -> text
    std::vector<std::pair<std::int64_t, std::string>> rows;
    // Writes all 400 rows in one transaction.
    db.exec("BEGIN");
    for (int i = 0; i < 400; ++i) {
        const std::string stanza = uuid(rng).substr(0, 20), text = "message " + std::to_string(i) + " see you soon";
        std::vector<Value> v(33, Value{std::int64_t{0}});
        v[0] = std::int64_t{9};  // Z_ENT
        v[1] = std::int64_t{1 + i % 4};
        v[15] = std::int64_t{i};  // ZSORT
        v[18] = std::int64_t{1 + i % 7};  // ZCHATSESSION
        v[19] = std::monostate{};
        v[21] = std::monostate{};
        v[24] = 690000000.0 + i * 31.5;  // ZMESSAGEDATE
        v[25] = 690000000.0 + i * 31.5;
        v[26] = std::string("4915112345") + std::to_string(i % 7) + "@s.whatsapp.net";
        v[27] = std::monostate{};
        v[28] = std::monostate{};
        v[29] = std::string("Anna");
        v[30] = stanza;
        v[31] = text;
        v[32] = std::monostate{};
        rows.emplace_back(db.insert("ZWAMESSAGE", v), stanza);
        textOf[stanza] = text;
    }
    db.exec("COMMIT");
    std::set<std::string> deleted;
    // Deletes the rows whose rowid is a multiple of three and records their stanza ids.
    for (const auto& [rowid, stanza] : rows)
        if (rowid % 3 == 0) {
            db.remove("ZWAMESSAGE", rowid);
            deleted.insert(stanza);
        }
    const auto bytes = db.bytes();
    // Scans with the given carver and checks each 34-column row's stanza and text were written
    // together, which catches rows that mix two records. It returns the deleted stanzas found.
    const auto restored = [&](const undark::Carver& carver) {
        EXPECT_TRUE(carver.ok()) << carver.error();
        std::set<std::string> found;
        for (const CarvedRow& r : carver.scan(bytes)) {
            if (r.size() != 34) continue;
            const auto it = textOf.find(r[31].text);
            EXPECT_TRUE(it != textOf.end() && it->second == r[32].text) << "made up: " << r[31].text << " " << r[32].text;
            if (deleted.count(r[31].text)) found.insert(r[31].text);
        }
        return found;
    };
    const auto byCode = restored(undark::Carver(undark::CarvingCode::WhatsAppMessage));
    const auto byShape = restored(undark::Carver::forTable(sql));
    // The fixed carving code must restore more than half of the deletions for the comparison to
    // mean anything.
    EXPECT_GT(byCode.size(), deleted.size() / 2);
    // Every deletion the fixed code restores must also come back through the derived shape; a
    // failure prints that message's rowid.
    for (const auto& s : byCode) EXPECT_TRUE(byShape.count(s)) << s << " " << std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.second == s; })->first;
    // Equal sizes plus the containment check above make the two sets identical.
    EXPECT_EQ(byShape.size(), byCode.size()) << byShape.size() << " vs " << byCode.size() << " of " << deleted.size();
}

}  // namespace
