// A temporary program folder with the delivered databases, item files written by the test,
// and readers of the tables an import writes.
#pragma once

#include "TempProgramFolder.h"
#include "import/ImportEngine.h"
#include "store/Database.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <map>
#include <utility>

class ImportFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.hasDeliveredDatabases()) << "build the delivered databases first";
    }

    QString dbPath() const { return m_folder.filePath(QStringLiteral("dbscan.mdb")); }
    QString accsysPath() const { return m_folder.filePath(QStringLiteral("accsys.mdb")); }
    ImportTarget target() const { return ImportTarget{dbPath(), accsysPath(), false, 5000}; }

    // Writes bytes as they stand (the test chooses encoding and line ends).
    QString writeFile(const QString& name, const QByteArray& bytes) const {
        const QString path = m_folder.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        EXPECT_EQ(f.write(bytes), bytes.size());
        return path;
    }

    // An IIF item line in the QuickBooks layout of the delivered accsys.mdb: field 1 is the
    // record keyword, then NAME 2, REFNUM 3, INVITEMTYPE 5, DESC 6, CUSTFLD1 22.
    static QByteArray iifLine(const std::map<int, QByteArray>& fields,
                              const QByteArray& keyword = "INVITEM") {
        QList<QByteArray> cells(30);
        cells[0] = keyword;
        for (const auto& [pos, value] : fields) {
            cells[pos - 1] = value;
        }
        return cells.join('\t');
    }
    // An item: name (the return code), scan (CUSTFLD1), description, kind.
    static QByteArray item(const QByteArray& name, const QByteArray& scan,
                           const QByteArray& desc = "", const QByteArray& kind = "INVENTORY") {
        return iifLine({{2, name}, {5, kind}, {6, desc}, {22, scan}});
    }
    // A QuickBooks item export around item lines.
    static QByteArray iifFile(const QList<QByteArray>& items, const QByteArray& eol = "\r\n") {
        QByteArray out = "!HDR\tPROD\tVER\r\nHDR\tQuickBooks\t1\r\n!CUSTITEMDICT\tINDEX\tLABEL\r\n"
                         "!ENDCUSTITEMDICT\r\n";
        out +=
            iifLine({{2, "NAME"}, {5, "INVITEMTYPE"}, {6, "DESC"}, {22, "CUSTFLD1"}}, "!INVITEM") +
            "\r\n";
        for (const QByteArray& l : items) {
            out += l + eol;
        }
        return out;
    }
    static IifSource iifSource(const QString& path,
                               const QString& scanField = QStringLiteral("CUSTFLD1")) {
        return IifSource{path, QStringLiteral("QuickBooks"), scanField, QStringLiteral("NAME")};
    }

    // Rows of a query on the local file as "a|b|c" texts of its first columns (no value
    // reads "<null>").
    QStringList rows(const QString& sql, int columns) const {
        Database db = Database::open(dbPath());
        Statement st = db.prepare(EngineSql{sql, {}});
        QStringList out;
        while (st.step()) {
            QStringList cells;
            for (int i = 0; i < columns; ++i) {
                const QVariant v = st.column(i);
                cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
            }
            out << cells.join(u'|');
        }
        return out;
    }
    QStringList entries() const {
        return rows(
            QStringLiteral(
                "SELECT ScanValue, ReturnValue, Descrip, Unit FROM tblScanReturn ORDER BY rowid"),
            4);
    }
    QStringList importErrors() const {
        return rows(QStringLiteral("SELECT ErrorDescription, ScanCode, ReturnCode, Unit FROM "
                                   "tblImportErrors ORDER BY rowid"),
                    4);
    }
    // Runs a statement on the local file.
    void exec(const QString& sql) const {
        Database db = Database::open(dbPath());
        db.execute(EngineSql{sql, {}});
    }

    TempProgramFolder m_folder;
};
