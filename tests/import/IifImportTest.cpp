// The IIF item import: adds and overwrites, error rows, skipped lines, exclusions, encodings,
// progress.
#include "ImportFixture.h"

namespace {

class IifImportTest : public ImportFixture {};

// Scan codes match whatever their letter case, and a match updates the row in place: old-1 finds
// OLD-1, takes the file's spelling, goes from unit 12 to 1 and stays first in rowid order. An
// empty description is stored as one space, as the row for 222 shows.
TEST_F(IifImportTest, AddsOverwritesAndKeepsWhatTheFileDoesNotName) {
    exec(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) "
                        "VALUES ('OLD-1', 'Old item', 'old', 12), ('KEEP', 'Kept', 'k', 3)"));
    exec(QStringLiteral("INSERT INTO tblManual (ScanValue, ReturnValue) VALUES ('M', 'manual')"));
    const QByteArray longDesc(300, 'd');
    const QString path = writeFile(
        QStringLiteral("items.iif"),
        iifFile({item("Widget", "111", "Blue widget"), item("Gadget", "222", ""),
                 item("New name", "old-1", "renamed"), item("Bolt", "333", longDesc),
                 // The later line for a scan code wins, whatever its letter case.
                 item("Bolt v2", "333", "second"), item("Case", "abc"), item("Case 2", "ABC")}));

    const ImportResult r = ImportIifFile(iifSource(path), target());

    // Seven item lines make 4 + 3: a scan code repeated within the file counts once as added, then
    // as updated.
    EXPECT_EQ(r.added, 4);   // 111, 222, 333, abc
    EXPECT_EQ(r.updated, 3); // old-1, 333 again, ABC
    EXPECT_EQ(r.deleted, 0);
    EXPECT_EQ(r.rejected, 0);
    EXPECT_EQ(entries(), (QStringList{
                             "old-1|New name|renamed|1", // scan, description and unit overwritten
                             "KEEP|Kept|k|3",
                             "111|Widget|Blue widget|1",
                             "222|Gadget| |1",
                             "333|Bolt v2|second|1",
                             "ABC|Case 2| |1",
                         }));
    EXPECT_EQ(rows(QStringLiteral("SELECT ScanValue, ReturnValue FROM tblManual"), 2),
              QStringList{"M|manual"});

    // Descriptions are cut to 253 characters.
    const QString one = writeFile(QStringLiteral("one.iif"), iifFile({item("X", "9", longDesc)}));
    ImportIifFile(iifSource(one), target());
    EXPECT_EQ(rows(QStringLiteral("SELECT length(Descrip) FROM tblScanReturn WHERE "
                                  "ScanValue = '9'"),
                   1),
              QStringList{"253"});
}

// Both codes of a line are checked, scan code first, and each failed check writes its own row, so
// a line with neither code gives two. Codes that are too long are rejected with their full text,
// not cut as descriptions are. The seeded row must be gone: the table holds the errors of one
// import.
TEST_F(IifImportTest, RejectedLinesBecomeErrorRowsInOrder) {
    exec(QStringLiteral("INSERT INTO tblImportErrors (ErrorDescription, ScanCode, ReturnCode, "
                        "Unit) VALUES ('from before', 'x', 'y', 1)"));
    const QByteArray scan120(120, 's');
    const QByteArray return200(200, 'r');
    const QString path = writeFile(
        QStringLiteral("items.iif"),
        iifFile({item("Only return", ""), item("", "0123"), item("", ""), item("Fine", "555"),
                 item(return200, scan120), item("Short", scan120), item(return200, "777")}));

    const ImportResult r = ImportIifFile(iifSource(path), target());

    const QString s120 = QString::fromLatin1(scan120);
    const QString r200 = QString::fromLatin1(return200);
    EXPECT_EQ(importErrors(),
              (QStringList{
                  "Scan Code is blank| |Only return|1",
                  "Return Code is blank|0123| |1",
                  "Scan Code is blank| | |1",
                  "Return Code is blank| | |1",
                  "Scan Code is longer than 100 characters|" + s120 + "|" + r200 + "|1",
                  "Return Code is longer than 160 characters|" + s120 + "|" + r200 + "|1",
                  "Scan Code is longer than 100 characters|" + s120 + "|Short|1",
                  "Return Code is longer than 160 characters|777|" + r200 + "|1",
              }));
    // Counts error rows, not lines: the six bad lines give 1 + 1 + 2 + 2 + 1 + 1.
    EXPECT_EQ(r.rejected, 8);
    EXPECT_EQ(r.added, 1);
    EXPECT_EQ(entries(), QStringList{"555|Fine| |1"});
}

