// Rows for the translation table tests, written and read through the engine on a database
// file or a server alike.
#pragma once

#include "core/AppError.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"
#include "ui/table/TranslationTableReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace tablerows {

// Rows "S0000".."S<n-1>" with return values "R<i>", some without unit or description,
// then the rows whose number `gone` picks deleted again, so that row ids are missing in
// between.
inline void fill(const QString& at, int n, const std::function<bool(int)>& gone = {}) {
    Database db = Database::open(at);
    Database::Transaction tx(db);
    Statement ins = db.prepare(EngineSql{
        QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) VALUES "
                       "(?1, ?2, ?3, ?4)"),
        QStringLiteral(
            "INSERT INTO \"tblScanReturn\" (\"ScanValue\", \"ReturnValue\", \"Descrip\", "
            "\"Unit\") VALUES ($1, $2, $3, $4)")});
    for (int i = 0; i < n; ++i) {
        ins.reset();
        ins.bind(1, QStringLiteral("S%1").arg(i, 4, 10, QChar(u'0')));
        ins.bind(2, QStringLiteral("R%1").arg(i));
        ins.bind(3, i % 3 == 0 ? QVariant() : QVariant(QStringLiteral("D%1").arg(i)));
        ins.bind(4, i % 5 == 0 ? QVariant() : QVariant(double(i) / 2));
        ins.step();
    }
    if (gone) {
        Statement del = db.prepare(
            EngineSql{QStringLiteral("DELETE FROM tblScanReturn WHERE ScanValue = ?1"),
                      QStringLiteral("DELETE FROM \"tblScanReturn\" WHERE \"ScanValue\" = $1")});
        for (int i = 0; i < n; ++i) {
            if (gone(i)) {
                del.reset();
                del.bind(1, QStringLiteral("S%1").arg(i, 4, 10, QChar(u'0')));
                del.step();
            }
        }
    }
    tx.commit();
}

// Every row as one full read in row id order gives it.
inline std::vector<TranslationEntry> everything(const QString& at) {
    std::vector<TranslationEntry> all;
    Database db = Database::open(at);
    Statement st = db.prepare(
        EngineSql{QStringLiteral("SELECT rowid, ScanValue, ReturnValue, Unit, Descrip FROM "
                                 "tblScanReturn ORDER BY rowid"),
                  QStringLiteral("SELECT rowid, \"ScanValue\", \"ReturnValue\", \"Unit\", "
                                 "\"Descrip\" FROM \"tblScanReturn\" ORDER BY rowid")});
    while (st.step()) {
        all.push_back(
            {st.column(0).toLongLong(), st.column(1), st.column(2), st.column(3), st.column(4)});
    }
    return all;
}

// On a server: whether another connection may take the table for itself at once. It
// cannot while any connection holds a transaction that has read or changed it.
inline bool serverTableFree(const QString& uri) {
    Database other = Database::open(uri, 0);
    Database::Transaction tx(other);
    try {
        other.execute(EngineSql{
            {}, QStringLiteral("LOCK TABLE \"tblScanReturn\" IN ACCESS EXCLUSIVE MODE NOWAIT")});
    } catch (const AppError& e) {
        EXPECT_EQ(e.number, ErrNo::kDatabaseLocked) << e.description.toStdString();
        return false;
    }
    return true;
}

} // namespace tablerows
