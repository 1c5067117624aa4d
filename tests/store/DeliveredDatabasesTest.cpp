// Checks the databases delivered beside the program (dbscan.mdb, accsys.mdb, CmdKeys.mdb) as the
// build produces them, and the tool that builds them. The store and every window rely on these
// tables, field orders, keys and rows, so a slip in data/*.sql must fail here, not at a customer.
#include <sqlite3.h>

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Value = std::optional<std::string>; // nullopt: SQL NULL
using Row = std::vector<Value>;

// The build supplies ORVANE_BIN_DIR as a string literal; both the databases and the orvane-mkdb
// tool are looked up in that directory.
const std::string kBinDir = ORVANE_BIN_DIR;

// One open database; read-only unless copied into memory for a write test.
class Db {
public:
    // A failed open is recorded as a test failure and leaves m_db null; run() then reports "not
    // open" instead of using the handle. With inMemoryCopy the content is copied to a private
    // database, so inserts and deletes never reach the delivered file.
    explicit Db(const std::string& file, bool inMemoryCopy = false) {
        const std::string path = kBinDir + "/" + file;
        sqlite3* source = nullptr;
        if (sqlite3_open_v2(path.c_str(), &source, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(source);
            // SQLite usually hands out a handle even when opening fails; it carries the error
            // message and still has to be closed, after that message has been read.
            sqlite3_close(source);
            return;
        }
        if (!inMemoryCopy) {
            m_db = source;
            return;
        }
        sqlite3_open(":memory:", &m_db);
        sqlite3_backup* backup = sqlite3_backup_init(m_db, "main", source, "main");
        EXPECT_NE(backup, nullptr);
        if (backup != nullptr) {
            // A page count of -1 copies the whole database in one step, and SQLITE_DONE confirms
            // that nothing is left to copy. The backup must be finished before the source is
            // closed.
            EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
            sqlite3_backup_finish(backup);
        }
        sqlite3_close(source);
    }
    // Closing a null handle does nothing, so this also holds after a failed open.
    ~Db() { sqlite3_close(m_db); }
    // The object owns its connection; a copy would close the same handle a second time.
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    sqlite3* handle() const { return m_db; }

    // Runs one statement with text parameters; returns its rows, or nullopt with the error.
    std::optional<std::vector<Row>> run(const std::string& sql,
                                        const std::vector<std::string>& params = {},
                                        std::string* error = nullptr) const {
        // Only the first statement in sql is compiled, and any text after it is ignored, so each
        // call must pass a single statement.
        sqlite3_stmt* stmt = nullptr;
        if (m_db == nullptr || sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != 0) {
            if (error != nullptr) {
                *error = m_db != nullptr ? sqlite3_errmsg(m_db) : "not open";
            }
            return std::nullopt;
        }
        // SQLite numbers parameters from 1, hence i + 1. SQLITE_TRANSIENT makes it take its own
        // copy of the text.
        for (size_t i = 0; i < params.size(); ++i) {
            sqlite3_bind_text(stmt, static_cast<int>(i + 1), params[i].c_str(), -1,
                              SQLITE_TRANSIENT);
        }
        std::vector<Row> rows;
        int rc = SQLITE_ROW;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            Row row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                // SQLite converts numbers to text here, which is why the tests compare against
                // strings such as "0" and "-1". A null pointer stands for SQL NULL and becomes
                // nullopt, which keeps it apart from an empty string. The text is copied at once
                // because the next step invalidates the pointer.
                const auto* text = sqlite3_column_text(stmt, c);
                row.push_back(text != nullptr ? Value(reinterpret_cast<const char*>(text))
                                              : std::nullopt);
            }
            rows.push_back(row);
        }
        // The loop ends on completion or on an error, such as a violated unique index. In the
        // error case the rows gathered so far are dropped and the caller gets nullopt.
        const bool ok = rc == SQLITE_DONE;
        if (!ok && error != nullptr) {
            *error = sqlite3_errmsg(m_db);
        }
        sqlite3_finalize(stmt);
        return ok ? std::optional(rows) : std::nullopt;
    }

    // Rows of a query that must succeed.
    std::vector<Row> rows(const std::string& sql, const std::vector<std::string>& params = {}) {
        // A failing query is recorded without stopping the test and yields an empty list, so
        // callers that index into the result check its size first.
        std::string error;
        auto result = run(sql, params, &error);
        EXPECT_TRUE(result.has_value()) << sql << ": " << error;
        return result.value_or(std::vector<Row>{});
    }

    std::string text(const std::string& sql, const std::vector<std::string>& params = {}) {
        const auto result = rows(sql, params);
        return !result.empty() && result[0][0] ? *result[0][0] : std::string("<none>");
    }

