// orvane-import as scripts run it: on a temporary program folder, its summary line, its
// preview lines, its defaults from the stored settings and its exit status.
#include "TempProgramFolder.h"
#include "store/Database.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

// The full path of the built tool, so that an installed one on PATH is not run by mistake.
const QString kImportTool = QStringLiteral(ORVANE_BIN_DIR "/orvane-import");

// Result of one run; exitCode is -1 when the tool crashed, which no test here expects.
struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

// Each test works on a program folder of its own and checks a run from two sides: what the tool
// printed, and what entries() reads from the database afterwards.
class ImportToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.hasDeliveredDatabases()) << "build the delivered databases first";
    }

    // Runs the tool on the fixture's folder. The two prepend() calls give "--folder PATH" ahead of
    // the test's arguments, so a "--" or an option without its value among those cannot affect it.
    // Pass withFolder = false when the arguments name a folder themselves.
    ToolRun run(QStringList args, bool withFolder = true) const {
        if (withFolder) {
            args.prepend(m_folder.path());
            args.prepend(QStringLiteral("--folder"));
        }
        QProcess p;
        p.start(kImportTool, args);
        // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value; the same holds for writeFile().
        EXPECT_TRUE(p.waitForFinished(120000));
        return ToolRun{p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                       QString::fromUtf8(p.readAllStandardOutput()),
                       QString::fromUtf8(p.readAllStandardError())};
    }
    // Returns the full path. The file is closed on return, so the tool finds all the bytes, and
    // Truncate lets a test write the same name again.
    QString writeFile(const QString& name, const QByteArray& bytes) const {
        const QString path = m_folder.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    // Opens and closes its own connection, so none is left open on the database when the tool runs
    // next.
    void exec(const QString& sql) const {
        Database db = Database::open(m_folder.filePath(QStringLiteral("dbscan.mdb")));
        db.execute(sql);
    }
    // The table as "scan=return" texts in rowid order: an updated entry keeps its place and a new
    // one normally comes last, so the tests can compare whole lists.
    QStringList entries() const {
        Database db = Database::open(m_folder.filePath(QStringLiteral("dbscan.mdb")));
        Statement st = db.prepare(
            QStringLiteral("SELECT ScanValue, ReturnValue FROM tblScanReturn ORDER BY rowid"));
        QStringList out;
        while (st.step()) {
            out << st.column(0).toString() + u'=' + st.column(1).toString();
        }
        return out;
    }
    // An IIF item line of the QuickBooks layout: NAME 2, REFNUM 3, CUSTFLD1 22.
    static QByteArray item(const QByteArray& name, const QByteArray& refnum,
                           const QByteArray& custom) {
        // The column numbers above count from 1 and the indexes from 0: CUSTFLD1, column 22, is
        // cells[21]. Cells not set here stay empty but still get their tabs, which keeps the later
        // ones in position.
        QList<QByteArray> cells(30);
        cells[0] = "INVITEM";
        cells[1] = name;
        cells[2] = refnum;
        cells[4] = "INVENTORY";
        cells[21] = custom;
        return cells.join('\t') + "\r\n";
    }

    TempProgramFolder m_folder;
};

// One line for each outcome, with the return value first and the scan value second. "ABC-1,B-770"
// is new; "new,upd" finds UPD without regard to case and changes its return value; "GONE,GONE",
// the same value twice, deletes the entry; "no scan," has an empty scan value and is rejected.
TEST_F(ImportToolTest, CsvImportEndsWithTheSummaryLine) {
    exec(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) VALUES "
                        "('GONE', 'x', 1), ('UPD', 'x', 1)"));
    const QString csv = writeFile(QStringLiteral("items.csv"),
                                  "ABC-1,B-770,Blue widget\r\nnew,upd\nGONE,GONE\r\nno scan,\r\n");
    const ToolRun r = run({csv});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("added 1, updated 1, deleted 1, rejected 1, excluded 0\n"));
    EXPECT_TRUE(r.err.isEmpty()) << "progress goes to a terminal only: " << r.err.toStdString();
    // UPD keeps its stored spelling and its row, so it comes before the added entry.
    EXPECT_EQ(entries(), (QStringList{"UPD=new", "B-770=ABC-1"}));
}

