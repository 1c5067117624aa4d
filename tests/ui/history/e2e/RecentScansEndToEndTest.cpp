// An unknown code scanned on a real pseudo-terminal is typed raw into an xterm on a private
// Xvfb; it is mapped through the recent scans window while scanning stays on, and the
// next scan of the code is typed translated. The window itself runs on the offscreen
// platform, so the xterm keeps the keyboard focus throughout.
#include "ControllerScanning.h"
#include "ScriptedPrompter.h"
#include "ui/history/frmMapScan.h"
#include "ui/history/frmRecentScans.h"

#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

namespace {

class RecentScansEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(m_scanning.start(&error, m_prompter)) << error.toStdString();
        AppSettingsRecord& s = appSettings();
        s.CRLF = true;
        s.ACK = false;
        s.ActivePattern = QStringLiteral("{RetVal}{TAB}{UoM}~");
        s.LocalDatabasePath = m_scanning.folder().filePath(QStringLiteral("dbscan.mdb"));
    }

    // Sends a scan and returns the line the xterm received for it.
    QByteArray scanned(const QByteArray& code) {
        return m_scanning.rig().scan(code + "\r\n", 20000);
    }

    ScriptedPrompter m_prompter;
    ControllerScanning m_scanning;
};

TEST_F(RecentScansEndToEnd, AnUnknownCodeMappedInTheWindowIsTypedTranslatedNextTime) {
    m_scanning.controller().cmdScan_Click();
    ASSERT_TRUE(m_scanning.controller().isScanning())
        << m_prompter.messages().join(u'|').toStdString();
    frmRecentScans window(m_scanning.controller().history());
    window.show();

    EXPECT_EQ(scanned("4006381333931"), QByteArray("4006381333931\t1"));

    QTableView* grid = window.grid();
    ASSERT_EQ(grid->model()->rowCount(), 1);
    EXPECT_EQ(grid->model()->index(0, 4).data().toString(), QStringLiteral("Not in the table"));
    grid->selectionModel()->select(grid->model()->index(0, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("cmdMap")), Qt::LeftButton);
    frmMapScan* map = window.mapDialog();
    ASSERT_NE(map, nullptr);
    QTest::keyClicks(map->findChild<QLineEdit*>(QStringLiteral("txtReturnValue")),
                     QStringLiteral("PEN-BLUE (10%)"));
    QTest::keyClicks(map->findChild<QLineEdit*>(QStringLiteral("txtDescrip")),
                     QStringLiteral("Ballpoint pen"));
    QLineEdit* unit = map->findChild<QLineEdit*>(QStringLiteral("txtUnit"));
    unit->selectAll();
    QTest::keyClicks(unit, QStringLiteral("12"));
    QTest::mouseClick(map->findChild<QPushButton*>(QStringLiteral("cmdOK")), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window.mapDialog(), nullptr);
    EXPECT_TRUE(m_scanning.controller().isScanning()) << "mapping never stops scanning";

    EXPECT_EQ(scanned("4006381333931"), QByteArray("PEN-BLUE (10%)\t12"));
    EXPECT_EQ(grid->model()->rowCount(), 2);
    EXPECT_EQ(grid->model()->index(0, 4).data().toString(), QStringLiteral("Translated"));
    EXPECT_TRUE(m_prompter.shown().empty()) << m_prompter.messages().join(u'|').toStdString();
    EXPECT_EQ(m_scanning.rig().target().pending(), QByteArray());
    m_scanning.controller().cmdScan_Click();
}

} // namespace
