// The preview builders: what tblPreview holds after an IIF or delimited preview, and that a
// failed build leaves no stale rows behind.
#include "ExpectAppError.h"
#include "ImportFixture.h"

namespace {

// Builds previews from IIF and delimited files and checks the rows through readPreviewRows(),
// where a note about a line left out reads as unit 0. A build replaces what tblPreview held, puts
// the entries first and the notes after them, and returns the number of both. When it fails or is
// stopped, the table must end up empty.
class PreviewTest : public ImportFixture {
protected:
    QStringList previewRows() const {
        QStringList out;
        for (const PreviewRow& r : readPreviewRows(dbPath())) {
            out << r.scan + u'|' + r.returnValue + u'|' + QString::number(r.unit);
        }
        return out;
    }
};

TEST_F(PreviewTest, IifPreviewShowsTheImportsEntriesThenItsRejectedLines) {
    exec(QStringLiteral("INSERT INTO tblPreview (PrevScan, PrevReturn, Unit) VALUES ('old', "
                        "'old', 1)"));
    QByteArray file = iifFile({item("A", "1"), item("A again", "1"), item("No scan", ""),
                               // Only item lines are items.
                               iifLine({{2, "Other"}, {22, "9"}}, "TRNS")});
    file += "!ENDGRP\r\n" + item("After", "2") + "\r\n";
    const QString path = writeFile(QStringLiteral("items.iif"), file);

    EXPECT_EQ(LoadIifPreview(iifSource(path), dbPath(), accsysPath()), 4);
    EXPECT_EQ(previewRows(),
              (QStringList{"1|A|1", "1|A again|1", "2|After|1", "Scan Code is blank|line 8|0"}));
    // The preview never writes the translation table.
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(PreviewTest, DelimitedPreviewShowsTheImportsEntriesThenItsRejectedLines) {
    const QByteArray longReturn(200, 'r');
    const QString path =
        writeFile(QStringLiteral("items.csv"),
                  "ABC-1, B-770 ,desc\r\nonly\n\r\n" + longReturn + ",x\r\nSame,Same\r\n");
    EXPECT_EQ(LoadDelimitedPreview(path, u',', dbPath()), 4);
    EXPECT_EQ(previewRows(),
              (QStringList{"B-770|ABC-1|1", "x|" + QString(160, u'r') + "|1",
                           "No Scan Value|line 2|0", "Deletes the Entry of Same|line 5|0"}));
}

TEST_F(PreviewTest, FailedBuildLeavesThePreviewEmpty) {
    exec(QStringLiteral("INSERT INTO tblPreview (PrevScan, PrevReturn, Unit) VALUES ('old', "
                        "'old', 1)"));
    const QString missing = m_folder.filePath(QStringLiteral("missing.csv"));
    EXPECT_EQ(expectAppError([&] { LoadDelimitedPreview(missing, u',', dbPath()); }).number,
              ErrNo::kFileNotFound);
    EXPECT_TRUE(previewRows().isEmpty());

    // Stopped half-way: nothing of the half-built preview stays.
    QByteArray file;
    for (int i = 0; i < 1000; ++i) {
        file += "R" + QByteArray::number(i) + ",S" + QByteArray::number(i) + "\r\n";
    }
    const QString path = writeFile(QStringLiteral("items.csv"), file);
    const AppError e = expectAppError([&] {
        // Returning false stops the build, here from half of the maximum on.
        LoadDelimitedPreview(path, u',', dbPath(),
                             [](const ImportProgress& p) { return p.position < p.maximum / 2; });
    });
    EXPECT_EQ(e.number, ErrNo::kUserInterrupt);
    EXPECT_TRUE(previewRows().isEmpty());
}

} // namespace