// A line is an item when its first cell is INVITEM; the keyword in another cell or after a leading
// space does not count. Other lines are passed over without an error row.
TEST_F(IifImportTest, ReadsItemLinesOnlyAndGoesOnPastEndGroup) {
    QByteArray file = iifFile({item("A", "1")});
    file += "TRNS\tINVITEM\tx\r\n"           // another record type
            "\r\n"                           // a blank line
            " INVITEM\tB\t\t\tINVENTORY\r\n" // not at the start of the line
            "!OTHERHDR\tINVITEM\r\n"         // a header line
            + item("C", "3") + "\r\n" + "!ENDGRP\r\n" + item("D", "4") + "\r\n";
    const QString path = writeFile(QStringLiteral("items.iif"), file);

    const ImportResult r = ImportIifFile(iifSource(path), target());

    EXPECT_EQ(entries(), (QStringList{"1|A| |1", "3|C| |1", "4|D| |1"}));
    EXPECT_EQ(r.added, 3);
    EXPECT_TRUE(importErrors().isEmpty());
}

// Clearing old errors must not depend on finding an item: a file of zero bytes changes no entry
// but still removes the errors of an earlier run.
TEST_F(IifImportTest, ErrorTableIsEmptiedEvenWithoutItemLines) {
    exec(QStringLiteral("INSERT INTO tblImportErrors (ErrorDescription) VALUES ('old')"));
    const QString path = writeFile(QStringLiteral("empty.iif"), QByteArray());
    const ImportResult r = ImportIifFile(iifSource(path), target());
    EXPECT_EQ(r.added + r.updated + r.rejected, 0);
    EXPECT_TRUE(importErrors().isEmpty());
}

TEST_F(IifImportTest, ExcludedItemKindsAreLeftOutOfImportAndPreview) {
    // The delivered definitions leave services, other charges and discounts out.
    const QString path =
        writeFile(QStringLiteral("kinds.iif"),
                  iifFile({item("Part", "1", "", "PART"), item("Labour", "2", "", "SERV"),
                           item("Freight", "3", "", "OTHC"), item("Kit", "4", "", "GROUP"),
                           item("Rebate", "", "", "DISC")}));

    // The kind is checked before the codes, so Rebate with its blank scan code counts as excluded,
    // not as rejected. GROUP is not an excluded kind.
    const ImportResult r = ImportIifFile(iifSource(path), target());
    EXPECT_EQ(entries(), (QStringList{"1|Part| |1", "4|Kit| |1"}));
    EXPECT_EQ(r.rejected, 0); // the discount without a scan code is not even an error
    EXPECT_EQ(r.excluded, 3);

    // The preview shows the entries, then each line left out with its reason.
    EXPECT_EQ(LoadIifPreview(iifSource(path), dbPath(), accsysPath()), 5);
    EXPECT_EQ(rows(QStringLiteral("SELECT PrevScan, PrevReturn, Unit FROM tblPreview ORDER BY "
                                  "rowid"),
                   3),
              (QStringList{"1|Part|1", "4|Kit|1", "Item Kind SERV Is Excluded|line 7|<null>",
                           "Item Kind OTHC Is Excluded|line 8|<null>",
                           "Item Kind DISC Is Excluded|line 10|<null>"}));
}

TEST_F(IifImportTest, NamesWithQuotesAndBarsAreValuesNotSql) {
    {
        Database acc = Database::open(accsysPath());
        acc.execute(EngineSql{
            QStringLiteral(
                "INSERT INTO tblImport (Accounting, Control, Field, Position) VALUES "
                "('Bob''s|Shop', 'cmbItemScan0', 'Scan''s', 3), ('Bob''s|Shop', 'txtItemRet', "
                "'Item|Name', 2)"),
            {}});
    }
    // The header from iifFile() names neither Scan's nor Item|Name, so the positions stored above
    // apply: the return code in cell 2, the scan code in cell 3.
    const QString path =
        writeFile(QStringLiteral("bob.iif"), iifFile({iifLine({{2, "O'Neil|1"}, {3, "77"}})}));
    const IifSource source{path, QStringLiteral("Bob's|Shop"), QStringLiteral("Scan's"),
                           QStringLiteral("Item|Name")};
    ImportIifFile(source, target());
    EXPECT_EQ(entries(), QStringList{"77|O'Neil|1| |1"});

    // A system or field without definitions gives position 0: every item is rejected.
    const IifSource unknown{path, QStringLiteral("Nobody's"), QStringLiteral("X"),
                            QStringLiteral("Y")};
    // One item line gives two rejections, because with position 0 both codes read as blank.
    const ImportResult r = ImportIifFile(unknown, target());
    EXPECT_EQ(r.rejected, 2);
    EXPECT_EQ(importErrors(),
              (QStringList{"Scan Code is blank| | |1", "Return Code is blank| | |1"}));
}