private:
    sqlite3* m_db = nullptr;
};

struct Column {
    std::string name;
    std::string type;
};

// The columns stand in table order, because the schema test compares them position by position.
struct TableCase {
    std::string file;
    std::string table;
    std::vector<Column> columns;
};

// Several tests walk this list: for the schema, for tables that must have no index, and for the
// YESNO fields. A table added to a delivered database has to be added here too, or the comparison
// of table names fails.
const std::vector<TableCase> kTables = {
    {"dbscan.mdb",
     "tblScanReturn",
     {{"ScanValue", "TEXT(255)"},
      {"ReturnValue", "TEXT(255)"},
      {"Descrip", "TEXT(255)"},
      {"Reserved", "TEXT(50)"},
      {"Unit", "DOUBLE"}}},
    {"dbscan.mdb", "tblManual", {{"ScanValue", "TEXT(255)"}, {"ReturnValue", "TEXT(255)"}}},
    {"dbscan.mdb",
     "tblAppendStr",
     {{"Name", "TEXT(255)"}, {"String", "TEXT(255)"}, {"Use", "INTEGER"}}},
    {"dbscan.mdb",
     "tblImportErrors",
     {{"ErrorDescription", "TEXT(255)"},
      {"ScanCode", "TEXT(255)"},
      {"ReturnCode", "TEXT(255)"},
      {"Unit", "DOUBLE"}}},
    {"dbscan.mdb",
     "tblPreview",
     {{"PrevScan", "TEXT(255)"}, {"PrevReturn", "TEXT(255)"}, {"Unit", "DOUBLE"}}},
    {"dbscan.mdb",
     "tblSettings",
     {{"Accounting", "TEXT(255)"},
      {"ComPort", "TEXT(50)"},
      {"PortSetting", "TEXT(50)"},
      {"RetAsScan", "YESNO"},
      {"CRLF", "YESNO"},
      {"ACK", "YESNO"},
      {"autostart", "YESNO"},
      {"Append", "TEXT(255)"},
      {"SharedDataBase", "TEXT(255)"},
      {"IsDBShared", "YESNO"},
      {"Source", "TEXT(255)"},
      {"CustomScan", "TEXT(255)"},
      {"CustomReturn", "TEXT(255)"}}},
    {"accsys.mdb",
     "tblAccounting",
     {{"Accounting", "TEXT(100)"},
      {"UseQBSDK", "YESNO"},
      {"UseIFF", "YESNO"},
      {"UseTDF", "YESNO"},
      {"UseCSV", "YESNO"},
      {"UseQBSDK7", "YESNO"},
      {"Country", "TEXT(10)"}}},
    {"accsys.mdb",
     "tblImport",
     {{"Accounting", "TEXT(100)"},
      {"Control", "TEXT(50)"},
      {"Field", "TEXT(100)"},
      {"Position", "INTEGER"},
      {"default", "YESNO"}}},
    {"accsys.mdb",
     "tblExclude",
     {{"Accounting", "TEXT(100)"},
      {"Type", "TEXT(50)"},
      {"Code", "TEXT(50)"},
      {"Exclude", "YESNO"}}},
    {"accsys.mdb",
     "tblExcludeLocation",
     {{"accounting", "TEXT(100)"}, {"type", "TEXT(50)"}, {"location", "INTEGER"}}},
    {"CmdKeys.mdb",
     "Keys",
     {{"Index", "LONG"},
      {"Name", "TEXT(50)"},
      {"ToolTip", "TEXT(255)"},
      {"Value", "TEXT(50)"},
      {"Ascii", "INTEGER"}}},
};

