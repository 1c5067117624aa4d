// The mapping window with a saved QuickBooks company document as its source: the custom
// field names it offers, asked beside the window under the timed message window; the
// preview and the update read through the QuickBooks reader; QuickBooks' failure statuses
// and a document that cannot be read shown in their boxes, with nothing changed.
#include "MappingFixture.h"

#include "mapping/frmPreview.h"
#include "mapping/quickbooks/QuickBooksLink.h"
#include "ui/common/frmMessage.h"

#include <QLabel>

namespace {

// Runs the mapping window against company documents composed here as text, so no QuickBooks has to
// be present. Naming a document starts work that fills scan list 1 with custom field names;
// Preview and Update each start further work that reads the items. The cases wait for one piece of
// work to end before they rely on its result, except where they name another source or close the
// window in the middle on purpose. An expected box is scripted before the step that raises it.
// Each case starts from the same seeded entry and error row, which show whether a run changed
// anything.
const QString kUpdated = QStringLiteral("The Translation Table Updated Successfully");

// A company document: the answer to the item query and to the custom field definition
// query, as QuickBooks gives them.
QByteArray companyDocument(const QByteArray& itemStatus = "0",
                           const QByteArray& definitionStatus = "0") {
    // Any item status but "0" brings the text "A query failed", which the case for status 3100
    // expects to find again in the box.
    const QByteArray statusText = itemStatus == "0" ? "Status OK" : "A query failed";
    // Four items in order: Bolt with barcode 0123, Nut without one, the service Fit with SERV-1
    // and the group Kit with keep-1. They are written even under a failure status, so a failing
    // case also shows that the items are then not used. The severity is "Error" even with status
    // 0, so success has to be told by the code alone.
    return "<?xml version=\"1.0\"?>\n<?qbxml version=\"2.0\"?>\n<QBXML><QBXMLMsgsRs>\n"
           "<ItemQueryRs requestID=\"1\" statusCode=\"" +
           itemStatus + "\" statusSeverity=\"Error\" statusMessage=\"" + statusText +
           "\">\n"
           "<ItemInventoryRet><Name>Bolt</Name><FullName>Hardware:Bolt</FullName>"
           "<SalesDesc>Steel bolt</SalesDesc><DataExtRet><OwnerID>0</OwnerID>"
           "<DataExtName>Barcode</DataExtName><DataExtType>STR255TYPE</DataExtType>"
           "<DataExtValue>0123</DataExtValue></DataExtRet></ItemInventoryRet>\n"
           "<ItemNonInventoryRet><Name>Nut</Name><FullName>Hardware:Nut</FullName>"
           "</ItemNonInventoryRet>\n"
           "<ItemServiceRet><Name>Fit</Name><FullName>Fitting</FullName><DataExtRet>"
           "<OwnerID>0</OwnerID><DataExtName>Barcode</DataExtName>"
           "<DataExtValue>SERV-1</DataExtValue></DataExtRet></ItemServiceRet>\n"
           "<ItemGroupRet><Name>Kit</Name><FullName>Kit</FullName><ItemDesc>A kit</ItemDesc>"
           "<DataExtRet><OwnerID>0</OwnerID><DataExtName>Barcode</DataExtName>"
           "<DataExtValue>keep-1</DataExtValue></DataExtRet></ItemGroupRet>\n"
           "</ItemQueryRs>\n"
           "<DataExtDefQueryRs requestID=\"2\" statusCode=\"" +
           definitionStatus + "\" statusSeverity=\"Error\" statusMessage=\"" +
           (definitionStatus == "0" ? QByteArray("Status OK") : QByteArray("No definitions")) +
           "\">\n"
           "<DataExtDefRet><OwnerID>0</OwnerID><DataExtName>Barcode</DataExtName>"
           "<DataExtType>STR255TYPE</DataExtType></DataExtDefRet>\n"
           "<DataExtDefRet><OwnerID>{6B063959-81B0-4622-85D6-F548C8CCB517}</OwnerID>"
           "<DataExtName>Private</DataExtName><DataExtType>STR255TYPE</DataExtType>"
           "</DataExtDefRet>\n"
           "<DataExtDefRet><OwnerID>0</OwnerID><DataExtName>Colour</DataExtName>"
           "<DataExtType>STR255TYPE</DataExtType></DataExtDefRet>\n"
           "</DataExtDefQueryRs>\n</QBXMLMsgsRs></QBXML>\n";
}

// Adds the seeded rows and the readers of the two tables they go into, so that a case can compare
// whole tables before and after a run.
class QuickBooksThroughWindowTest : public MappingFixture {
protected:
    void SetUp() override {
        MappingFixture::SetUp();
        // The capitals matter: the kit's barcode is "keep-1", so the update finds this entry only
        // if it compares without regard to case. Unit 12 lets an overwritten entry, which gets 1,
        // be told from an untouched one.
        sql(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) "
                           "VALUES ('KEEP-1', 'Kept', 'kept', 12)"));
        // A row left by an earlier run. A completed update replaces it, and a failed read has to
        // leave it in place.
        sql(QStringLiteral("INSERT INTO tblImportErrors (ErrorDescription, ScanCode, ReturnCode, "
                           "Unit) VALUES ('from before', 'x', 'y', 1)"));
    }
    QStringList rows(const QString& select) { return rowsOf(dbPath(), select); }
    // Ordered by rowid, so an updated entry keeps its place ahead of one added after it.
    QStringList table() {
        return rows(QStringLiteral(
            "SELECT ScanValue, ReturnValue, Descrip, Unit FROM tblScanReturn ORDER BY rowid"));
    }
    QStringList errors() {
        return rows(QStringLiteral("SELECT ErrorDescription, ScanCode, ReturnCode, Unit FROM "
                                   "tblImportErrors ORDER BY rowid"));
    }

    // Waits up to 20 seconds, and ends sooner when the window is idle.
    static bool waitEnded(frmMap* map) {
        return waitFor([map] { return !map->isWorking(); }, 20000);
    }
    // Names the document as the source and waits until QuickBooks' field names are in.
    void chooseSource(frmMap* map, const QString& path) {
        source(map)->setText(path);
        // A failed ASSERT leaves only this helper; the case that called it runs on and fails
        // further at its own checks.
        ASSERT_TRUE(waitEnded(map));
    }
    // Reads scan list 1, the one shown for a company document, in the order it offers its names.
    static QStringList offered(frmMap* map) {
        QStringList out;
        for (int i = 0; i < scanList(map, 1)->count(); ++i) {
            out << scanList(map, 1)->itemText(i);
        }
        return out;
    }
};

