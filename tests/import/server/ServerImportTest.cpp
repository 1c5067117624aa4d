// Imports into a shared database on a server: the same files imported into SQLite and into
// the server give the same counts, the same tblScanReturn and the same tblImportErrors; a
// reader on another connection sees the old tables until the import commits; a cancelled or
// failed import leaves the server's tables as they were.
#include "../ImportFixture.h"
#include "ExpectAppError.h"
#include "PgServer.h"
#include "core/ErrorNumbers.h"
#include "import/ItemListImport.h"
#include "store/ServerSchema.h"

namespace {

class ServerImportTest : public ImportFixture {
protected:
    void SetUp() override {
        ImportFixture::SetUp();
        PgServer* server = PgServer::shared();
        ASSERT_NE(server, nullptr);
        QString error;
        m_name =
            QStringLiteral("i_") +
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                .toLower();
        m_uri = server->createDatabase(m_name, &error);
        ASSERT_FALSE(m_uri.isEmpty()) << error.toStdString();
    }

    // The local tables as they stand copied onto the server.
    void copyToServer() { initSharedServer(dbPath(), m_uri); }
    ImportTarget serverTarget() const { return ImportTarget{m_uri, accsysPath(), true, 5000}; }

    static QStringList rowsOf(const QString& database, const EngineSql& sql, int columns) {
        Database db = Database::open(database);
        return rowsOf(db, sql, columns);
    }
    static QStringList rowsOf(Database& db, const EngineSql& sql, int columns) {
        Statement st = db.prepare(sql);
        QStringList out;
        while (st.step()) {
            QStringList cells;
            for (int i = 0; i < columns; ++i) {
                const QVariant v = st.column(i);
                cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
            }
            out << cells.join(u'|');
        }
        return out;
    }
    static inline const EngineSql kEntries{
        QStringLiteral(
            "SELECT ScanValue, ReturnValue, Descrip, Unit FROM tblScanReturn ORDER BY rowid"),
        QStringLiteral("SELECT \"ScanValue\", \"ReturnValue\", \"Descrip\", \"Unit\" FROM "
                       "\"tblScanReturn\" ORDER BY rowid")};
    static inline const EngineSql kErrors{
        QStringLiteral("SELECT ErrorDescription, ScanCode, ReturnCode, Unit FROM tblImportErrors "
                       "ORDER BY rowid"),
        QStringLiteral("SELECT \"ErrorDescription\", \"ScanCode\", \"ReturnCode\", \"Unit\" "
                       "FROM \"tblImportErrors\" ORDER BY rowid")};
    static QStringList entriesOf(const QString& database) { return rowsOf(database, kEntries, 4); }
    static QStringList errorsOf(const QString& database) { return rowsOf(database, kErrors, 4); }
    static QString counts(const ImportResult& r) {
        return QStringLiteral("%1/%2/%3/%4")
            .arg(r.added)
            .arg(r.updated)
            .arg(r.deleted)
            .arg(r.rejected);
    }