// iifFile() ends its header lines with CRLF whatever eol is, so the LF and CR files mix two kinds
// of line end and must still split into the same lines.
TEST_F(IifImportTest, EncodingsAndLineEndsGiveTheSameEntries) {
    const QList<QPair<const char*, QByteArray>> files = {
        {"cp1252-lf.iif", iifFile({item("Caf\xE9 \x80", "1")}, "\n")},
        {"utf8-crlf.iif", iifFile({item("Caf\xC3\xA9 \xE2\x82\xAC", "1")}, "\r\n")},
        {"utf8-bom-cr.iif",
         "\xEF\xBB\xBF" + iifFile({item("Caf\xC3\xA9 \xE2\x82\xAC", "1")}, "\r")},
    };
    for (const auto& [name, bytes] : files) {
        const QString path = writeFile(QString::fromLatin1(name), bytes);
        // Without this, a file that was not read at all would still pass on the row left by the
        // file before it.
        exec(QStringLiteral("DELETE FROM tblScanReturn"));
        ImportIifFile(iifSource(path), target());
        EXPECT_EQ(entries(), QStringList{QStringLiteral("1|Caf\u00e9 \u20ac| |1")}) << name;
    }
}

// The file is read once before the import to count its lines: a Windows-1252 byte first
// met well past the first megabyte decides only its own line (the first line, valid UTF-8,
// stays UTF-8), and the progress maximum is the whole count.
TEST_F(IifImportTest, AWindows1252ByteLateInALargeFileDecidesOnlyItsOwnLine) {
    QList<QByteArray> lines{item("Caf\xC3\xA9", "1")};
    // Filler of another record type: about 1.5 MB in all, and no entries.
    for (int i = 0; i < 25000; ++i) {
        lines << "TRNS\t" + QByteArray::number(i) + "\t" + QByteArray(48, 'x');
    }
    lines << item("Fin \xE9", "2");
    const QByteArray bytes = iifFile(lines);
    // Guards the setup: with the byte inside the first 1048576 bytes the test would show nothing
    // about a late one.
    ASSERT_GT(bytes.indexOf("Fin \xE9"), 1 << 20);
    const QString path = writeFile(QStringLiteral("late.iif"), bytes);

    qint64 maximum = -1;
    ImportIifFile(iifSource(path), target(), [&](const ImportProgress& p) {
        if (p.label == QStringLiteral("Importing File...")) {
            maximum = p.maximum;
        }
        return true;
    });
    EXPECT_EQ(entries(),
              (QStringList{QStringLiteral("1|Caf\u00e9| |1"), QStringLiteral("2|Fin \u00e9| |1")}));
    // Each line ends in CRLF, so counting LF counts lines: 5 header lines + 25002 = 25007.
    EXPECT_EQ(maximum, bytes.count('\n'));
}

// The start grows with the entries already stored, so it has to be held down to the line count or
// position would exceed maximum.
TEST_F(IifImportTest, ProgressRunsFromTheClampedStartToTheLineCount) {
    // 500 entries give a start of 5, above the 4 lines of this file.
    {
        Database db = Database::open(dbPath());
        Database::Transaction tx(db);
        Statement st = db.prepare(EngineSql{
            QStringLiteral(
                "INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) VALUES (?1, 'v', 1)"),
            {}});
        for (int i = 0; i < 500; ++i) {
            st.bind(1, QStringLiteral("E%1").arg(i));
            st.step();
            st.reset();
        }
        tx.commit();
    }
    // Four lines, the last without a line end but still counted. With no header line, the stored
    // positions apply.
    const QString path =
        writeFile(QStringLiteral("small.iif"),
                  item("A", "1") + "\r\n" + item("B", "2") + "\r\n!ENDGRP\r\n" + item("C", "3"));
    QList<ImportProgress> seen;
    ImportIifFile(iifSource(path), target(), [&](const ImportProgress& p) {
        seen.append(p);
        return true;
    });
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first().label, QStringLiteral("Preparing To Import File..."));
    for (const ImportProgress& p : seen) {
        EXPECT_LE(p.position, p.maximum) << p.label.toStdString();
        EXPECT_GE(p.position, 0);
    }
    const auto importing = std::find_if(seen.begin(), seen.end(), [](const ImportProgress& p) {
        return p.label == QStringLiteral("Importing File...");
    });
    ASSERT_NE(importing, seen.end());
    EXPECT_EQ(importing->maximum, 4);
    EXPECT_EQ(importing->position, 4); // clamped
    EXPECT_EQ(seen.last().label, QStringLiteral("Done!"));
    EXPECT_EQ(seen.last().position, 4);
}

} // namespace