TEST_F(QuickBooksThroughWindowTest, OffersTheCustomFieldNamesBesideTheWindowThenUpdatesTheTable) {
    const QString document = writeFile(QStringLiteral("shop.qbxml"), companyDocument());
    // Colour is second in the list, so finding it selected shows that the remembered choice was
    // used and not simply the first entry.
    sql(QStringLiteral("UPDATE tblSettings SET CustomScan = 'Colour'"));
    frmMap* map = openMap();
    source(map)->setText(document);
    // Asked on the work's thread, under the timed message window.
    EXPECT_TRUE(map->isWorking());
    EXPECT_FALSE(source(map)->isEnabled());
    auto* message = map->findChild<frmMessage*>();
    ASSERT_NE(message, nullptr);
    EXPECT_TRUE(message->isVisible());
    EXPECT_EQ(control<QLabel>(message, "lbMessage")->text(),
              QStringLiteral("Connecting to QuickBooks\r\nGetting Custom Field Names"));
    ASSERT_TRUE(waitEnded(map));
    // The closed message window is deleted later by the event loop. The deletion is carried out
    // here, or the search below could still find it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(map->findChild<frmMessage*>(), nullptr) << "the message window stays open";

    EXPECT_EQ(map->FileType(), 0);
    EXPECT_EQ(visibleScanList(map), 1);
    // The older path: public (owner 0) names only, the remembered one selected.
    EXPECT_EQ(offered(map), (QStringList{"Barcode", "Colour"}));
    EXPECT_EQ(scanList(map, 1)->currentText(), QStringLiteral("Colour"));
    EXPECT_TRUE(prompts.shown().empty());

    // Moves the choice from Colour to Barcode, the field that the items carry.
    scanList(map, 1)->setCurrentIndex(0);
    // The scripted text is only the beginning of the message; the counts that follow it are
    // compared in full further down.
    prompts.expectMessage(kUpdated, PromptAnswer::Ok);
    click(map, QStringLiteral("cmdUpdateDB"));
    EXPECT_TRUE(map->isWorking());
    EXPECT_TRUE(control<QWidget>(map, "pbarMap")->isVisible());
    EXPECT_FALSE(control<QWidget>(map, "cmdItemPrev")->isEnabled());
    map->cmdUpdateDB_Click(); // ignored while the read runs
    ASSERT_TRUE(waitEnded(map));

    // The bolt is added, the kit updates KEEP-1, the nut is rejected and the service is excluded,
    // which makes one of each and no deletion.
    EXPECT_EQ(
        prompts.messages(),
        QStringList{kUpdated +
                    QStringLiteral("\r\nadded 1, updated 1, deleted 0, rejected 1, excluded 1")});
    // Services are not read by "QuickBooks"; the kit keeps the stored scan value of the
    // entry it matches; the nut has no barcode.
    EXPECT_EQ(table(), (QStringList{"KEEP-1|Kit|A kit|1", "0123|Hardware:Bolt|Steel bolt|1"}));
    // The nut's row has an empty scan code and unit 0. The seeded error is gone, and the excluded
    // service is counted but leaves no row here.
    EXPECT_EQ(errors(), QStringList{"Custom Field is not Found||Hardware:Nut|0"});
    ASSERT_TRUE(map->lastCounts().has_value());
    EXPECT_EQ(control<QLabel>(map, "lblProgress")->text(),
              QStringLiteral("added 1, updated 1, deleted 0, rejected 1, excluded 1"));
    EXPECT_EQ(stored(QStringLiteral("Source")).toString(), document);
    EXPECT_EQ(stored(QStringLiteral("CustomScan")).toString(), QStringLiteral("Barcode"));
    closeMap(map);

    // Reopened, the remembered document is asked again and its choice restored.
    map = openMap();
    // Opening the window starts the query for names by itself, so the list can be read only after
    // this wait.
    ASSERT_TRUE(waitEnded(map));
    EXPECT_EQ(scanList(map, 1)->currentText(), QStringLiteral("Barcode"));
    closeMap(map);
}

