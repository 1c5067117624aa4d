// The company's items stored: the translation table updated in one transaction by the
// item reader's rules, the preview built, and nothing changed by a failure status, a
// document broken half way, or a cancellation.
#include "ExpectAppError.h"
#include "TempProgramFolder.h"
#include "mapping/quickbooks/QbDocumentTransport.h"
#include "mapping/quickbooks/QuickBooksItems.h"
#include "store/Database.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Feeds qbXML documents written by the tests through ReadQuickBooksItems into temporary databases
// and compares what is stored afterwards. SetUp leaves one old translation entry, one old error
// row and two exclusion rules, so a changed, kept or cleared row shows at once. A test writes its
// document, passes the path to read(), then looks at the result through rows() or table(), which
// open the database afresh and turn each row into one text joined by '|'. Every document() call
// writes to the same file name, so a later document replaces the earlier one.
class QuickBooksStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.hasDeliveredDatabases());
        m_db = m_folder.filePath(QStringLiteral("dbscan.mdb"));
        m_accsys = m_folder.filePath(QStringLiteral("accsys.mdb"));
        Database accsys = Database::open(m_accsys);
        accsys.execute(QStringLiteral("DELETE FROM tblExclude"));
        Statement add = accsys.prepare(QStringLiteral(
            "INSERT INTO tblExclude (Accounting, Type, Code, Exclude) VALUES ('Shop', "
            "'Products', ?, ?)"));
        // Exclude 0 lets inventory items through and -1 keeps services out. The statement is
        // prepared once, so it has to be reset before the next pair is bound and stepped.
        for (const auto& [code, exclude] : {std::pair{"INVENTORY", 0}, std::pair{"SERV", -1}}) {
            add.bind(1, QString::fromLatin1(code));
            add.bind(2, exclude);
            add.step();
            add.reset();
        }
        Database db = Database::open(m_db);
        db.execute(QStringLiteral("DELETE FROM tblScanReturn"));
        // The scan value is lower case and the unit 5, so a test can tell a kept row from one
        // matched by "RED" and rewritten with unit 1.
        db.execute(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit, "
                                  "Descrip) VALUES ('red', 'Old', 5, 'old')"));
        // A leftover error that a stored update is expected to clear and a failed read is expected
        // to keep.
        db.execute(QStringLiteral("INSERT INTO tblImportErrors (ErrorDescription) VALUES "
                                  "('from before')"));
    }

    // The items go in unescaped, so they must already be well-formed XML. The file is flushed and
    // closed when f goes out of scope, before the caller can read the path. The check is an EXPECT
    // because a fatal ASSERT cannot be used in a function that returns a value.
    QString document(const QByteArray& items) {
        const QString path = m_dir.filePath(QStringLiteral("shop.qbxml"));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<?xml version=\"1.0\"?><QBXML><QBXMLMsgsRs><ItemQueryRs statusCode=\"0\" "
                "statusMessage=\"Status OK\" statusSeverity=\"Info\">" +
                items + "</ItemQueryRs></QBXMLMsgsRs></QBXML>");
        return path;
    }

    QbReadResult read(const QString& path, bool update, const QString& choice,
                      const ProgressCallback& progress = {}) {
        QbDocumentTransport transport(path);
        const QbLinkParams link{path, QStringLiteral("US"), true, QStringLiteral("t")};
        QbReadRequest request;
        request.update = update;
        request.choice = choice;
        request.accsysPath = m_accsys;
        // Must equal the Accounting value of the tblExclude rows written in SetUp, or the
        // exclusion of services would not apply.
        request.accounting = QStringLiteral("Shop");
        // Target and local path name the same database, so rows() finds the translation table, the
        // errors and the preview in one place.
        request.target.databasePath = m_db;
        request.target.accsysPath = m_accsys;
        request.localDatabasePath = m_db;
        return ReadQuickBooksItems(transport, link, request, progress);
    }

    // The query must yield exactly four columns; callers with fewer fill up with constants such as
    // 0. NULL is written as <null>, which keeps it apart from an empty or blank text.
    QStringList rows(const QString& sql) {
        Database db = Database::open(m_db);
        Statement st = db.prepare(sql);
        QStringList out;
        while (st.step()) {
            QStringList cells;
            for (int i = 0; i < 4; ++i) {
                const QVariant v = st.column(i);
                cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
            }
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

    QStringList table() {
        return rows(QStringLiteral("SELECT ScanValue, ReturnValue, Unit, Descrip FROM "
                                   "tblScanReturn ORDER BY ScanValue"));
    }

    TempProgramFolder m_folder;
    QTemporaryDir m_dir;
    QString m_db;
    QString m_accsys;
};

// A null colour leaves the custom field out altogether, while "" writes the field with an empty
// value. The two are rejected for different reasons: the first as a field not found, the second as
// a blank scan code.
QByteArray inventory(const char* name, const char* colour, const char* desc = "") {
    QByteArray out = QByteArray("<ItemInventoryRet><Name>") + name +
                     "</Name><FullName>Parts:" + name + "</FullName><SalesDesc>" + desc +
                     "</SalesDesc>";
    if (colour != nullptr) {
        out += QByteArray("<DataExtRet><OwnerID>0</OwnerID><DataExtName>Colour</DataExtName>"
                          "<DataExtValue>") +
               colour + "</DataExtValue></DataExtRet>";
    }
    return out + "</ItemInventoryRet>";
}

TEST_F(QuickBooksStoreTest, UpdateStoresTheItemsByTheChosenField) {
    const QString path =
        document(inventory("Bolt", "RED", "Bolt desc") + inventory("Nut", nullptr) +
                 "<ItemServiceRet><Name>Fit</Name><DataExtRet><OwnerID>0</OwnerID>"
                 "<DataExtName>Colour</DataExtName><DataExtValue>blue</DataExtValue></DataExtRet>"
                 "</ItemServiceRet>" +
                 inventory("Washer", "green") + inventory("Washer2", "GREEN", "later wins"));
    const QbReadResult r = read(path, true, QStringLiteral("Colour"));
    ASSERT_EQ(r.outcome, QbReadResult::Outcome::Stored);
    // Bolt's RED matches the stored red and updates it, Nut has no Colour and is rejected, and the
    // service Fit is left out without being counted. Washer adds green, then Washer2's GREEN
    // matches it and updates it: one added, two updated, one rejected.
    EXPECT_EQ(r.counts.added, 1);
    EXPECT_EQ(r.counts.updated, 2);
    EXPECT_EQ(r.counts.rejected, 1);
    // The existing entry keeps its stored scan value; services are excluded; the later of
    // two items with the same value wins; an item without a description stores a blank.
    EXPECT_EQ(table(),
              (QStringList{"green|Parts:Washer2|1|later wins", "red|Parts:Bolt|1|Bolt desc"}));
    // Only the new error is left; the row from SetUp is gone. A missing field gives a null scan
    // code and unit 0.
    EXPECT_EQ(rows(QStringLiteral("SELECT ErrorDescription, ScanCode, ReturnCode, Unit FROM "
                                  "tblImportErrors")),
              QStringList{"Custom Field is not Found|<null>|Parts:Nut|0"});
}

TEST_F(QuickBooksStoreTest, BlankScanValuesBecomeErrorRowsAsInTheFileImports) {
    // An empty value and one of blanks and a tab both count as blank, so only Pin is stored.
    const QString path =
        document(inventory("Bolt", "") + inventory("Nut", " \t ") + inventory("Pin", "PIN"));
    const QbReadResult r = read(path, true, QStringLiteral("Colour"));
    ASSERT_EQ(r.outcome, QbReadResult::Outcome::Stored);
    EXPECT_EQ(r.counts.added, 1);
    EXPECT_EQ(r.counts.rejected, 2);
    // The update merges into the table: no item carries the value red, so that entry stays as it
    // was.
    EXPECT_EQ(table(), (QStringList{"PIN|Parts:Pin|1| ", "red|Old|5|old"}));
    // Unlike a missing field, a blank value is recorded as a single space with unit 1. Ordering by
    // rowid keeps the errors in the order they were inserted.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT ErrorDescription, ScanCode, ReturnCode, Unit FROM "
                            "tblImportErrors ORDER BY rowid")),
        (QStringList{"Scan Code is blank| |Parts:Bolt|1", "Scan Code is blank| |Parts:Nut|1"}));
}