// Runs the same IIF file under different settings, emptying the table in between. The three values
// of each item differ, so the entries show which fields were taken.
TEST_F(ImportToolTest, IifFieldsComeFromOptionsOrTheStoredChoices) {
    const QString iif = writeFile(QStringLiteral("items.iif"), "!HDR\r\nHDR\r\n!CUSTITEMDICT\r\n" +
                                                                   item("Widget", "7", "111") +
                                                                   item("Bolt", "8", "222"));
    // The delivered settings remember no scan field and the return field NAME: the first
    // scan choice of QuickBooks (CUSTFLD1) is taken.
    ToolRun r = run({iif});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("added 2, updated 0, deleted 0, rejected 0, excluded 0\n"));
    // Custom field as scan value, NAME as return value.
    EXPECT_EQ(entries(), (QStringList{"111=Widget", "222=Bolt"}));

    // After a custom import the stored return field is "Column 1": the system's own return
    // field is taken instead of rejecting every line.
    exec(QStringLiteral("UPDATE tblSettings SET CustomScan = 'REFNUM', CustomReturn = 'Column 1'"));
    // With the table emptied, the next list can only come from the next run.
    exec(QStringLiteral("DELETE FROM tblScanReturn"));
    r = run({iif});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The stored REFNUM is used for scanning, while "Column 1", which is no IIF field, gives way
    // to NAME.
    EXPECT_EQ(entries(), (QStringList{"7=Widget", "8=Bolt"}));

    // The settings still hold REFNUM and "Column 1", so this run shows that the options win over
    // them.
    exec(QStringLiteral("DELETE FROM tblScanReturn"));
    r = run({QStringLiteral("--scan-field"), QStringLiteral("NAME"),
             QStringLiteral("--return-field"), QStringLiteral("REFNUM"), iif});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(entries(), (QStringList{"Widget=7", "Bolt=8"}));

    // An accounting system named on the command line (with an apostrophe) that has no
    // definitions offers no IIF source.
    r = run({QStringLiteral("--accounting"), QStringLiteral("Bob's"), iif});
    // Exit 1 and not 2: the command line is well formed, but the file is no valid source for that
    // system. An apostrophe would end a quoted SQL text early, so the name also tests how it gets
    // into the query.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("not a valid file"))) << r.err.toStdString();
}

// A .txt file is split at tabs. The second line has a single cell and so no scan value; S1 occurs
// twice, and the preview lists both lines although they concern the same entry.
TEST_F(ImportToolTest, PreviewPrintsRowsAndLeavesTheTableAlone) {
    const QString csv = writeFile(QStringLiteral("items.txt"), "R1\tS1\r\nonly\r\nR2\tS1\r\n");
    const ToolRun r = run({QStringLiteral("--preview"), csv});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Every line that writes an entry, then every line the import would reject.
    EXPECT_EQ(r.out, QStringLiteral("S1\tR1\nS1\tR2\n#\tNo Scan Value\tline 2\n"));
    // Compared with the table and not with the output, since the printed rows alone would not show
    // whether they were also stored.
    EXPECT_TRUE(entries().isEmpty());
}

