// Updating the translation table through the mapping window: the import runs beside the
// window with its progress and Cancel, a second one cannot start, cancelling or closing
// rolls it back after a question, and a finished update shows its counts and the lines it
// rejected.
#include "MappingFixture.h"

#include "mapping/frmRejectedLines.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QProgressBar>
#include <QTableView>

namespace {

// Drives the mapping window as a user would: a test writes an import file, sets it as the source,
// scripts the prompts, clicks Update and waits until the window stops working. Results are then
// read from the window's controls and straight from the database tables. The tests that interrupt
// an import first move the data to a shared file and lock it, so that the import can't finish
// before the questions are answered. A seeded translation row and a seeded error row tell a
// rollback from a finished update.
const QString kUpdated = QStringLiteral("The Translation Table Updated Successfully");

class ImportThroughWindowTest : public MappingFixture {
protected:
    // The base class comes first, as the rows go into the database it sets up. KEEP-1 carries unit
    // 12, so an update that writes unit 1 is visible, and the "from before" error row disappears
    // only when an import really replaces the errors.
    void SetUp() override {
        MappingFixture::SetUp();
        sql(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) "
                           "VALUES ('KEEP-1', 'Kept', 'kept', 12)"));
        sql(QStringLiteral("INSERT INTO tblImportErrors (ErrorDescription, ScanCode, ReturnCode, "
                           "Unit) VALUES ('from before', 'x', 'y', 1)"));
    }

    // The rows of a table as "a|b|..." texts, in table order.
    QStringList rows(const QString& select) {
        // `dataPath` stays empty until useSharedDatabase() fills it, so the same helpers read
        // whichever database holds the translation data.
        return rowsOf(dataPath.isEmpty() ? dbPath() : dataPath, select);
    }
    QStringList table() {
        return rows(QStringLiteral("SELECT ScanValue, ReturnValue, Unit FROM tblScanReturn"));
    }
    QStringList errors() { return rows(QStringLiteral("SELECT * FROM tblImportErrors")); }

    // A custom file long enough that the import reports its progress many times.
    QString longFile() {
        // Lines run from "RET-0,SCAN-0,item" to "RET-2999,SCAN-2999,item". None has the seeded
        // scan value, so a full import adds 3000 rows.
        QByteArray bytes;
        for (int i = 0; i < 3000; ++i) {
            bytes += "RET-" + QByteArray::number(i) + ",SCAN-" + QByteArray::number(i) + ",item\n";
        }
        return writeFile(QStringLiteral("long.csv"), bytes);
    }

    // The translation data in a shared database of its own (the settings stay local).
    void useSharedDatabase() {
        dataPath = folder.filePath(QStringLiteral("shared.mdb"));
        // Copied after SetUp has seeded the local file, so the shared one starts with the same two
        // rows.
        ASSERT_TRUE(QFile::copy(dbPath(), dataPath));
        appSettings().IsDBShared = true;
        appSettings().SharedDataBase = dataPath;
    }

    // Another program holds the write lock of the shared database: the import cannot get
    // past its start until the lock goes.
    struct WriteLock {
        // Setting ComPort to itself changes no value, but as a write statement it makes SQLite
        // take the write lock, which the open transaction then keeps.
        explicit WriteLock(const QString& path) : db(Database::open(path)) {
            db.beginTransaction();
            db.execute(QStringLiteral("UPDATE tblSettings SET ComPort = ComPort"));
        }
        // May be called more than once: a test releases early and the destructor calls it again,
        // when the closed database makes it do nothing.
        void release() {
            if (db.isOpen()) {
                db.rollbackTransaction();
                db.close();
            }
        }
        ~WriteLock() { release(); }
        Database db;
    };

    QString dataPath;

    bool waitEnded(frmMap* map) {
        return waitFor([map] { return !map->isWorking(); }, 20000);
    }
};