TEST_F(QuickBooksThroughWindowTest, PreviewShowsTheImportsEntriesThenTheItemsItLeavesOut) {
    const QString document = writeFile(QStringLiteral("shop.QBXML"), companyDocument());
    frmMap* map = openMap();
    chooseSource(map, document);
    // The field name is typed instead of picked, which the list allows.
    scanList(map, 1)->setEditText(QStringLiteral("Barcode"));
    click(map, QStringLiteral("cmdItemPrev"));
    EXPECT_TRUE(map->isWorking());
    ASSERT_TRUE(waitEnded(map));
    frmPreview* preview = map->previewWindow();
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(control<QLineEdit>(preview, "txtScan(0)")->text(), QStringLiteral("0123"));
    EXPECT_EQ(control<QLineEdit>(preview, "txtReturn")->text(), QStringLiteral("Hardware:Bolt"));
    // The two entries come first, then the items left out, each with its reason and its place in
    // the document: Nut is item 2 and Fit is item 3. Their unit is NULL, hence the empty last
    // field. The kit appears as "keep-1", as the document spells it and not as the table does.
    EXPECT_EQ(
        rows(QStringLiteral("SELECT PrevScan, PrevReturn, Unit FROM tblPreview ORDER BY "
                            "rowid")),
        (QStringList{"0123|Hardware:Bolt|1", "keep-1|Kit|1", "Custom Field is not Found|item 2|",
                     "Item Kind SERV Is Excluded|item 3|"}));
    // The preview fills tblPreview alone; the translation table keeps its entry with unit 12.
    EXPECT_EQ(table(), QStringList{"KEEP-1|Kept|kept|12"});
    EXPECT_TRUE(prompts.shown().empty());
    closeMap(map);
}