// Covers quoted cells too: the second header cell holds a comma, and a doubled quote inside quotes
// stands for one. Splitting at every comma would shift the columns.
TEST_F(ImportToolTest, DelimitedColumnsByNameOrNumber) {
    const QString csv =
        writeFile(QStringLiteral("sheet.csv"),
                  "Barcode,\"Item, full name\",Notes\r\n111,\"Bolt, M8\",\"Hex \"\"A\"\"\"\r\n");
    ToolRun r =
        run({QStringLiteral("--header"), QStringLiteral("--scan-field"), QStringLiteral("Barcode"),
             QStringLiteral("--return-field"), QStringLiteral("item, full name"),
             QStringLiteral("--description-field"), QStringLiteral("3"), csv});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("added 1, updated 0, deleted 0, rejected 0, excluded 0\n"));
    // "item, full name" found the header cell despite the different case. The header line itself
    // is not an entry: one was added, not two.
    EXPECT_EQ(entries(), QStringList{"111=Bolt, M8"});

    // A column the file does not have is refused with the columns it has; nothing changes.
    const struct {
        // The second row asks for column 4 of a file with three. The third names a real header
        // cell but leaves out --header, so the columns are known by number only.
        QStringList args;
        const char* says;
    } refused[] = {
        {{QStringLiteral("--header"), QStringLiteral("--scan-field"), QStringLiteral("Price")},
         "known: Barcode, Item, full name, Notes"},
        {{QStringLiteral("--scan-field"), QStringLiteral("4")},
         "known: Column 1, Column 2, Column 3"},
        {{QStringLiteral("--return-field"), QStringLiteral("Barcode")},
         "known: Column 1, Column 2, Column 3"},
    };
    // Emptied first, so that a refused run which still wrote something would show up.
    exec(QStringLiteral("DELETE FROM tblScanReturn"));
    for (const auto& c : refused) {
        r = run(QStringList(c.args) << csv);
        // A wrong field name counts as a wrong argument, hence 2; a file that cannot be imported
        // gives 1.
        EXPECT_EQ(r.exitCode, 2) << c.says << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
        EXPECT_TRUE(entries().isEmpty());
    }
}

// The known names differ by role: the scan list offers the custom fields, NAME and REFNUM, the
// return list NAME and DESC. --header is refused for an IIF file even with a valid field name.
TEST_F(ImportToolTest, UnknownIifFieldsAreRefusedWithTheKnownOnes) {
    const QString iif =
        writeFile(QStringLiteral("items.iif"), "!HDR\r\nHDR\r\n" + item("Widget", "7", "111"));
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{QStringLiteral("--scan-field"), QStringLiteral("CUSTFLD9")},
         "known: CUSTFLD1, CUSTFLD2, CUSTFLD3, CUSTFLD4, CUSTFLD5, NAME, REFNUM"},
        {{QStringLiteral("--return-field"), QStringLiteral("FULLNAME")}, "known: NAME, DESC"},
        {{QStringLiteral("--header"), QStringLiteral("--scan-field"), QStringLiteral("NAME")},
         ".txt and .csv files only"},
    };
    for (const auto& c : cases) {
        const ToolRun r = run(QStringList(c.args) << iif);
        EXPECT_EQ(r.exitCode, 2) << c.says << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QLatin1String(c.says))) << r.err.toStdString();
        // No row was put in beforehand, so an empty table means that none of the refused runs
        // imported the item.
        EXPECT_TRUE(entries().isEmpty());
    }
}