TEST_F(ImportThroughWindowTest, AnUpdateShowsItsCountsAndTheRejectedLinesReadOnly) {
    const QString csv = writeFile(QStringLiteral("items.csv"), "ABC-1,B-770,Blue widget\n"
                                                               "keep,KEEP-1\n"
                                                               "NO-SCAN,\n"
                                                               ",0123\n"
                                                               "GONE,GONE\n");
    frmMap* map = openMap();
    source(map)->setText(csv);
    // Only the start of the text is given here; the counts that follow it are compared in full
    // below.
    prompts.expectMessage(kUpdated, PromptAnswer::Ok);
    click(map, QStringLiteral("cmdUpdateDB"));
    // Running: no second import or preview, and a Cancel beside the bar.
    EXPECT_TRUE(map->isWorking());
    for (const char* off : {"cmdUpdateDB", "cmdItemPrev", "cmdBrowseItmSrc", "txtItemSrc"}) {
        EXPECT_FALSE(control<QWidget>(map, off)->isEnabled()) << off;
    }
    EXPECT_FALSE(map->findChild<QAction*>(QStringLiteral("mnuFUpdate"))->isEnabled());
    EXPECT_TRUE(control<QWidget>(map, "pbarMap")->isVisible());
    EXPECT_TRUE(control<QWidget>(map, "cmdCancel")->isVisible());
    // Called directly, because the button is disabled and a click would not reach the handler. The
    // single message checked below shows that no second import ran.
    map->cmdUpdateDB_Click(); // ignored while the import runs
    ASSERT_TRUE(waitEnded(map));

    // The success message names the counts, as the label below the bar does.
    const QString counts = QStringLiteral("added 1, updated 1, deleted 0, rejected 2, excluded 0");
    EXPECT_EQ(prompts.messages(), QStringList{kUpdated + QStringLiteral("\r\n") + counts});
    EXPECT_EQ(prompts.shown().back().icon, PromptIcon::Information);
    EXPECT_EQ(control<QLabel>(map, "lblProgress")->text(), counts);
    EXPECT_TRUE(control<QLabel>(map, "lblProgress")->isVisible());
    EXPECT_FALSE(control<QWidget>(map, "pbarMap")->isVisible());
    EXPECT_TRUE(control<QWidget>(map, "cmdUpdateDB")->isEnabled());
    // KEEP-1 keeps its place in the table while its return value goes from Kept to keep and its
    // unit from 12 to 1; the new row follows it.
    EXPECT_EQ(table(), (QStringList{"KEEP-1|keep|1", "B-770|ABC-1|1"}));
    EXPECT_EQ(stored(QStringLiteral("Source")).toString(), csv);
    EXPECT_EQ(stored(QStringLiteral("CustomReturn")).toString(), QStringLiteral("Column 1"));

    ASSERT_TRUE(control<QWidget>(map, "cmdRejected")->isVisible());
    click(map, QStringLiteral("cmdRejected"));
    auto* list = map->findChild<frmRejectedLines*>();
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isVisible());
    auto* view = control<QTableView>(list, "grdRejected");
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Only this import's two rejections are listed, in file order; the seeded error row is gone.
    ASSERT_EQ(view->model()->rowCount(), 2);
    EXPECT_EQ(view->model()->index(0, 0).data().toString(), QStringLiteral("No Scan Value"));
    EXPECT_EQ(view->model()->index(1, 1).data().toString(), QStringLiteral("0123"));
    EXPECT_FALSE(view->accessibleName().isEmpty());

    click(list, QStringLiteral("cmdCopy"));
    // A missing value appears as a single space between the tabs, not as an empty field.
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("ErrorDescription\tScanCode\tReturnCode\tUnit\n"
                             "No Scan Value\t \tNO-SCAN\t1\n"
                             "No Return Value\t0123\t \t1\n"));

    const QString csvOut = folder.filePath(QStringLiteral("rejected.csv"));
    prompts.expectSaveFile(csvOut);
    click(list, QStringLiteral("cmdSaveCsv"));
    QFile saved(csvOut);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // The file starts with the UTF-8 byte order mark and ends its lines with CR LF. The literal is
    // split after \xBF because the E of ErrorDescription is a hex digit and would otherwise be
    // read as part of the escape.
    EXPECT_EQ(saved.readAll(), QByteArray("\xEF\xBB\xBF"
                                          "ErrorDescription,ScanCode,ReturnCode,Unit\r\n"
                                          "No Scan Value, ,NO-SCAN,1\r\n"
                                          "No Return Value,0123, ,1\r\n"));
    closeMap(map);
}

TEST_F(ImportThroughWindowTest, CancelAsksThenStopsTheImportAndKeepsTheTablesAsTheyWere) {
    const QString csv = longFile();
    useSharedDatabase();
    // Taken after the switch to the shared database, so that this and the later comparison read
    // the same file.
    const QStringList before = table();
    frmMap* map = openMap();
    source(map)->setText(csv);
    // Locked after the window has opened and before Update is clicked, which keeps the import
    // waiting through both questions.
    WriteLock lock(dataPath);
    click(map, QStringLiteral("cmdUpdateDB"));
    ASSERT_TRUE(map->isWorking());
    // No: the import goes on.
    prompts.expectMessage(QStringLiteral("Stop the import?"), PromptAnswer::No);
    click(map, QStringLiteral("cmdCancel"));
    EXPECT_TRUE(map->isWorking());
    EXPECT_EQ(prompts.shown().back().buttons, PromptButtons::YesNo);
    prompts.expectMessage(QStringLiteral("Stop the import?"), PromptAnswer::Yes);
    click(map, QStringLiteral("cmdCancel"));
    // Released only after Yes; the other way round, the import could finish before the cancel
    // reached it.
    lock.release();
    ASSERT_TRUE(waitEnded(map));

    EXPECT_FALSE(prompts.messages().contains(kUpdated));
    EXPECT_EQ(table(), before);
    // The old error row is still there, so the rollback covers the error table as well as the
    // translations.
    EXPECT_EQ(errors(), QStringList{"from before|x|y|1"});
    EXPECT_TRUE(control<QLabel>(map, "lblProgress")->text().contains(QStringLiteral("cancelled")));
    EXPECT_FALSE(control<QWidget>(map, "cmdRejected")->isVisible());
    EXPECT_FALSE(map->lastCounts().has_value());

    // The window is usable again: the same import now runs to its end.
    prompts.expectMessage(kUpdated, PromptAnswer::Ok);
    click(map, QStringLiteral("cmdUpdateDB"));
    ASSERT_TRUE(waitEnded(map));
    ASSERT_TRUE(map->lastCounts().has_value());
    EXPECT_EQ(map->lastCounts()->added, 3000);
    // The 3000 imported rows and the seeded KEEP-1.
    EXPECT_EQ(table().size(), 3001);
    closeMap(map);
}