// A status of the item query with the text and the icon of the box it has to raise.
struct StatusCase {
    const char* itemStatus;
    const char* text;
    PromptIcon icon;
};

TEST_F(QuickBooksThroughWindowTest, AFailureStatusIsShownFromQuickBooksAndChangesNothing) {
    // Status 1 means that nothing was found and is told as information. Status 3100 is a real
    // failure, told as a warning with its code, message and severity put together.
    const StatusCase cases[] = {
        {"1", "No invoice is found", PromptIcon::Information},
        {"3100",
         "Error occured.  Status Code = 3100, Status Message = A query failed, Status Severity = "
         "Error",
         PromptIcon::Warning},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.itemStatus);
        const QString document = writeFile(QStringLiteral("status%1.qbxml").arg(c.itemStatus),
                                           companyDocument(c.itemStatus));
        // The prompter's record grows over the rounds and is not cleared, so the checks count from
        // here.
        const std::size_t before = prompts.shown().size();
        frmMap* map = openMap();
        // The definition query in this document succeeds, so naming it raises no box and the
        // failure first appears with the update.
        chooseSource(map, document);
        scanList(map, 1)->setEditText(QStringLiteral("Barcode"));
        prompts.expectMessage(QString::fromLatin1(c.text), PromptAnswer::Ok);
        click(map, QStringLiteral("cmdUpdateDB"));
        ASSERT_TRUE(waitEnded(map));
        // Only QuickBooks' box: no success message follows it.
        ASSERT_EQ(prompts.shown().size(), before + 1);
        EXPECT_EQ(prompts.shown().back().text, QString::fromLatin1(c.text));
        EXPECT_EQ(prompts.shown().back().title, QStringLiteral("Message from QuickBooks"));
        EXPECT_EQ(prompts.shown().back().icon, c.icon);
        EXPECT_EQ(table(), QStringList{"KEEP-1|Kept|kept|12"});
        EXPECT_EQ(errors(), QStringList{"from before|x|y|1"});
        // A failed read leaves no counts, so an empty value here tells it from a run that changed
        // nothing.
        EXPECT_FALSE(map->lastCounts().has_value());
        EXPECT_TRUE(control<QWidget>(map, "cmdUpdateDB")->isEnabled());

        // The preview shows its empty state after the same box.
        prompts.expectMessage(QString::fromLatin1(c.text), PromptAnswer::Ok);
        // The preview reads the items anew and meets the same status, which is why the box is
        // scripted a second time.
        click(map, QStringLiteral("cmdItemPrev"));
        ASSERT_TRUE(waitEnded(map));
        ASSERT_NE(map->previewWindow(), nullptr);
        EXPECT_EQ(control<QLineEdit>(map->previewWindow(), "txtReturn")->text(),
                  QStringLiteral("Empty"));
        closeMap(map);
    }

    // The definition query: status 1 is an empty list without a word, any other is told.
    const std::size_t before = prompts.shown().size();
    frmMap* map = openMap();
    chooseSource(map, writeFile(QStringLiteral("nodefs.qbxml"), companyDocument("0", "1")));
    // The size was taken before the window opened, so this also covers the query that opening may
    // start for a remembered source.
    EXPECT_EQ(prompts.shown().size(), before);
    EXPECT_EQ(scanList(map, 1)->currentText(), QStringLiteral("No Choices"));
    prompts.expectMessage(QStringLiteral("Status Code = 500,"), PromptAnswer::Ok);
    // Named in the window that is already open, so one window takes both answers. The list ends up
    // without choices each time, and only the second answer raises a box.
    chooseSource(map, writeFile(QStringLiteral("baddefs.qbxml"), companyDocument("0", "500")));
    ASSERT_EQ(prompts.shown().size(), before + 1);
    EXPECT_EQ(prompts.shown().back().title, QStringLiteral("Message from QuickBooks"));
    EXPECT_EQ(prompts.shown().back().icon, PromptIcon::Warning);
    EXPECT_EQ(scanList(map, 1)->currentText(), QStringLiteral("No Choices"));
    closeMap(map);
}