// The item list header QuickBooks writes to an IIF export; field 1 is the record keyword.
const QStringList kInvItemHeader =
    QStringLiteral(
        "!INVITEM\tNAME\tREFNUM\tTIMESTAMP\tINVITEMTYPE\tDESC\tPURCHASEDESC\tACCNT\t"
        "ASSETACCNT\tCOGSACCNT\tQNTY\tQNTY\tPRICE\tCOST\tTAXABLE\tSALESTAXCODE\tPAYMETH\t"
        "TAXVEND\tPREFVEND\tREORDERPOINT\tEXTRA\tCUSTFLD1\tCUSTFLD2\tCUSTFLD3\tCUSTFLD4\t"
        "CUSTFLD5\tDEP_TYPE\tISPASSEDTHRU\tHIDDEN\tDELCOUNT\tUSEID\tISNEW\tPO_NUM\t"
        "SERIALNUM\tWARRANTY\tLOCATION\tVENDOR")
        .split(QLatin1Char('\t'));

// Positions count from 1 while the list counts from 0, so 2 gives "NAME" and 5 gives
// "INVITEMTYPE". Looking up a name by position also copes with QNTY, which occurs twice, at 11 and
// 12. Anything outside the header, 0 included, gives a text that matches no field name.
std::string headerField(int position) {
    return position >= 1 && position <= kInvItemHeader.size()
               ? kInvItemHeader[position - 1].toStdString()
               : std::string("<outside the header>");
}

// Searching backwards from position 0 can only match at the start, so "TEXT(255)" qualifies
// whatever its length and "DOUBLE" does not.
bool isTextType(const std::string& type) {
    return type.rfind("TEXT", 0) == 0;
}

TEST(DeliveredDatabases, HoldExactlyTheTablesFieldsTypesAndCollations) {
    std::map<std::string, std::set<std::string>> expectedTables;
    for (const auto& c : kTables) {
        expectedTables[c.file].insert(c.table);
        Db db(c.file);
        SCOPED_TRACE(c.file + " " + c.table);
        const auto info = db.rows("SELECT name, type, pk FROM pragma_table_info(?)", {c.table});
        // This must be fatal, because the loop below uses one index for both lists.
        ASSERT_EQ(info.size(), c.columns.size());
        for (size_t i = 0; i < info.size(); ++i) {
            EXPECT_EQ(*info[i][0], c.columns[i].name) << "field " << i;
            EXPECT_EQ(*info[i][1], c.columns[i].type) << c.columns[i].name;
            // pk is 0 for a column outside any declared PRIMARY KEY. A single INTEGER PRIMARY KEY
            // column would become another name for the rowid; the keys here are separate unique
            // indexes instead.
            EXPECT_EQ(*info[i][2], "0") << c.columns[i].name << " must not alias the rowid";
            const char* collation = nullptr;
            sqlite3_table_column_metadata(db.handle(), "main", c.table.c_str(),
                                          c.columns[i].name.c_str(), nullptr, &collation, nullptr,
                                          nullptr, nullptr);
            if (isTextType(c.columns[i].type)) {
                EXPECT_STREQ(collation, "NOCASE") << c.columns[i].name;
            }
        }
    }
    // The first pass shows that each listed table is right; comparing whole sets per file also
    // catches tables nobody listed.
    for (const auto& [file, tables] : expectedTables) {
        Db db(file);
        std::set<std::string> actual;
        for (const auto& row : db.rows("SELECT name FROM sqlite_master WHERE type = 'table'")) {
            actual.insert(*row[0]);
        }
        EXPECT_EQ(actual, tables) << file;
    }
}

