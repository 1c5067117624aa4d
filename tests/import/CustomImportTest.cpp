// The custom delimited import: adds, updates, deletes, error rows, trimming, cuts, and the
// case-blind update that keeps the stored letter case.
#include "ImportFixture.h"

#include <cmath>

namespace {

// Each test writes a small delimited file, runs ImportCustomFile on the fixture's database and
// compares what is left in tblScanReturn and tblImportErrors, the returned counts or the progress
// reports. The file's columns come in the order return value, scan value, description, while
// entries() lists a row as scan, return, description, unit, so the first two appear swapped in the
// expectations. Rows seeded through exec() before the import decide whether a line adds, updates
// or deletes.
class CustomImportTest : public ImportFixture {};

struct CustomCase {
    const char* name;
    QByteArray file;
    QChar delimiter;
    // An empty description is listed as a single blank, so "NEW,0123" gives "0123|NEW| |1": the
    // update also clears the old description and resets unit 12 to 1.
    QStringList entries; // after the import, on a table holding "0123|Old|old|12"
    QStringList errors;
};

TEST_F(CustomImportTest, LinesOfTheFile) {
    const QByteArray v200(200, 'r');
    const QByteArray s120(120, 's');
    const QByteArray d300(300, 'd');
    // Bars inside values are not escaped in the expected strings: "it's|2|O'Neil|1|a'b|c|1" is
    // scan "it's|2", return "O'Neil|1", description "a'b|c" and unit 1. In the case-blind case,
    // line two adds "abc" and line three finds it as "ABC", changing only its return value to R3.
    const CustomCase cases[] = {
        {"add",
         "ABC-1,B-770,Blue widget\r\n",
         u',',
         {"0123|Old|old|12", "B-770|ABC-1|Blue widget|1"},
         {}},
        {"update keeps the unit 1", "NEW,0123\n", u',', {"0123|NEW| |1"}, {}},
        {"equal columns delete", "0123,0123,x\r\n", u',', {}, {}},
        {"no scan value", "ABC-1,\r\n", u',', {"0123|Old|old|12"}, {"No Scan Value| |ABC-1|1"}},
        {"no return value", ",0777\r\n", u',', {"0123|Old|old|12"}, {"No Return Value|0777| |1"}},
        {"no delimiter is a missing scan",
         "ABC-1\r\n",
         u',',
         {"0123|Old|old|12"},
         {"No Scan Value| |ABC-1|1"}},
        {"blanks trimmed", " ABC-1 , 0123 \r\n", u',', {"0123|ABC-1| |1"}, {}},
        {"tabs: commas are characters",
         "A,1\tB,2\tdesc, more\r\n",
         u'\t',
         {"0123|Old|old|12", "B,2|A,1|desc, more|1"},
         {}},
        {"a quoted field holds the delimiter and loses its quotes",
         "\"R\",\"S,T\"\r\n",
         u',',
         {"0123|Old|old|12", "S,T|R| |1"},
         {}},
        {"later line wins", "R1,X\r\nR2,x\r\n", u',', {"0123|Old|old|12", "X|R2| |1"}, {}},
        {"case-blind update keeps the stored case",
         "R,0123\r\nR2,abc\r\nR3,ABC\r\n",
         u',',
         {"0123|R| |1", "abc|R3| |1"},
         {}},
        {"empty line deletes only an empty scan", "\r\n\r\n", u',', {"0123|Old|old|12"}, {}},
        {"fourth column ignored", "R,S,D,extra,more\r\n", u',', {"0123|Old|old|12", "S|R|D|1"}, {}},
        {"apostrophes and bars",
         "O'Neil|1,it's|2,a'b|c\r\n",
         u',',
         {"0123|Old|old|12", "it's|2|O'Neil|1|a'b|c|1"},
         {}},
    };
    for (const CustomCase& c : cases) {
        // Only the scan table is reset between cases. The error rows of one case must be gone
        // after the next import, or its exact error list would not match.
        exec(QStringLiteral("DELETE FROM tblScanReturn"));
        exec(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) "
                            "VALUES ('0123', 'Old', 'old', 12)"));
        const QString path = writeFile(QStringLiteral("items.csv"), c.file);
        ImportCustomFile(path, c.delimiter, target());
        EXPECT_EQ(entries(), c.entries) << c.name;
        EXPECT_EQ(importErrors(), c.errors) << c.name;
    }
    // Cuts: return 160, scan 100, description 254.
    exec(QStringLiteral("DELETE FROM tblScanReturn"));
    // Each field is longer than its column's limit, and the line has no terminator, so this also
    // checks that an unterminated last line is imported.
    const QString path = writeFile(QStringLiteral("long.csv"), v200 + "," + s120 + "," + d300);
    const ImportResult r = ImportCustomFile(path, u',', target());
    EXPECT_EQ(r.added, 1);
    EXPECT_EQ(rows(QStringLiteral("SELECT length(ScanValue), length(ReturnValue), "
                                  "length(Descrip) FROM tblScanReturn"),
                   3),
              QStringList{"100|160|254"});
}

TEST_F(CustomImportTest, CountsAndTheErrorTableOfThisImportOnly) {
    exec(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Unit) VALUES "
                        "('GONE', 'x', 1), ('UPD', 'x', 1)"));
    exec(QStringLiteral("INSERT INTO tblImportErrors (ErrorDescription) VALUES ('old')"));
    // In file order the lines add N1, update UPD through "upd", delete GONE because both columns
    // are equal, and fail twice: "missing" lacks a scan value, "lonely" a return value.
    const QString path = writeFile(QStringLiteral("items.txt"),
                                   "new\tN1\r\nnewer\tupd\r\nGONE\tGONE\r\nmissing\t\r\n"
                                   "\tlonely\r\n");
    const ImportResult r = ImportCustomFile(path, u'\t', target());
    EXPECT_EQ(r.added, 1);
    EXPECT_EQ(r.updated, 1);
    EXPECT_EQ(r.deleted, 1);
    EXPECT_EQ(r.rejected, 2);
    EXPECT_EQ(importErrors(),
              (QStringList{"No Scan Value| |missing|1", "No Return Value|lonely| |1"}));
    // The seeded UPD comes before the new N1, so the listing is not sorted by scan value.
    EXPECT_EQ(entries(), (QStringList{"UPD|newer| |1", "N1|new| |1"}));
}

TEST_F(CustomImportTest, ProgressCountsBytesIn128s) {
    QByteArray file;
    for (int i = 0; i < 200; ++i) {
        file += QByteArray::number(i) + "," + QByteArray::number(1000 + i) + "\r\n";
    }
    const QString path = writeFile(QStringLiteral("items.csv"), file);
    QList<ImportProgress> seen;
    ImportCustomFile(path, u',', target(), [&](const ImportProgress& p) {
        seen.append(p);
        return true;
    });
    // The 200 lines make 1890 bytes: 1890 / 128 is about 14.77, which rounds to 15, and one more
    // gives a maximum of 16.
    const qint64 maximum = std::llrint(file.size() / 128.0) + 1; // halves to even
    // A fatal check, because first() and last() below need a list that is not empty.
    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen.first().label, QStringLiteral("Preparing To Import File..."));
    for (const ImportProgress& p : seen) {
        EXPECT_EQ(p.maximum, maximum);
        EXPECT_LE(p.position, p.maximum);
    }
    EXPECT_EQ(seen.last().label, QStringLiteral("Done"));
    EXPECT_EQ(seen.last().position, maximum);
}

} // namespace