TEST_F(QuickBooksThroughWindowTest, ADocumentThatIsNotXmlIsAnErrorAndNothingChanges) {
    const QString document =
        writeFile(QStringLiteral("broken.qbxml"), "ITEM\tBolt\t0123\r\nnot < xml & at all");
    frmMap* map = openMap();
    // Scripted before the source is named, because naming it already reads the document.
    prompts.expectMessage(QStringLiteral("could not be read"), PromptAnswer::Ok);
    chooseSource(map, document);
    ASSERT_EQ(prompts.shown().size(), 1U);
    EXPECT_EQ(prompts.shown().back().title, QStringLiteral("Error"));
    EXPECT_EQ(prompts.shown().back().icon, PromptIcon::Warning);
    EXPECT_EQ(scanList(map, 1)->currentText(), QStringLiteral("No Choices"));

    // The list offers nothing, but a name can still be typed. The update then reads the document
    // again and fails in the same way, with a second box and both tables as they were.
    scanList(map, 1)->setEditText(QStringLiteral("Barcode"));
    prompts.expectMessage(QStringLiteral("could not be read"), PromptAnswer::Ok);
    click(map, QStringLiteral("cmdUpdateDB"));
    ASSERT_TRUE(waitEnded(map));
    ASSERT_EQ(prompts.shown().size(), 2U);
    EXPECT_EQ(prompts.shown().back().title, QStringLiteral("Error"));
    EXPECT_EQ(prompts.shown().back().icon, PromptIcon::Warning);
    EXPECT_EQ(table(), QStringList{"KEEP-1|Kept|kept|12"});
    EXPECT_EQ(errors(), QStringList{"from before|x|y|1"});
    EXPECT_TRUE(control<QWidget>(map, "cmdUpdateDB")->isEnabled());
    closeMap(map);
}

TEST_F(QuickBooksThroughWindowTest, TheNamesShownAreThoseOfTheSourceNamedLast) {
    const QString first = writeFile(QStringLiteral("first.qbxml"), companyDocument());
    QByteArray other = companyDocument();
    // The documents differ in this one name, so the list tells which of them was asked: Colour for
    // the first, Size for the second.
    other.replace("Colour", "Size");
    const QString second = writeFile(QStringLiteral("second.qbxml"), other);
    const QString csv = writeFile(QStringLiteral("items.csv"), "a,b\n");

    // Named while the first company is being asked: the second one's names are shown.
    frmMap* map = openMap();
    source(map)->setText(first);
    // The case depends on the first query still running when the second source is named.
    ASSERT_TRUE(map->isWorking());
    source(map)->setText(second);
    // An idle window alone does not prove that the second company's names are in, so the wait also
    // asks for a filled list.
    ASSERT_TRUE(waitFor([map] { return !map->isWorking() && scanList(map, 1)->count() > 0; }));
    EXPECT_EQ(offered(map), (QStringList{"Barcode", "Size"}));
    EXPECT_EQ(quickBooksLink().CompanyFile, second);

    // Another kind named meanwhile keeps its own list.
    source(map)->setText(first);
    source(map)->setText(csv);
    // The first company's query is still under way when the file is named; once it has ended, the
    // window must still stand on the file's type and scan list.
    ASSERT_TRUE(waitEnded(map));
    EXPECT_EQ(map->FileType(), 3);
    EXPECT_EQ(visibleScanList(map), 3);

    // Closing while names are asked closes once they have come, without a question.
    source(map)->setText(first);
    QPointer<frmMap> watch(map);
    map->close();
    ASSERT_TRUE(waitFor([&watch] {
        // The window goes by a deferred deletion, so each turn of the wait carries out what is
        // pending; the guarded pointer turns null when it is gone.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return watch.isNull();
    }));
    EXPECT_TRUE(prompts.shown().empty());
    // Closing stores the source named last, although its names were never waited for.
    EXPECT_EQ(stored(QStringLiteral("Source")).toString(), first);
}

} // namespace