TEST(DeliveredDatabases, PrimaryKeysAreUniqueIndexesWithoutRegardToCase) {
    struct Key {
        std::string file, table, index, column;
    };
    const std::vector<Key> keys = {
        {"dbscan.mdb", "tblScanReturn", "tblScanReturn_PrimaryKey", "ScanValue"},
        {"dbscan.mdb", "tblManual", "tblManual_PrimaryKey", "ScanValue"},
        {"dbscan.mdb", "tblAppendStr", "tblAppendStr_PrimaryKey", "Name"},
        {"accsys.mdb", "tblAccounting", "tblAccounting_PrimaryKey", "Accounting"},
        {"CmdKeys.mdb", "Keys", "Keys_PrimaryKey", "Index"},
    };
    for (const auto& k : keys) {
        SCOPED_TRACE(k.index);
        Db db(k.file, /*inMemoryCopy=*/true);
        // Origin 'c' selects indexes made by CREATE INDEX, leaving out those SQLite creates itself
        // for UNIQUE or PRIMARY KEY clauses. There must be exactly one per keyed table, unique and
        // over a single column.
        const auto indexes = db.rows(
            "SELECT name, \"unique\" FROM pragma_index_list(?) WHERE origin = 'c'", {k.table});
        ASSERT_EQ(indexes.size(), 1u);
        EXPECT_EQ(*indexes[0][0], k.index);
        EXPECT_EQ(*indexes[0][1], "1");
        const auto columns = db.rows("SELECT name FROM pragma_index_info(?)", {k.index});
        ASSERT_EQ(columns.size(), 1u);
        EXPECT_EQ(*columns[0][0], k.column);

        if (k.table == "tblAccounting" || k.table == "Keys") {
            continue; // numeric or read-only keys: the case rule is shown on the data tables
        }
        const std::string insert = "INSERT INTO " + k.table + " (" + k.column + ") VALUES (?)";
        std::string error;
        // Only the key column is given, so the insert also shows that the other fields may be left
        // out.
        ASSERT_TRUE(db.run(insert, {"Abc-1"}, &error)) << error;
        // Under NOCASE "Abc-1" and "aBC-1" are equal, so the unique index must refuse the second
        // row.
        EXPECT_FALSE(db.run(insert, {"aBC-1"}, &error)) << "a key differing only in case";
        // A third spelling finds the row, and the result is the key as first stored: case is
        // ignored when comparing but kept in the data.
        EXPECT_EQ(db.text("SELECT " + k.column + " FROM " + k.table + " WHERE " + k.column + " = ?",
                          {"ABC-1"}),
                  "Abc-1");
    }
    // The desktop engine's tables carry no other indexes that could reorder query results.
    for (const auto& c : kTables) {
        // The tables without an entry in keys are checked here without an origin filter, so an
        // index SQLite made for a constraint would fail as well.
        if (std::none_of(keys.begin(), keys.end(),
                         [&](const Key& k) { return k.table == c.table; })) {
            Db db(c.file);
            EXPECT_TRUE(db.rows("SELECT name FROM pragma_index_list(?)", {c.table}).empty())
                << c.table;
        }
    }
}

TEST(DeliveredDatabases, UseRollbackJournalAndPassIntegrityCheck) {
    for (const std::string file : {"dbscan.mdb", "accsys.mdb", "CmdKeys.mdb"}) {
        SCOPED_TRACE(file);
        QFile raw(QString::fromStdString(kBinDir + "/" + file));
        ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
        // The SQLite file header keeps the write version in byte 18 and the read version in byte
        // 19, so the first 20 bytes are enough. They are read from the raw file, without opening a
        // connection.
        const QByteArray header = raw.read(20);
        ASSERT_EQ(header.size(), 20);
        EXPECT_TRUE(header.startsWith("SQLite format 3"));
        EXPECT_EQ(header[18], 1) << "write version: 1 is the rollback journal, 2 is WAL";
        EXPECT_EQ(header[19], 1) << "read version";
        Db db(file);
        EXPECT_EQ(db.text("PRAGMA integrity_check"), "ok");
    }
}