    QString m_name;
    QString m_uri;
};

struct Case {
    const char* name;
    bool iif;
    QByteArray file;
    const char* expectedCounts; // added/updated/deleted/rejected
};

QByteArray longText(char c, int n) {
    return QByteArray(n, c);
}

TEST_F(ServerImportTest, ImportsGiveTheSameTablesAndCountsAsOnSqlite) {
    const QList<Case> cases = {
        {"custom", false,
         // Duplicates inside the file in other letter case, a delete of a stored entry and
         // of a missing one, a delete between two puts of one key, an entry deleted and
         // added again, error rows in their order, values cut, text that needs escaping.
         "r1,abc,first\r\nr2,ABC,second\r\nnew1,n1,x\r\nnew1b,N1,y\r\nGONE,GONE\r\nx,x\r\n"
         "a2,z1,d\r\nz1,z1\r\na3,Z1,e\r\n,noret\r\nnoscan,\r\nKEEP,KEEP\r\nk2,keep,z\r\n\r\n"
         "bs,bs1,back\\slash\ttab \xc3\xa9\xe2\x82\xac\r\n" +
             longText('R', 170) + "," + longText('s', 120) + "," + longText('d', 300) + "\r\n" +
             "r9,mIxEd,m\r\n",
         "6/4/3/2"},
        {"iif", true,
         iifFile({item("R1", "abc", "d1"), item("R2", "Abc", "d2"), item("N", "new"),
                  item("", "blank"), item("NOSCAN", ""), item("L", longText('x', 101)),
                  item("R3", "NEW", "d3"), item("K", "keep", "k"), item("T", "t\\1", "a\\b")}),
         "2/4/0/3"},
        // Puts alone, each of another scan value, with stored entries met in another
        // letter case: the file's case wins in an IIF file, the stored one in a custom file;
        // new entries keep the file's order.
        {"distinct iif", true,
         iifFile({item("R1", "abc", "d1"), item("N2", "new2"), item("", "blank"),
                  item("N1", "new1", "d\\1"), item("K", "KEEP", "k")}),
         "2/2/0/1"},
        {"distinct custom", false,
         "r1,abc,first\r\nn2,new2,x\r\nnoscan,\r\nn1,new1,y\r\nk,kEEP,z\r\n", "2/2/0/1"},
        {"nul", false,
         // Text on the server cannot hold NUL: such lines are error lines on both engines.
         QByteArrayLiteral("ok1,n\0ul,d\r\nr\0et,k1,d\r\nr2,k2,d\0esc\r\nr3,k3,d\r\n"
                           "x,ABC\r\ng\0,g\0\r\n"),
         "1/1/0/3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both engines start from the same tables.
        exec(QStringLiteral("DELETE FROM tblScanReturn"));
        exec(QStringLiteral("DELETE FROM tblImportErrors"));
        exec(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) "
                            "VALUES ('ABC', 'old', 'o', 2), ('Keep', 'k', 'kd', 1), "
                            "('gone', 'g', 'gd', 1), ('MIXED', 'm0', 'md', 1)"));
        exec(QStringLiteral("INSERT INTO tblImportErrors (ErrorDescription, ScanCode) VALUES "
                            "('old error', 'x')"));
        {
            Database server = Database::open(m_uri);
            for (const char* t : {"tblScanReturn", "tblImportErrors"}) {
                if (!server.tableNames().contains(QString::fromLatin1(t))) {
                    continue;
                }
                server.execute(
                    EngineSql{{}, QStringLiteral("DELETE FROM ") + pgName(QString::fromLatin1(t))});
            }
        }
        copyToServer();
        ASSERT_EQ(entriesOf(m_uri), entriesOf(dbPath()));

        const QString path =
            writeFile(c.iif ? QStringLiteral("items.iif") : QStringLiteral("items.csv"), c.file);
        ImportResult onServer, onSqlite;
        if (c.iif) {
            onServer = ImportIifFile(iifSource(path), serverTarget());
            onSqlite = ImportIifFile(iifSource(path), target());
        } else {
            onServer = ImportCustomFile(path, u',', serverTarget());
            onSqlite = ImportCustomFile(path, u',', target());
        }
        EXPECT_EQ(counts(onSqlite), QString::fromLatin1(c.expectedCounts));
        EXPECT_EQ(counts(onServer), counts(onSqlite));
        EXPECT_EQ(entriesOf(m_uri), entriesOf(dbPath()));
        EXPECT_EQ(errorsOf(m_uri), errorsOf(dbPath()));
    }
}

// An item list from the accounting program goes through the same writer as the files: on the
// server its error rows keep their shapes (no scan code at all, unit 0 or 1), later items
// overwrite earlier ones of the same scan value in another letter case, and a stored entry
// keeps its letter case.
TEST_F(ServerImportTest, AnItemListGivesTheSameTablesAndCountsAsOnSqlite) {
    exec(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) "
                        "VALUES ('ABC', 'old', 'o', 2), ('Keep', 'k', 'kd', 1)"));
    copyToServer();
    const QList<ItemListRecord> list = {
        {QStringLiteral("abc"), false, QStringLiteral("Bolt"), QStringLiteral("Hex bolt"), {}},
        {{}, false, QStringLiteral("Labour"), {}, QStringLiteral("Item Kind SERV Is Excluded")},
        {{}, true, QStringLiteral("Nut"), QStringLiteral(" "), {}},
        {QStringLiteral("  "), false, QStringLiteral("Washer"), QStringLiteral(" "), {}},
        {QString(256, u's'), false, QStringLiteral("Long"), QStringLiteral(" "), {}},
        {QStringLiteral("n1"), false, QStringLiteral("New"), QStringLiteral("first"), {}},
        {QStringLiteral("N1"), false, QStringLiteral("Newer"), QStringLiteral("second"), {}},
        {QStringLiteral("it's"), false, QStringLiteral("Quote \\ back"), QStringLiteral(" "), {}},
    };
    const ItemListSource items = [&list](const ItemListSink& store) {
        for (const ItemListRecord& r : list) {
            store(r);
        }
    };
    // Counts the statements that write the translation table on the server: the list goes
    // there as one stream and a few set-based statements, not a statement per item.
    QString error;
    ASSERT_TRUE(PgServer::shared()->exec(
        m_name,
        QStringLiteral(
            "CREATE TABLE import_write_statements (statement_seen int); "
            "CREATE FUNCTION import_write_seen() RETURNS trigger LANGUAGE plpgsql AS "
            "$f$ BEGIN INSERT INTO import_write_statements VALUES (1); RETURN NULL; END $f$; "
            "DO $d$ DECLARE t text; BEGIN SELECT table_name INTO t FROM information_schema.tables "
            "WHERE lower(table_name) = 'tblscanreturn' AND table_schema = current_schema(); "
            "EXECUTE format('CREATE TRIGGER import_write_seen AFTER INSERT OR UPDATE OR DELETE "
            "ON %I FOR EACH STATEMENT EXECUTE FUNCTION import_write_seen()', t); END $d$"),
        &error))
        << error.toStdString();
    const ImportResult onServer = ImportItemList(items, list.size(), serverTarget());
    {
        Database server = Database::open(m_uri);
        Statement seen =
            server.prepareNative(QStringLiteral("SELECT count(*) FROM import_write_statements"));
        ASSERT_TRUE(seen.step());
        // At least one (the counter works), at most one delete, update and insert.
        EXPECT_GE(seen.column(0).toLongLong(), 1);
        EXPECT_LE(seen.column(0).toLongLong(), 3);
    }
    const ImportResult onSqlite = ImportItemList(items, list.size(), target());
    EXPECT_EQ(counts(onSqlite), QStringLiteral("2/2/0/3"));
    EXPECT_EQ(onSqlite.excluded, 1);
    EXPECT_EQ(counts(onServer), counts(onSqlite));
    EXPECT_EQ(onServer.excluded, onSqlite.excluded);
    EXPECT_EQ(entriesOf(m_uri), entriesOf(dbPath()));
    EXPECT_EQ(errorsOf(dbPath()),
              (QStringList{
                  "Custom Field is not Found|<null>|Nut|0", "Scan Code is blank| |Washer|1",
                  "Scan Value is longer than 255 characters|" + QString(255, u's') + "|Long|0"}));
    EXPECT_EQ(errorsOf(m_uri), errorsOf(dbPath()));
}