// Puts one entry in the table first and expects to find it unchanged after every run, whether it
// is refused, fails or just prints help.
TEST_F(ImportToolTest, ExitStatusAndOneLineMessages) {
    exec(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) VALUES "
                        "('KEEP', 'kept', 1)"));
    const QString csv = writeFile(QStringLiteral("items.csv"), "a,b\r\n");
    const QString xls = writeFile(QStringLiteral("items.xls"), "a,b\r\n");
    // The folder gets an accepted extension, so the tool cannot turn it down for its kind and has
    // to notice that it is no file.
    QDir(m_folder.path()).mkdir(QStringLiteral("folder.csv"));
    // A good first line followed by one of 2 << 20 = 2,097,152 bytes: the good line must not be
    // imported either.
    const QString huge =
        writeFile(QStringLiteral("huge.csv"), "a,b\r\n" + QByteArray(2 << 20, 'x'));
    // withFolder is false for the row that passes its own --folder; a second one in front of it
    // would blur what is being tested.
    struct Case {
        const char* name;
        QStringList args;
        bool withFolder;
        int exitCode;
        QString says; // on standard error (exit 1, 2) or standard output (exit 0)
    };
    const Case cases[] = {
        {"no file", {}, true, 2, "no FILE given"},
        {"two files", {csv, csv}, true, 2, "exactly one FILE"},
        {"unknown option", {QStringLiteral("--fast"), csv}, true, 2, "unknown option --fast"},
        {"option without value", {csv, QStringLiteral("--accounting")}, true, 2, "needs a value"},
        {"missing folder",
         {QStringLiteral("--folder"), m_folder.filePath(QStringLiteral("nowhere")), csv},
         false,
         2,
         "no such folder"},
        {"missing file",
         {m_folder.filePath(QStringLiteral("missing.csv"))},
         true,
         1,
         "can not be found."},
        {"a folder as file",
         {m_folder.filePath(QStringLiteral("folder.csv"))},
         true,
         1,
         "can not be found."},
        {"unknown kind", {xls}, true, 1, "is not a valid file"},
        {"line too long", {huge}, true, 1, "Nothing was imported."},
        {"help", {QStringLiteral("--help")}, true, 0, "Usage: orvane-import"},
        {"version", {QStringLiteral("--version")}, true, 0, "orvane-import "},
    };
    for (const Case& c : cases) {
        const ToolRun r = run(c.args, c.withFolder);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name << ": " << r.err.toStdString();
        // Help and version are the answer asked for and go to standard output; errors go to
        // standard error.
        const QString& text = c.exitCode == 0 ? r.out : r.err;
        EXPECT_TRUE(text.contains(c.says)) << c.name << ": " << text.toStdString();
        // Exactly one newline means a one-line message. The count is limited to exit 1 because
        // usage errors may print a hint as well.
        if (c.exitCode == 1) {
            EXPECT_EQ(r.err.count(u'\n'), 1) << c.name << ": " << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << c.name;
        }
        EXPECT_EQ(entries(), QStringList{"KEEP=kept"}) << c.name;
    }

    // A shared database that cannot be reached is a failure, not a question.
    exec(QStringLiteral("UPDATE tblSettings SET IsDBShared = -1, SharedDataBase = '") +
         m_folder.filePath(QStringLiteral("gone/shared.mdb")) + u'\'');
    // The folder "gone" was not created, so the shared database cannot be opened; the CSV file
    // itself is valid, which leaves the database as the only cause. entries() still reads the
    // local table.
    const ToolRun r = run({csv});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("Lost Connection to Shared Database")))
        << r.err.toStdString();
    EXPECT_EQ(entries(), QStringList{"KEEP=kept"});
}

// A saved QuickBooks company document: the answers to the item query and the custom field
// definition query.
QByteArray companyDocument(const QByteArray& itemStatus) {
    // Only the status code varies; severity "Error" and message "Busy" stay even for code 0, so a
    // successful run shows that the code alone decides. The bolt has a full name, a part number
    // and a Barcode value; the nut has an empty full name and no custom field.
    return "<?xml version=\"1.0\"?>\n<?qbxml version=\"7.0\"?>\n<QBXML><QBXMLMsgsRs>\n"
           "<ItemQueryRs requestID=\"1\" statusCode=\"" +
           itemStatus +
           "\" statusSeverity=\"Error\" statusMessage=\"Busy\">\n"
           "<ItemInventoryRet><Name>Bolt</Name><FullName>Hardware:Bolt</FullName>"
           "<ManufacturerPartNumber>MPN-7</ManufacturerPartNumber><DataExtRet><OwnerID>0"
           "</OwnerID><DataExtName>Barcode</DataExtName><DataExtValue>0123</DataExtValue>"
           "</DataExtRet></ItemInventoryRet>\n"
           "<ItemNonInventoryRet><Name>Nut</Name><FullName></FullName></ItemNonInventoryRet>\n"
           "</ItemQueryRs>\n"
           "<DataExtDefQueryRs requestID=\"2\" statusCode=\"0\" statusSeverity=\"Info\" "
           "statusMessage=\"Status OK\"><DataExtDefRet><OwnerID>0</OwnerID>"
           "<DataExtName>Barcode</DataExtName></DataExtDefRet></DataExtDefQueryRs>\n"
           "</QBXMLMsgsRs></QBXML>\n";
}