TEST(DeliveredDatabases, YesNoFieldsHoldMinusOneOrZeroAndNewRowsDefaultToNo) {
    for (const auto& c : kTables) {
        Db db(c.file, /*inMemoryCopy=*/true);
        for (const auto& col : c.columns) {
            if (col.type != "YESNO") {
                continue;
            }
            // The quotes are needed because a field such as "default" is also an SQL keyword.
            const std::string quoted = "\"" + col.name + "\"";
            // NULL is tested separately, since NULL NOT IN (-1, 0) is itself NULL and would let
            // such a row go uncounted.
            EXPECT_EQ(db.text("SELECT count(*) FROM " + c.table + " WHERE " + quoted +
                              " IS NULL OR " + quoted + " NOT IN (-1, 0)"),
                      "0")
                << c.table << "." << col.name;
        }
    }
    Db db("dbscan.mdb", /*inMemoryCopy=*/true);
    // Use is left out on purpose, so the value read back comes from the column default.
    ASSERT_TRUE(db.run("INSERT INTO tblAppendStr (Name, String) VALUES ('n', '<RetVal>')"));
    EXPECT_EQ(db.text("SELECT Use FROM tblAppendStr WHERE Name = 'n'"), "0");
    // The delivered row has to go first; otherwise the query below would read it instead of the
    // new one.
    ASSERT_TRUE(db.run("DELETE FROM tblSettings"));
    ASSERT_TRUE(db.run("INSERT INTO tblSettings (Source) VALUES (' ')"));
    EXPECT_EQ(db.text("SELECT RetAsScan || CRLF || ACK || autostart || IsDBShared "
                      "FROM tblSettings"),
              "00000");
}

TEST(DeliveredDatabases, SettingsRowWorksOutOfTheBox) {
    Db db("dbscan.mdb");
    const auto rows = db.rows("SELECT * FROM tblSettings");
    // The settings are read without a WHERE clause in this test, so exactly one row must exist for
    // the answers to be definite.
    ASSERT_EQ(rows.size(), 1u);
    for (size_t i = 0; i < rows[0].size(); ++i) {
        EXPECT_TRUE(rows[0][i].has_value()) << "field " << i << " holds no value";
    }
    const std::map<std::string, std::string> expected = {
        {"ComPort", "1"},
        {"PortSetting", "9600,N,8,1"},
        {"RetAsScan", "0"},
        {"CRLF", "-1"},
        {"ACK", "0"},
        {"autostart", "0"},
        {"Append", "<RetVal><RET>"},
        {"SharedDataBase", ""},
        {"IsDBShared", "0"},
        {"Source", " "},
        {"CustomScan", " "},
    };
    for (const auto& [field, value] : expected) {
        EXPECT_EQ(db.text("SELECT \"" + field + "\" FROM tblSettings"), value) << field;
    }

    // The accounting system and return field must make an IIF import work as delivered.
    const std::string accounting = db.text("SELECT Accounting FROM tblSettings");
    const std::string customReturn = db.text("SELECT CustomReturn FROM tblSettings");
    Db acc("accsys.mdb");
    // The two names lead from the settings in dbscan.mdb into accsys.mdb. No foreign key can span
    // the two files, so a renamed system or field would be noticed only by a check like this one.
    EXPECT_EQ(acc.text("SELECT UseIFF FROM tblAccounting WHERE Accounting = ?", {accounting}), "-1")
        << accounting << " must exist and read IIF files";
    const auto returnPos =
        acc.rows("SELECT Position FROM tblImport WHERE Accounting = ? AND Field = ?",
                 {accounting, customReturn});
    ASSERT_FALSE(returnPos.empty()) << customReturn << " is no field of " << accounting;
    // Header positions count from 1, so 0 would point at no field.
    EXPECT_NE(*returnPos[0][0], "0");

    // The active pattern is one of the named patterns, and every named pattern holds the value.
    EXPECT_EQ(db.text("SELECT count(*) FROM tblAppendStr WHERE String = "
                      "(SELECT Append FROM tblSettings)"),
              "1");
    for (const auto& row : db.rows("SELECT Name, String FROM tblAppendStr")) {
        EXPECT_NE(row[1]->find("<RetVal>"), std::string::npos) << *row[0];
        EXPECT_LE(row[1]->size(), 249u) << *row[0];
    }
}