TEST_F(ServerImportTest, ReadersSeeTheOldTablesUntilTheImportCommits) {
    exec(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) "
                        "VALUES ('A', 'old', 'd', 1)"));
    exec(QStringLiteral("INSERT INTO tblImportErrors (ErrorDescription, ScanCode) VALUES "
                        "('old error', 'x')"));
    copyToServer();
    const QStringList before = entriesOf(m_uri);
    const QStringList errorsBefore = errorsOf(m_uri);

    QList<QByteArray> items;
    for (int i = 0; i < 3000; ++i) {
        items << item("R" + QByteArray::number(i), i == 0 ? "a" : "S" + QByteArray::number(i));
    }
    items << item("", "blank");
    const QString path = writeFile(QStringLiteral("items.iif"), iifFile(items));
    // A reader that never waits: a lock held by the import would fail it at once.
    Database reader = Database::open(m_uri, 0);
    int checks = 0;
    QString done;
    const ImportResult r =
        ImportIifFile(iifSource(path), serverTarget(), [&](const ImportProgress& p) {
            if (p.label == QStringLiteral("Done!")) {
                done = rowsOf(m_uri,
                              EngineSql{{},
                                        QStringLiteral("SELECT \"ReturnValue\" FROM "
                                                       "\"tblScanReturn\" WHERE \"ScanValue\" = "
                                                       "'A'")},
                              1)
                           .join(u',');
            } else if (p.label == QStringLiteral("Importing File...") && checks < 3) {
                EXPECT_EQ(rowsOf(reader, kEntries, 4), before);
                EXPECT_EQ(rowsOf(reader, kErrors, 4), errorsBefore)
                    << "the emptied table is not seen";
                ++checks;
            }
            return true;
        });
    EXPECT_GT(checks, 1);
    EXPECT_EQ(counts(r), QStringLiteral("2999/1/0/1"));
    EXPECT_EQ(done, QStringLiteral("R0"));
    EXPECT_EQ(entriesOf(m_uri).size(), 3000);
}

TEST_F(ServerImportTest, CancelOrFailureLeavesTheServerTablesAsTheyWere) {
    exec(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) "
                        "VALUES ('A', 'old', 'd', 1), ('B', 'b', 'd', 1)"));
    exec(QStringLiteral("INSERT INTO tblImportErrors (ErrorDescription, ScanCode) VALUES "
                        "('old error', 'x')"));
    copyToServer();
    const QStringList before = entriesOf(m_uri);
    const QStringList errorsBefore = errorsOf(m_uri);

    QByteArray csv;
    for (int i = 0; i < 2000; ++i) {
        csv += "R" + QByteArray::number(i) + ",S" + QByteArray::number(i) + "\r\nB,B\r\n,e\r\n";
    }
    const QString cancelled = writeFile(QStringLiteral("cancel.csv"), csv);
    int calls = 0;
    EXPECT_EQ(expectAppError([&] {
                  ImportCustomFile(cancelled, u',', serverTarget(),
                                   [&](const ImportProgress&) { return ++calls < 4; });
              }).number,
              ErrNo::kUserInterrupt);
    EXPECT_EQ(entriesOf(m_uri), before);
    EXPECT_EQ(errorsOf(m_uri), errorsBefore);

    // A line the engine refuses after rows were already streamed to the server.
    const QString refused =
        writeFile(QStringLiteral("refused.csv"), csv + "R,S," + QByteArray(1100 * 1024, 'x'));
    EXPECT_EQ(expectAppError([&] { ImportCustomFile(refused, u',', serverTarget()); }).number,
              ErrNo::kPathFileAccessError);
    EXPECT_EQ(entriesOf(m_uri), before);
    EXPECT_EQ(errorsOf(m_uri), errorsBefore);

    // The connection's next import works.
    const ImportResult r = ImportCustomFile(cancelled, u',', serverTarget());
    EXPECT_EQ(counts(r), QStringLiteral("2000/0/1/2000"));
}

} // namespace