// The runs build on each other: the first stores the bolt, and the later ones, previews and
// failures alike, must leave that one entry as it is.
TEST_F(ImportToolTest, ReadsASavedQuickBooksCompanyDocument) {
    const QString document = writeFile(QStringLiteral("shop.qbxml"), companyDocument("0"));
    const QString qb = QStringLiteral("QuickBooks");
    // The older path offers the custom field names only: the first one is the scan field;
    // the nut has no value for it.
    ToolRun r = run({QStringLiteral("--accounting"), qb, document});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, QStringLiteral("added 1, updated 0, deleted 0, rejected 1, excluded 0\n"));
    // The leading zero of 0123 survives, so the value is handled as text.
    EXPECT_EQ(entries(), QStringList{"0123=Hardware:Bolt"});

    // The newer path offers the part number first, but the default is still the first
    // custom field; a preview changes nothing and lists the item without the field as the
    // import rejects it.
    r = run({QStringLiteral("--accounting"), QStringLiteral("QuickBooks 2008 or later"),
             QStringLiteral("--preview"), document});
    // The rejected nut is named by its position in the answer, item 2, as XML has no useful line
    // to give.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out,
              QStringLiteral("0123\tHardware:Bolt\n#\tCustom Field is not Found\titem 2\n"));

    // A company without custom fields is refused on both paths: its scan field must be named.
    QByteArray bare = companyDocument("0");
    // Cuts out the definition but keeps the answer element around it: the company has replied and
    // defines no custom field. The bolt still carries its Barcode value, so the default scan field
    // has to come from the definitions and not from the items.
    const qsizetype from = bare.indexOf("<DataExtDefRet>");
    bare.remove(from, bare.indexOf("</DataExtDefQueryRs>") - from);
    const QString bareDocument = writeFile(QStringLiteral("bare.qbxml"), bare);
    for (const QString& accounting : {qb, QStringLiteral("QuickBooks 2008 or later")}) {
        r = run({QStringLiteral("--accounting"), accounting, bareDocument});
        // Exit 1, because the command line is in order and only this company's data leaves the
        // default without a field.
        EXPECT_EQ(r.exitCode, 1) << accounting.toStdString() << ": " << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("offers no custom item field: name the scan "
                                                  "field with --scan-field")))
            << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        EXPECT_EQ(entries(), QStringList{"0123=Hardware:Bolt"});
    }
    r = run({QStringLiteral("--accounting"), qb, QStringLiteral("--scan-field"),
             QStringLiteral("PRODUCT CODE"), QStringLiteral("--preview"), document});
    // "PRODUCT CODE" matches the built-in name in another case and reads the item's Name. The
    // nut's empty full name is replaced by its Name, so both columns say Nut.
    EXPECT_EQ(r.out, QStringLiteral("Bolt\tHardware:Bolt\nNut\tNut\n"));
    EXPECT_EQ(entries(), QStringList{"0123=Hardware:Bolt"});

    // A custom field the company does not offer is refused with the names it knows.
    r = run({QStringLiteral("--accounting"), qb, QStringLiteral("--scan-field"),
             QStringLiteral("barcode"), document});
    // Custom field names, unlike the built-in ones, are matched with their case: "barcode" is
    // refused although "Barcode" is in the list.
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("known: product code, fullname, desc, manufacturerpartnumber, Barcode")))
        << r.err.toStdString();
    EXPECT_EQ(entries(), QStringList{"0123=Hardware:Bolt"});

    // Any status but success is a failure with QuickBooks' message, and nothing changes.
    struct Case {
        // The files are written while the table is built, and `file` holds the full path. Code 1
        // has a message of its own, 3180 is reported with all three status texts, and "busy.QBXML"
        // shows that the extension may be in capitals. The broken document ends with its elements
        // still open.
        QString file;
        QString says;
    };
    const Case cases[] = {
        {writeFile(QStringLiteral("none.qbxml"), companyDocument("1")),
         QStringLiteral("No invoice is found")},
        {writeFile(QStringLiteral("busy.QBXML"), companyDocument("3180")),
         QStringLiteral("Error occured.  Status Code = 3180, Status Message = Busy, Status "
                        "Severity = Error")},
        {writeFile(QStringLiteral("broken.qbxml"), "<QBXML><ItemQueryRs statusCode=\"0\">"),
         QStringLiteral("could not be read")},
        // Only Windows has the QuickBooks SDK for a company file itself.
        {writeFile(QStringLiteral("shop.qbw"), "binary"),
         QStringLiteral("The QuickBooks connection needs the QuickBooks SDK")},
    };
    for (const Case& c : cases) {
        // "--" merely ends the options, so it fills the place of --preview and makes the second
        // round a real import; both must fail in the same way.
        for (const QString& mode : {QStringLiteral("--preview"), QStringLiteral("--")}) {
            r = run({QStringLiteral("--accounting"), qb, QStringLiteral("--scan-field"),
                     QStringLiteral("Barcode"), mode, c.file});
            EXPECT_EQ(r.exitCode, 1) << c.file.toStdString() << ": " << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
            EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
            // A script reading standard output gets no rows and no counts from a failed run.
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
            EXPECT_EQ(entries(), QStringList{"0123=Hardware:Bolt"});
        }
    }
}