TEST(DeliveredDatabases, DataTablesAreEmpty) {
    Db db("dbscan.mdb");
    for (const std::string table :
         {"tblScanReturn", "tblManual", "tblImportErrors", "tblPreview"}) {
        // Users start with no scan data of their own, so sample or test rows left in the build
        // scripts must fail here.
        EXPECT_EQ(db.text("SELECT count(*) FROM " + table), "0") << table;
    }
}

TEST(DeliveredDatabases, ImportPositionsMatchTheIifItemHeader) {
    Db db("accsys.mdb");
    // Every import row must belong to a known system; the count is of rows whose system is missing
    // from tblAccounting.
    EXPECT_EQ(db.text("SELECT count(*) FROM tblImport WHERE Accounting NOT IN "
                      "(SELECT Accounting FROM tblAccounting)"),
              "0");
    for (const auto& row : db.rows("SELECT Accounting, Field, Position FROM tblImport")) {
        // The stored name and position must agree: a row for INVITEMTYPE has to hold 5, and one
        // shifted to 6 would be compared with "DESC" and fail.
        EXPECT_EQ(headerField(std::stoi(*row[2])), *row[1]) << *row[0];
    }
    for (const auto& row : db.rows("SELECT accounting, type, location FROM tblExcludeLocation")) {
        EXPECT_EQ(*row[1], "Products");
        EXPECT_EQ(headerField(std::stoi(*row[2])), "INVITEMTYPE") << *row[0];
    }

    // Every system that reads IIF files offers scan choices and a return field, and the import,
    // which takes the first description row, gets the one marked default.
    for (const auto& sys : db.rows("SELECT Accounting, UseIFF FROM tblAccounting")) {
        const std::string name = *sys[0];
        SCOPED_TRACE(name);
        // The condition is pasted into the SQL as text, so it has to be a literal from this test;
        // only the system name is bound as a parameter.
        const auto count = [&](const std::string& where) {
            return std::stoi(db.text(
                "SELECT count(*) FROM tblImport WHERE Accounting = ? AND " + where, {name}));
        };
        if (*sys[1] == "-1") {
            EXPECT_GT(count("Control = 'cmbItemScan0'"), 0);
            EXPECT_EQ(count("Control = 'txtItemRet'"), 1);
        }
        // Ordering by rowid follows the order in which the script inserted the rows, which makes
        // "first" well defined here.
        const auto descriptions = db.rows("SELECT \"default\" FROM tblImport WHERE Accounting = ? "
                                          "AND Control = 'cmbItemDescrip' ORDER BY rowid",
                                          {name});
        if (!descriptions.empty()) {
            // Exactly one default, together with the check that the first row is it, means that no
            // later description row is marked. Systems without description rows are skipped.
            EXPECT_EQ(count("Control = 'cmbItemDescrip' AND \"default\" <> 0"), 1);
            EXPECT_EQ(*descriptions[0][0], "-1") << "the first description row is the default";
        }
    }
}