TEST_F(ImportThroughWindowTest, ClosingDuringAnImportAsksThenRollsBackAndCloses) {
    const QString csv = longFile();
    useSharedDatabase();
    const QStringList before = table();
    main->show();
    frmMap* map = openMap();
    // Turns null when the window is destroyed, so the wait below never touches a deleted object.
    QPointer<frmMap> watch(map);
    source(map)->setText(csv);
    WriteLock lock(dataPath);
    click(map, QStringLiteral("cmdUpdateDB"));
    prompts.expectMessage(QStringLiteral("An import is running"), PromptAnswer::No);
    // Closing is tried in two ways, the Exit button here and close() below, and both have to ask.
    click(map, QStringLiteral("cmdExit"));
    EXPECT_TRUE(map->isVisible());
    EXPECT_TRUE(map->isWorking());
    prompts.expectMessage(QStringLiteral("An import is running"), PromptAnswer::Yes);
    map->close();
    lock.release();
    ASSERT_TRUE(waitFor(
        [&watch] {
            // Qt holds back deleteLater() deletions until control returns to a suitable event
            // loop, which may not happen inside a test, so they are delivered by hand.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return watch.isNull();
        },
        20000));
    EXPECT_FALSE(prompts.messages().contains(kUpdated));
    EXPECT_EQ(table(), before);
    EXPECT_EQ(errors(), QStringList{"from before|x|y|1"});
    EXPECT_TRUE(main->isVisible());
    // The chosen source stays stored although the import itself was rolled back.
    EXPECT_EQ(stored(QStringLiteral("Source")).toString(), csv);
}

TEST_F(ImportThroughWindowTest, AFailedImportIsReportedWithoutSuccessAndChangesNothing) {
    // A line far longer than any item line: the engine refuses the file.
    QByteArray bytes = "GOOD,G-1\n";
    // Two MiB of x in one field. The valid line before it matters: GOOD must not be left in the
    // table when the file is refused later on.
    bytes += QByteArray(2 * 1024 * 1024, 'x') + ",LONG\n";
    const QString csv = writeFile(QStringLiteral("bad.csv"), bytes);
    const QStringList before = table();
    frmMap* map = openMap();
    source(map)->setText(csv);
    // Matches only the fixed start of the message, so the test does not depend on the error
    // number.
    prompts.expectMessage(QStringLiteral("Error # "), PromptAnswer::Ok);
    click(map, QStringLiteral("cmdUpdateDB"));
    ASSERT_TRUE(waitEnded(map));
    EXPECT_EQ(prompts.shown().back().icon, PromptIcon::Critical);
    EXPECT_FALSE(prompts.messages().contains(kUpdated));
    EXPECT_EQ(table(), before);
    EXPECT_EQ(errors(), QStringList{"from before|x|y|1"});
    EXPECT_TRUE(control<QLabel>(map, "lblProgress")->text().contains(QStringLiteral("failed")));
    closeMap(map);
}

TEST_F(ImportThroughWindowTest, AnIifUpdateUsesTheChosenFields) {
    const QString iif = writeFile(QStringLiteral("items.iif"),
                                  "!INVITEM\tNAME\tREFNUM\r\n!CLASS\r\n!CUSTITEMDICT\r\n"
                                  "INVITEM\tWidget\t101\r\nINVITEM\tNoScan\t\r\n");
    frmMap* map = openMap();
    source(map)->setText(iif);
    // REFNUM is chosen as the scan field, so Widget is stored under 101. findText() gives -1 for a
    // missing entry, which would leave the list with nothing selected.
    scanList(map, 0)->setCurrentIndex(scanList(map, 0)->findText(QStringLiteral("REFNUM")));
    prompts.expectMessage(kUpdated, PromptAnswer::Ok);
    click(map, QStringLiteral("cmdUpdateDB"));
    ASSERT_TRUE(waitEnded(map));
    // KEEP-1 is not in the file and keeps its return value and its unit 12.
    EXPECT_EQ(table(), (QStringList{"KEEP-1|Kept|12", "101|Widget|1"}));
    // NoScan has an empty REFNUM and is rejected. The reason is worded differently from the "No
    // Scan Value" of a custom file, and the blank code is again stored as a space.
    EXPECT_EQ(errors(), QStringList{"Scan Code is blank| |NoScan|1"});
    EXPECT_EQ(control<QLabel>(map, "lblProgress")->text(),
              QStringLiteral("added 1, updated 0, deleted 0, rejected 1, excluded 0"));
    EXPECT_EQ(stored(QStringLiteral("CustomScan")).toString(), QStringLiteral("REFNUM"));
    closeMap(map);
}

} // namespace