// The kinds that are not items one sells are never entries on the QuickBooks path either,
// and every item left out for its kind is counted.
TEST_F(ImportToolTest, QuickBooksKindsThatAreNoItemsAreCountedAsExcluded) {
    // Hides the fixture's item(), which builds IIF lines. Name and full name get the same text, so
    // the expected rows read "Bolt", tab, "Bolt".
    const auto item = [](const char* element, const char* name, const char* barcode) {
        return QByteArray("<") + element + "><Name>" + name + "</Name><FullName>" + name +
               "</FullName><DataExtRet><OwnerID>0</OwnerID><DataExtName>Barcode</DataExtName>"
               "<DataExtValue>" +
               barcode + "</DataExtValue></DataExtRet></" + element + ">\n";
    };
    const QString document = writeFile(
        QStringLiteral("kinds.qbxml"),
        "<?xml version=\"1.0\"?>\n<QBXML><QBXMLMsgsRs>\n<ItemQueryRs requestID=\"1\" "
        "statusCode=\"0\" statusSeverity=\"Info\" statusMessage=\"Status OK\">\n" +
            item("ItemInventoryRet", "Bolt", "1001") + item("ItemGroupRet", "Kit", "3001") +
            item("ItemSubtotalRet", "Subtotal", "9001") +
            item("ItemSalesTaxRet", "State tax", "9002") +
            item("ItemSalesTaxGroupRet", "Tax group", "9003") +
            item("ItemPaymentRet", "Payment", "9004") + item("ItemServiceRet", "Labour", "9005") +
            "</ItemQueryRs>\n</QBXMLMsgsRs></QBXML>\n");
    // Scanning by product code uses the Name, which all seven items have, so none can be rejected
    // for a missing scan value. Naming the field also spares the document a custom field
    // definition.
    const QStringList args = {QStringLiteral("--accounting"), QStringLiteral("QuickBooks"),
                              QStringLiteral("--scan-field"), QStringLiteral("product code")};
    ToolRun r = run(QStringList(args) << QStringLiteral("--preview") << document);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Item numbers count every item in the answer, including the two that are imported, so the
    // first one left out is item 3. The service item is reported by its type SERV, in other words
    // than the four kinds before it.
    EXPECT_EQ(r.out, QStringLiteral("Bolt\tBolt\nKit\tKit\n"
                                    "#\tItem Kind ItemSubtotalRet Is Not Imported\titem 3\n"
                                    "#\tItem Kind ItemSalesTaxRet Is Not Imported\titem 4\n"
                                    "#\tItem Kind ItemSalesTaxGroupRet Is Not Imported\titem 5\n"
                                    "#\tItem Kind ItemPaymentRet Is Not Imported\titem 6\n"
                                    "#\tItem Kind SERV Is Excluded\titem 7\n"));
    r = run(QStringList(args) << document);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The four kinds that are not imported and the one service item make excluded 5; rejected
    // stays 0, as these are not faulty items.
    EXPECT_EQ(r.out, QStringLiteral("added 2, updated 0, deleted 0, rejected 0, excluded 5\n"));
    EXPECT_EQ(entries(), (QStringList{"Bolt=Bolt", "Kit=Kit"}));
}

} // namespace