TEST(DeliveredDatabases, EachQuickBooksSystemListsTheSevenItemKinds) {
    Db db("accsys.mdb");
    const std::set<std::string> codes = {"INVENTORY", "PART",  "OTHC", "SERV",
                                         "DISC",      "GROUP", "ASSEM"};
    const auto systems = db.rows("SELECT Accounting FROM tblAccounting WHERE UseQBSDK <> 0");
    // Without this, a database with no matching system would pass the loop below without checking
    // anything.
    ASSERT_FALSE(systems.empty());
    for (const auto& sys : systems) {
        SCOPED_TRACE(*sys[0]);
        // A multiset keeps duplicates, so a code listed twice for one system fails just as a
        // missing or unknown one does.
        std::multiset<std::string> seen;
        for (const auto& row :
             db.rows("SELECT Code, Type FROM tblExclude WHERE Accounting = ?", {*sys[0]})) {
            seen.insert(*row[0]);
            EXPECT_EQ(*row[1], "Products");
        }
        EXPECT_EQ(seen, std::multiset<std::string>(codes.begin(), codes.end()));
        EXPECT_EQ(db.text("SELECT \"Exclude\" FROM tblExclude WHERE Accounting = ? AND "
                          "Code = 'INVENTORY'",
                          {*sys[0]}),
                  "0")
            << "inventory items must be read";
    }
    // The newer SDK path and the country editions are each offered.
    EXPECT_EQ(db.text("SELECT count(*) FROM tblAccounting WHERE UseQBSDK7 <> 0"), "1");
    // The inner query removes duplicates and sorts, so the joined text does not depend on how many
    // systems share a country or on their row order.
    EXPECT_EQ(db.text("SELECT group_concat(Country) FROM (SELECT DISTINCT Country FROM "
                      "tblAccounting WHERE UseQBSDK <> 0 ORDER BY Country)"),
              "CA,UK,US");
    EXPECT_EQ(db.text("SELECT UseIFF FROM tblAccounting WHERE Accounting = 'Peachtree'"), "-1");
}

TEST(DeliveredDatabases, CommandKeysAreContiguousAndTypeable) {
    Db db("CmdKeys.mdb");
    const auto keys = db.rows("SELECT \"Index\", Name, Value, Ascii FROM Keys ORDER BY \"Index\"");
    ASSERT_FALSE(keys.empty());
    EXPECT_LE(keys.size(), 30u);
    // Names the keystroke parser knows; "<RET>" and "<SP>" are tokens of the pattern language.
    const std::set<std::string> typeable = {"<RET>",  "<SP>",   "<TAB>",  "<ESC>",   "<BS>",
                                            "<DEL>",  "<INS>",  "<HOME>", "<END>",   "<PGUP>",
                                            "<PGDN>", "<LEFT>", "<UP>",   "<RIGHT>", "<DOWN>"};
    std::set<std::string> asciiCodes;
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto& k = keys[i];
        SCOPED_TRACE(k[1].value_or("<no name>"));
        // Rows come sorted by Index, so equality with the loop counter means the numbers start at
        // 0 and have neither gaps nor repeats.
        EXPECT_EQ(*k[0], std::to_string(i));
        // Names are compared in upper case, so the delivered "<Tab>" matches "<TAB>" in the set.
        const std::string value = QString::fromStdString(*k[2]).toUpper().toStdString();
        // Accepts "<F1>" to "<F16>". For "<F12>" the size is 5, so substr(2, 2) yields "12". The
        // size test comes first and rules out "<F>", which has no digits to convert.
        const bool functionKey = value.size() >= 4 && value.rfind("<F", 0) == 0 &&
                                 value.back() == '>' &&
                                 std::stoi(value.substr(2, value.size() - 3)) >= 1 &&
                                 std::stoi(value.substr(2, value.size() - 3)) <= 16;
        EXPECT_TRUE(typeable.count(value) == 1 || functionKey) << value;
        const int ascii = std::stoi(*k[3]);
        // Digit and letter keys (48-90) are taken as typed characters, never as named keys.
        EXPECT_TRUE(ascii > 0 && (ascii < 48 || ascii > 90)) << ascii;
        // insert() reports false for a code already in the set, so two keys sharing one Ascii
        // value fail.
        EXPECT_TRUE(asciiCodes.insert(*k[3]).second) << "Ascii " << ascii << " twice";
    }
    const auto tab = db.rows("SELECT \"Index\", Ascii, Value FROM Keys WHERE Name = 'Tab'");
    ASSERT_EQ(tab.size(), 1u);
    // The Tab row is checked in full as a sample, since the loop above would also accept a valid
    // but wrong pairing of name, code and value.
    EXPECT_EQ(*tab[0][1], "9");
    EXPECT_EQ(*tab[0][2], "<Tab>");
}