// As the SDK's test tool saves a company: the system code page under a declaration that
// names no encoding, Windows line ends.
TEST_F(QuickBooksStoreTest, ACompanySavedInWindows1252StoresItsAccentedNames) {
    const QString path = m_dir.filePath(QStringLiteral("saved.qbxml"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The bytes E8, FB and E9 are accented letters in Windows-1252 but do not form valid UTF-8,
    // which XML assumes when no encoding is declared. The name is split after \xE9 because the
    // following e is itself a hex digit and would be read as part of the escape.
    f.write("<?xml version=\"1.0\" ?>\r\n<?qbxml version=\"7.0\"?>\r\n<QBXML>\r\n"
            "<QBXMLMsgsRs>\r\n<ItemQueryRs requestID=\"1\" statusCode=\"0\" "
            "statusSeverity=\"Info\" statusMessage=\"Status OK\">\r\n" +
            inventory("Cr\xE8me br\xFBl\xE9"
                      "e",
                      "CB-1", "Dessert \x96 \x80 4") +
            "\r\n</ItemQueryRs>\r\n</QBXMLMsgsRs>\r\n</QBXML>\r\n");
    // Flushes the text to disk before read() opens the same file by its path.
    f.close();
    const QbReadResult r = read(path, true, QStringLiteral("Colour"));
    ASSERT_EQ(r.outcome, QbReadResult::Outcome::Stored);
    EXPECT_EQ(r.counts.added, 1);
    // Bytes 96 and 80 are the dash and the euro sign only in Windows-1252; in Latin-1 they are
    // control characters, so this tells the two code pages apart.
    EXPECT_EQ(table(), (QStringList{QStringLiteral("CB-1|Parts:Cr\u00E8me br\u00FBl\u00E9e|1|"
                                                   "Dessert \u2013 \u20AC 4"),
                                    "red|Old|5|old"}));
}

TEST_F(QuickBooksStoreTest, PreviewListsTheItemsWhereTheFieldIsMissingAsTheImportRejectsThem) {
    const QString path = document(inventory("Bolt", "red") + inventory("Nut", nullptr));
    // Both items are missed, even Bolt, which has a value under "Colour". The read still ends as
    // Stored, and both rows count as preview rows.
    const QbReadResult r = read(path, false, QStringLiteral("colour")); // custom: exact case
    ASSERT_EQ(r.outcome, QbReadResult::Outcome::Stored);
    EXPECT_EQ(r.previewRows, 2);
    // The preview puts the error text in the scan column and the item's position in the return
    // column. The constant 0 only fills the fourth column that rows() reads.
    EXPECT_EQ(rows(QStringLiteral("SELECT PrevScan, PrevReturn, Unit, 0 FROM tblPreview")),
              (QStringList{"Custom Field is not Found|item 1|<null>|0",
                           "Custom Field is not Found|item 2|<null>|0"}));
    EXPECT_EQ(table(), QStringList{"red|Old|5|old"});
}

TEST_F(QuickBooksStoreTest, NothingChangesWhenTheReadFails) {
    // Both tables are recorded before the first failure, and each failing read below is compared
    // with this same state.
    const QStringList before = table();
    const QStringList errorsBefore =
        rows(QStringLiteral("SELECT ErrorDescription, 0, 0, 0 FROM tblImportErrors"));
    const auto unchanged = [&] {
        EXPECT_EQ(table(), before);
        EXPECT_EQ(rows(QStringLiteral("SELECT ErrorDescription, 0, 0, 0 FROM tblImportErrors")),
                  errorsBefore);
    };

    // QuickBooks found nothing, or answered with a failure.
    QFile::remove(document(""));
    QFile nothing(m_dir.filePath(QStringLiteral("shop.qbxml")));
    ASSERT_TRUE(nothing.open(QIODevice::WriteOnly));
    nothing.write("<QBXML><QBXMLMsgsRs><ItemQueryRs statusCode=\"1\"/></QBXMLMsgsRs></QBXML>");
    nothing.close();
    // An answer without items is an ordinary outcome with a message, whereas the broken and
    // cancelled reads further down throw.
    QbReadResult r = read(nothing.fileName(), true, QStringLiteral("Colour"));
    EXPECT_EQ(r.outcome, QbReadResult::Outcome::NothingFound);
    EXPECT_EQ(r.message, QStringLiteral("No invoice is found"));
    unchanged();

    // A document cut short after some items: the items before are not kept.
    QByteArray many;
    // Fifty different scan values, c0 to c49, none equal to red, so a full read has to add all
    // fifty. The temporary byte arrays live until the end of the statement, which keeps their
    // pointers valid during the call.
    for (int i = 0; i < 50; ++i) {
        many += inventory(QByteArray("Item").append(QByteArray::number(i)).constData(),
                          QByteArray("c").append(QByteArray::number(i)).constData());
    }
    const QString cut = document(many);
    QFile f(cut);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    const QByteArray whole = f.readAll();
    // The closing tags take 36 bytes and the last item about 220, so cutting 200 bytes ends the
    // document inside Item49, with 49 whole items before it.
    f.resize(whole.size() - 200);
    f.close();
    EXPECT_EQ(expectAppError([&] { read(cut, true, QStringLiteral("Colour")); }).number,
              ErrNo::kQuickBooks);
    unchanged();

    // Cancelled while the items are stored.
    const QString full = document(many);
    // Returning false cancels. The first nine positions of this label pass and the tenth stops the
    // read, so storing is already under way.
    const ProgressCallback cancel = [](const ImportProgress& p) {
        return p.label != QLatin1String("Processing Item List") || p.position < 10;
    };
    EXPECT_EQ(expectAppError([&] { read(full, true, QStringLiteral("Colour"), cancel); }).number,
              ErrNo::kUserInterrupt);
    unchanged();
    // And without interference the same document stores every item.
    EXPECT_EQ(read(full, true, QStringLiteral("Colour")).counts.added, 50);
}

} // namespace
