// Item files as the programs that write them write them: spreadsheet CSV and tab-delimited
// files with quoted fields, IIF exports read by their own !INVITEM header, group items and
// kinds that are never items; and the preview showing exactly what the import writes.
#include "ImportFixture.h"
#include "import/ItemListImport.h"

#include <QHash>

namespace {

// Feeds the importers files laid out as other programs write them and compares the entries, error
// rows and counts with fixed lists. Most tests walk a table of cases through one temporary folder,
// so clearTables() has to run before each case. The later tests run the import and the preview on
// the same source and compare the two: previewEntries() and previewNotes() split tblPreview by
// whether Unit is null, and folded() reduces the entry rows to what an import into an empty table
// would leave.
class ItemFileReadingTest : public ImportFixture {
protected:
    QStringList entryPairs() const {
        return rows(QStringLiteral("SELECT ScanValue, ReturnValue FROM tblScanReturn ORDER BY "
                                   "rowid"),
                    2);
    }
    QStringList previewEntries() const {
        return rows(QStringLiteral("SELECT PrevScan, PrevReturn FROM tblPreview WHERE Unit IS NOT "
                                   "NULL ORDER BY rowid"),
                    2);
    }
    QStringList previewNotes() const {
        return rows(QStringLiteral("SELECT PrevScan, PrevReturn FROM tblPreview WHERE Unit IS NULL "
                                   "ORDER BY rowid"),
                    2);
    }
    // The entries a list of preview rows leaves in an empty table: the first row of a scan
    // value adds it, later ones overwrite its return value.
    static QStringList folded(const QStringList& previewRows) {
        // Order keeps each key where it first appeared, as an update keeps its rowid, while last
        // keeps the newest row. The key is in lower case because the import matches scan codes
        // that way. For example 1|A, 2|B, 1|C folds to 1|C, 2|B. A scan value must not contain a
        // bar, since the key is the text before the first one.
        QStringList order;
        QHash<QString, QString> last;
        for (const QString& row : previewRows) {
            const QString scan = row.section(u'|', 0, 0);
            const QString key = scan.toLower();
            if (!last.contains(key)) {
                order << key;
            }
            last.insert(key, row);
        }
        QStringList out;
        for (const QString& key : order) {
            out << last.value(key);
        }
        return out;
    }
    // Entries left by an earlier case would turn adds into updates and break the comparison with
    // folded(), which assumes an empty table.
    void clearTables() const {
        exec(QStringLiteral("DELETE FROM tblScanReturn"));
        exec(QStringLiteral("DELETE FROM tblImportErrors"));
        exec(QStringLiteral("DELETE FROM tblPreview"));
    }
};

// A spreadsheet's CSV: CRLF between records, quoted commas, doubled quotes, a line break in
// a cell (written as LF), an empty quoted cell, and a plain cell holding an inch mark.
const QByteArray kSpreadsheetCsv = "Item,Barcode,Description\r\n"
                                   "\"Bolt, M8\",BOLT-8,\"Hex bolt, zinc\"\r\n"
                                   "\"ha \"\"ha\"\" ha\",HA-1,Joke\r\n"
                                   "Widget,W-1,\"Line one\nLine two\"\r\n"
                                   "Gadget,G-1,\"\"\r\n"
                                   "\"\",S-2,No return\r\n"
                                   "Pipe 1/2\",P-12,unquoted inch\r\n";

// Takes its argument by value, so the shared constant stays as it is. Replacing every comma works
// only because the commas inside cells are quoted: "Bolt, M8" becomes one cell with a tab in it,
// not two cells.
QByteArray asTabs(QByteArray csv) {
    // The same cells, tab-delimited; the quoted comma becomes a quoted tab.
    csv.replace(',', '\t');
    return csv;
}

// An open quote takes in the rest of the file: in the B record the scan code becomes everything
// from B-2 on, with the inner CRLF read as LF and the last line end dropped, so C-3 is never an
// entry. The error names the line where the record starts. A first record broken in this way is
// reported even when a header was announced, instead of being skipped.
TEST_F(ItemFileReadingTest, DelimitedFilesReadAsSpreadsheetsWriteThem) {
    const struct {
        const char* name;
        QByteArray bytes;
        QChar delimiter;
        bool header;
        QStringList entries; // scan|return|description|unit
        QStringList errors;
    } cases[] = {
        {"spreadsheet CSV",
         kSpreadsheetCsv,
         u',',
         true,
         {"BOLT-8|Bolt, M8|Hex bolt, zinc|1", "HA-1|ha \"ha\" ha|Joke|1",
          "W-1|Widget|Line one\nLine two|1", "G-1|Gadget| |1", "P-12|Pipe 1/2\"|unquoted inch|1"},
         {"No Return Value|S-2| |1"}},
        {"spreadsheet tab-delimited",
         asTabs(kSpreadsheetCsv),
         u'\t',
         true,
         {"BOLT-8|Bolt\t M8|Hex bolt\t zinc|1", "HA-1|ha \"ha\" ha|Joke|1",
          "W-1|Widget|Line one\nLine two|1", "G-1|Gadget| |1", "P-12|Pipe 1/2\"|unquoted inch|1"},
         {"No Return Value|S-2| |1"}},
        {"first line is an item without the header choice",
         "Item,Barcode,Description\r\n\"Nut, M8\",NUT-8,\r\n",
         u',',
         false,
         {"Barcode|Item|Description|1", "NUT-8|Nut, M8| |1"},
         {}},
        {"quote never closed: that record is one error row",
         "A,A-1,ok\r\nB,\"B-2,open\r\nC,C-3,x\r\n",
         u',',
         false,
         {"A-1|A|ok|1"},
         {"Quote Not Closed (line 2)|B-2,open\nC,C-3,x|B|1"}},
        {"a header whose quote is never closed is no header",
         "Item,\"Barcode\r\nBolt,1001\r\n",
         u',',
         true,
         {},
         {"Quote Not Closed (line 1)|Barcode\nBolt,1001|Item|1"}},
        {"quotes inside a plain field are characters",
         "Say \"hi\",SAY-1,a \"b\" c\r\n",
         u',',
         false,
         {"SAY-1|Say \"hi\"|a \"b\" c|1"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearTables();
        const QString path = writeFile(QStringLiteral("items.csv"), c.bytes);
        // The column numbers keep their defaults here: return code first, scan code second,
        // description third. Only the header choice varies between the cases.
        DelimitedColumns columns;
        columns.header = c.header;
        const ImportResult r = ImportCustomFile(path, c.delimiter, target(), {}, columns);
        EXPECT_EQ(entries(), c.entries);
        EXPECT_EQ(importErrors(), c.errors);
        EXPECT_EQ(r.rejected, c.errors.size());
    }
}

// Column numbers count from 1. The scan code comes from column 1 and the return code from column
// 3, the reverse of the default order, and the quoted comma must not shift the count.
TEST_F(ItemFileReadingTest, DelimitedColumnsChosenByNumber) {
    const QString path =
        writeFile(QStringLiteral("cols.csv"), "Barcode,Notes,Item\r\n111,first,\"Bolt, M8\"\r\n");
    DelimitedColumns columns;
    columns.header = true;
    columns.scanColumn = 1;
    columns.returnColumn = 3;
    columns.descriptionColumn = 2;
    const ImportResult r = ImportCustomFile(path, u',', target(), {}, columns);
    EXPECT_EQ(r.added, 1);
    EXPECT_EQ(entries(), (QStringList{"111|Bolt, M8|first|1"}));
}

// IIF item lines in the full header layout of a real export, where a custom field may sit
// at another column than accsys.mdb says.
QByteArray cells(const std::map<int, QByteArray>& at, const QByteArray& keyword) {
    // The map is sorted, so its last key is the highest position and sets the number of cells; an
    // empty map still needs one cell for the keyword. Positions count from 1 and should start at
    // 2, as a value at 1 would replace the keyword.
    QList<QByteArray> out(at.empty() ? 1 : at.rbegin()->first);
    out[0] = keyword;
    for (const auto& [pos, value] : at) {
        out[pos - 1] = value;
    }
    return out.join('\t') + "\r\n";
}

TEST_F(ItemFileReadingTest, IifColumnsComeFromTheFilesOwnHeader) {
    // Puts CUSTFLD1 in column 6 and INVITEMTYPE in column 3, where accsys.mdb has 22 and 5.
    // Reading by the stored positions would find no scan code at all.
    const QByteArray shortHeader = "!INVITEM\tNAME\tINVITEMTYPE\tDESC\tPRICE\tCUSTFLD1\r\n";
    // Column 22, the stored position of CUSTFLD1, belongs to CUSTFLD3 here. An import that ignored
    // the header would store the scan code WRONG.
    const QByteArray movedField = cells({{2, "NAME"},
                                         {3, "REFNUM"},
                                         {5, "INVITEMTYPE"},
                                         {6, "DESC"},
                                         {20, "CUSTFLD1"},
                                         {22, "CUSTFLD3"}},
                                        "!INVITEM") +
                                  cells({{2, "Bolt"},
                                         {3, "41"},
                                         {5, "INVENTORY"},
                                         {6, "Hex bolt"},
                                         {20, "1001"},
                                         {22, "WRONG"}},
                                        "INVITEM");
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList entries; // scan|return|description|unit
        qint64 excluded;
    } cases[] = {
        {"short header",
         shortHeader + "INVITEM\tBolt\tINVENTORY\tHex bolt\t0.25\t1001\r\n",
         {"1001|Bolt|Hex bolt|1"},
         0},
        {"custom field at column 20", movedField, {"1001|Bolt|Hex bolt|1"}, 0},
        {"no header: the stored positions",
         item("Bolt", "1001", "Hex bolt") + "\r\n",
         {"1001|Bolt|Hex bolt|1"},
         0},
        {"a name repeated means its first column",
         "!INVITEM\tNAME\tCUSTFLD1\tCUSTFLD1\tINVITEMTYPE\r\nINVITEM\tBolt\t1001\t9999\tPART\r\n",
         {"1001|Bolt| |1"},
         0},
        {"each header applies to the lines after it",
         shortHeader + "INVITEM\tBolt\tINVENTORY\tHex bolt\t0.25\t1001\r\n" +
             "!INVITEM\tCUSTFLD1\tINVITEMTYPE\tNAME\r\nINVITEM\t1002\tPART\tNut\r\n",
         {"1001|Bolt|Hex bolt|1", "1002|Nut| |1"},
         0},
        {"quotes: only a value quoted at both ends is unquoted",
         shortHeader + "INVITEM\tPipe 1/2\"\tPART\t\t\t2001\r\n" +
             "INVITEM\t'Red' widget\tPART\t\t\t2002\r\n" +
             "INVITEM\t\"Quoted \"\"x\"\" name\"\tPART\t\"Hex bolt, zinc\"\t\t2003\r\n",
         {"2001|Pipe 1/2\"| |1", "2002|'Red' widget| |1",
          "2003|Quoted \"x\" name|Hex bolt, zinc|1"},
         0},
        {"kinds that are never items, and tblExclude's",
         shortHeader + "INVITEM\tSubtotal\tSUBT\t\t\t3001\r\n" +
             "INVITEM\tState tax\tCOMPTAX\t\t\t3002\r\n" +
             "INVITEM\tTax group\tSTAXGRP\t\t\t3003\r\n" + "INVITEM\tPayment\tPMT\t\t\t3004\r\n" +
             "INVITEM\tLabour\tSERV\t\t\t3005\r\n" + "INVITEM\tBolt\tINVENTORY\t\t\t3006\r\n",
         {"3006|Bolt| |1"},
         5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearTables();
        const QString path = writeFile(QStringLiteral("items.iif"), c.bytes);
        const ImportResult r = ImportIifFile(iifSource(path), target());
        EXPECT_EQ(entries(), c.entries);
        // In the last case four kinds are never items (SUBT, COMPTAX, STAXGRP, PMT) and SERV is
        // left out through tblExclude, which makes 5.
        EXPECT_EQ(r.excluded, c.excluded);
        EXPECT_TRUE(importErrors().isEmpty()) << importErrors().join(u'\n').toStdString();
    }
}

// An all-lists export: accounts and customers first, the item list under its header, then
// after !ENDGRP the group items, each followed by its components and an ENDGRP line.
const QByteArray kAllLists =
    "!HDR\tPROD\tVER\tREL\tIIFVER\tDATE\tTIME\tACCNTNT\tACCNTNTSPLITTIME\r\n"
    "HDR\tQuickBooks Pro\tVersion 12.0D\tRelease R3P\t1\t2012-06-01\t1338573120\tN\t0\r\n"
    "!ACCNT\tNAME\tREFNUM\tTIMESTAMP\tACCNTTYPE\tOBAMOUNT\tDESC\tACCNUM\r\n"
    "ACCNT\tSales\t3\t1338573000\tINC\t0.00\t\t4000\r\n"
    "!CUST\tNAME\tREFNUM\tTIMESTAMP\tBADDR1\r\n"
    "CUST\tSmith Hardware\t7\t1338573000\t12 Main St\r\n"
    "!INVITEM\tNAME\tREFNUM\tTIMESTAMP\tINVITEMTYPE\tDESC\tPURCHASEDESC\tACCNT\tPRICE\tCUSTFLD1\r\n"
    "INVITEM\tBolt\t11\t1338573000\tINVENTORY\tHex bolt\t\tSales\t0.25\t1001\r\n"
    "INVITEM\tLabour\t12\t1338573000\tSERV\tHourly\t\tSales\t40.00\t1009\r\n"
    "INVITEM\tSubtotal\t13\t1338573000\tSUBT\t\t\t\t\t1010\r\n"
    "INVITEM\tState tax\t14\t1338573000\tCOMPTAX\t\t\t\t6%\t1011\r\n"
    "INVITEM\tNo code\t15\t1338573000\tPART\t\t\tSales\t1.00\t\r\n"
    "!ENDGRP\r\n"
    "INVITEM\tKit\t16\t1338573000\tGRP\tBolt kit\t\t\t\t3001\r\n"
    "INVITEM\tBolt\t11\t1338573000\tINVENTORY\t\t\t\t\t1001\r\n"
    "INVITEM\tNut\t17\t1338573000\tPART\t\t\t\t\t1002\r\n"
    "ENDGRP\r\n"
    "INVITEM\tWasher\t18\t1338573000\tPART\tFlat washer\t\tSales\t0.05\t1003\r\n";

// A group is imported as its own INVITEM line, and the component lines after it are passed over
// until ENDGRP. If they were read as items, Nut would be added and the second Bolt line, which has
// no description, would overwrite Hex bolt. Washer shows that normal reading resumes after ENDGRP.
TEST_F(ItemFileReadingTest, AllListsExportReadsGroupsAndLeavesOutWhatIsNoItem) {
    const QString path = writeFile(QStringLiteral("all.iif"), kAllLists);
    const ImportResult r = ImportIifFile(iifSource(path), target());
    EXPECT_EQ(entries(), (QStringList{"1001|Bolt|Hex bolt|1", "3001|Kit|Bolt kit|1",
                                      "1003|Washer|Flat washer|1"}));
    EXPECT_EQ(importErrors(), (QStringList{"Scan Code is blank| |No code|1"}));
    EXPECT_EQ(r.added, 3);
    EXPECT_EQ(r.rejected, 1);
    // Labour, Subtotal and State tax. The two component lines of Kit are not counted here, though
    // the preview notes them.
    EXPECT_EQ(r.excluded, 3);

    // Three entries and six notes. The text tells a kind excluded by choice (SERV) from one that
    // is never an item (SUBT, COMPTAX).
    EXPECT_EQ(LoadIifPreview(iifSource(path), dbPath(), accsysPath()), 9);
    EXPECT_EQ(
        previewNotes(),
        (QStringList{"Item Kind SERV Is Excluded|line 9", "Item Kind SUBT Is Not Imported|line 10",
                     "Item Kind COMPTAX Is Not Imported|line 11", "Scan Code is blank|line 12",
                     "Part of Group Kit|line 15", "Part of Group Kit|line 16"}));
}

// The preview lists, line by line, exactly the entries the import writes, and every line it
// does not write, whatever the kind of source.
TEST_F(ItemFileReadingTest, PreviewRowsAreTheImportsEntries) {
    // Scan value 1 comes twice, so the import makes two adds and one update, and the record
    // without a return value gives the single note.
    const QByteArray duplicates = "A,1,first\r\n\"B, b\",2,\r\nA again,1,second\r\n,3,\r\n";
    const struct {
        const char* name;
        QByteArray bytes;
        int kind;
        bool header;
        qint64 notes; // lines not written
    } cases[] = {
        {"spreadsheet CSV", kSpreadsheetCsv, SourceKind::kComma, true, 1},
        {"tab-delimited", asTabs(kSpreadsheetCsv), SourceKind::kTab, true, 1},
        {"a scan value twice", duplicates, SourceKind::kComma, false, 1},
        {"IIF all lists", kAllLists, SourceKind::kIif, false, 6},
        {"IIF without header",
         item("A", "1") + "\r\n" + item("B", "") + "\r\n" + item("A2", "1") + "\r\n",
         SourceKind::kIif, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearTables();
        // The cases share one file name: the kind passed to the calls decides how the bytes are
        // read, not the extension.
        const QString path = writeFile(QStringLiteral("items.src"), c.bytes);
        DelimitedColumns columns;
        columns.header = c.header;
        ImportResult r;
        if (c.kind == SourceKind::kIif) {
            r = ImportIifFile(iifSource(path), target());
            LoadIifPreview(iifSource(path), dbPath(), accsysPath());
        } else {
            r = ImportCustomFile(path, delimiterOfKind(c.kind), target(), {}, columns);
            LoadDelimitedPreview(path, delimiterOfKind(c.kind), dbPath(), {}, columns);
        }
        // The preview lists a repeated scan value once per line while the table keeps one row for
        // it, so the rows are folded before comparing.
        EXPECT_EQ(folded(previewEntries()), entryPairs());
        // Each entry row stands for one write, whether it added or overwrote.
        EXPECT_EQ(previewEntries().size(), r.added + r.updated);
        EXPECT_EQ(previewNotes().size(), c.notes);
    }
}

// The five records cover an entry, a record excluded with its reason, one whose custom field was
// not found, a second record for scan code 1, and a scan code of white space only, which counts as
// blank.
TEST_F(ItemFileReadingTest, ItemListPreviewIsTheItemListImport) {
    const QList<ItemListRecord> list = {
        {QStringLiteral("1"), false, QStringLiteral("Bolt"), QStringLiteral("Hex bolt"), {}},
        {{}, false, QStringLiteral("Labour"), {}, QStringLiteral("Item Kind SERV Is Excluded")},
        {{}, true, QStringLiteral("Nut"), {}, {}},
        {QStringLiteral("1"), false, QStringLiteral("Bolt, zinc"), QStringLiteral(" "), {}},
        {QStringLiteral(" \t"), false, QStringLiteral("Washer"), {}, {}},
    };
    // Hands the records to the sink one at a time. The import and the preview each run it, so it
    // has to give the same records in the same order on every call.
    const ItemListSource items = [&list](const ItemListSink& store) {
        for (const ItemListRecord& r : list) {
            store(r);
        }
    };
    const ImportResult r = ImportItemList(items, list.size(), target());
    EXPECT_EQ(entryPairs(), (QStringList{"1|Bolt, zinc"}));
    EXPECT_EQ(r.added, 1);
    EXPECT_EQ(r.updated, 1);
    EXPECT_EQ(r.rejected, 2);
    EXPECT_EQ(r.excluded, 1);

    EXPECT_EQ(LoadItemListPreview(items, list.size(), dbPath()), 5);
    EXPECT_EQ(previewEntries(), (QStringList{"1|Bolt", "1|Bolt, zinc"}));
    // Notes name the record by its place in the list, counted from 1, as there are no file lines
    // to point to.
    EXPECT_EQ(previewNotes(),
              (QStringList{"Item Kind SERV Is Excluded|item 2", "Custom Field is not Found|item 3",
                           "Scan Code is blank|item 5"}));
}

} // namespace