// orvane-mkdb leaves either a complete database or, on failure, whatever was there before.
TEST(DeliveredDatabases, BuildToolIsAtomicAndNamesTheFailingScript) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("out.mdb"));
    // The file object is destroyed when the lambda returns, which flushes and closes it, so the
    // tool started later reads the complete script.
    const auto writeScript = [&](const QString& name, const QByteArray& sql) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sql);
        return f.fileName();
    };
    // The output path goes first and the scripts follow in the order they are to run. A crash
    // gives -1 instead of an exit code, and errors is replaced on each call, so it holds only the
    // latest run's messages.
    const auto mkdb = [&](const QStringList& scripts, QString* errors) {
        QProcess p;
        p.start(QString::fromStdString(kBinDir + "/orvane-mkdb"), QStringList{out} + scripts);
        EXPECT_TRUE(p.waitForFinished(30000));
        *errors = QString::fromLocal8Bit(p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    };
    const QString good =
        writeScript(QStringLiteral("good.sql"),
                    "-- first\nCREATE TABLE t (a TEXT(5));\nINSERT INTO t VALUES ('kept');\n");
    QString errors;
    // This first run has to succeed: it leaves the database with table t that each failing run
    // below must not disturb.
    ASSERT_EQ(mkdb({good}, &errors), 0) << errors.toStdString();

    struct Bad {
        QByteArray sql;
        QString expected;
    };
    // The first script fails on its third line, which shows that the blank line is counted. The
    // third contains a COMMIT that would end a surrounding transaction early and keep table u, so
    // the tool has to refuse it and say so.
    const std::vector<Bad> bad = {
        {"CREATE TABLE u (b TEXT);\n\nINSERT INTO nowhere VALUES (1);\n", "line 3"},
        {"CREATE TABLE u (b TEXT);\nSELEC 1;\n", "line 2"},
        {"CREATE TABLE u (b TEXT);\nCOMMIT;\nCREATE TABLE v (c TEXT);\n", "transaction"},
    };
    for (const auto& b : bad) {
        const QString script = writeScript(QStringLiteral("bad.sql"), b.sql);
        // The good script runs before the bad one, so the failure comes after some work has
        // succeeded, and the message must name the second script and not the first.
        ASSERT_NE(mkdb({good, script}, &errors), 0) << b.sql.toStdString();
        EXPECT_TRUE(errors.contains(script)) << errors.toStdString();
        EXPECT_TRUE(errors.contains(b.expected)) << errors.toStdString();
        EXPECT_FALSE(QFile::exists(out + QStringLiteral(".tmp")));
        sqlite3* db = nullptr;
        // Opening read-only does not create a file, so a database that had been deleted shows up
        // as an error here.
        ASSERT_EQ(sqlite3_open_v2(out.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, "SELECT a FROM t", -1, &stmt, nullptr), SQLITE_OK)
            << "the earlier database was replaced";
        // Reaching a row shows that the earlier data survived as well as the table.
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        sqlite3_finalize(stmt);
        // Each bad script creates table u before it fails, so this query must not compile; if it
        // did, part of the failed run would have reached the output. After a failed prepare stmt
        // is null, and finalizing null does nothing.
        EXPECT_NE(sqlite3_prepare_v2(db, "SELECT b FROM u", -1, &stmt, nullptr), SQLITE_OK);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    // A script that cannot be read must also end in failure, with its name in the message.
    ASSERT_NE(mkdb({dir.filePath(QStringLiteral("missing.sql"))}, &errors), 0);
    EXPECT_TRUE(errors.contains(QStringLiteral("missing.sql"))) << errors.toStdString();
}

} // namespace
