// The mapping window beside a real main window and tray on a fresh copy of the delivered
// databases, with the per-user settings in a folder of the test's own.
#pragma once

#include "MainWindowFixture.h"

#include "mapping/MappingWindows.h"
#include "mapping/frmMap.h"
#include "mapping/quickbooks/QuickBooksLink.h"
#include "store/SettingsStore.h"
#include "ui/common/AppContext.h"

#include <QAbstractButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class MappingFixture : public MainWindowFixture {
public:
    // The rows a query gives in a database, each as "a|b|..." text, in the query's order.
    static QStringList rowsOf(const QString& path, const QString& select) {
        QStringList out;
        Database db = Database::open(path);
        Recordset rs = db.openRecordset(select, RecordsetType::Snapshot);
        while (!rs.atEOF()) {
            QStringList fields;
            for (int i = 0; i < rs.fieldCount(); ++i) {
                fields << rs.value(i).toString();
            }
            out << fields.join(u'|');
            rs.MoveNext();
        }
        return out;
    }

    void SetUp() override {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        // As the program installs it at start-up.
        previousReader = setQuickBooksReader(std::make_unique<QbxmlQuickBooksReader>());
        windows = std::make_unique<MappingWindows>(context);
        main->refreshFeatureItems();
        tray->fillMenu();
        appSettings().Accounting = QStringLiteral("QuickBooks");
    }
    void TearDown() override {
        windows.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setQuickBooksReader(std::move(previousReader));
        MainWindowFixture::TearDown();
    }

    // Data > "... Item Map" from the main menu.
    frmMap* openMap() {
        main->findChild<QAction*>(QStringLiteral("mnuFMap"))->trigger();
        frmMap* map = windows->current();
        EXPECT_NE(map, nullptr) << "the mapping window did not open";
        return map;
    }

    template <typename T>
    static T* control(QWidget* window, const QString& name) {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << "no control " << name.toStdString();
        return w;
    }
    static void click(QWidget* window, const QString& name) {
        auto* b = control<QAbstractButton>(window, name);
        ASSERT_TRUE(b->isEnabled()) << name.toStdString() << " is disabled";
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static QLineEdit* source(QWidget* map) {
        return control<QLineEdit>(map, QStringLiteral("txtItemSrc"));
    }
    static QComboBox* scanList(QWidget* map, int i) {
        return control<QComboBox>(map, QStringLiteral("cmbItemMap(%1)").arg(i));
    }
    // The one scan list shown.
    static int visibleScanList(QWidget* map) {
        int shown = -1;
        for (int i = 0; i < 4; ++i) {
            if (scanList(map, i)->isVisibleTo(map)) {
                EXPECT_EQ(shown, -1) << "two scan lists shown";
                shown = i;
            }
        }
        return shown;
    }

    // A file in the program folder with these bytes; returns its path.
    QString writeFile(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QVariant stored(const QString& field) {
        Database db = Database::open(dbPath());
        Recordset rs = db.openRecordset(QStringLiteral("SELECT * FROM tblSettings"));
        return rs.atEOF() ? QVariant() : rs.value(field);
    }

    void closeMap(frmMap* map) {
        QPointer<frmMap> watch(map);
        click(map, QStringLiteral("cmdExit"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(watch.isNull()) << "the mapping window is still open";
    }

    QTemporaryDir settingsDir;
    // The program's settings, which the main window beside it reads, answered from the script.
    AppContext context{SettingsStore::instance(), prompts};
    std::unique_ptr<MappingWindows> windows;
    std::unique_ptr<QuickBooksReader> previousReader;
};
