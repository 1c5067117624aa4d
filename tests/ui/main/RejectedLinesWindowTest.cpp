// The window of the lines an import rejected, as the user reads it: columns named in words.
#include "TempProgramFolder.h"

#include "mapping/frmRejectedLines.h"
#include "store/Database.h"

#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Stores one rejected line in dbscan.mdb, opens the window on that file, and checks that the grid
// heads its columns with words and shows the line's error description in the first cell.
TEST(RejectedLinesWindowTest, TheColumnsAreNamedInWordsNotFieldNames) {
    TempProgramFolder folder;
    ASSERT_TRUE(folder.hasDeliveredDatabases());
    const QString db = folder.filePath(QStringLiteral("dbscan.mdb"));
    {
        Database d = Database::open(db);
        d.execute(QStringLiteral("INSERT INTO tblImportErrors (ErrorDescription, ScanCode, "
                                 "ReturnCode, Unit) VALUES ('No scan code', '', 'A-1', 1)"));
        // The database is closed before the window opens the same file by its path, so the row is
        // already in place when the grid is filled.
        d.close();
    }
    frmRejectedLines window(db);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* grid = window.findChild<QTableView*>(QStringLiteral("grdRejected"));
    ASSERT_NE(grid, nullptr);
    QStringList shown;
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        shown << grid->model()->headerData(c, Qt::Horizontal).toString();
    }
    EXPECT_EQ(shown, (QStringList{"Problem", "Scan Code", "Return Code", "Unit"}));
    EXPECT_EQ(grid->model()->index(0, 0).data().toString(), QStringLiteral("No scan code"));
}

} // namespace
