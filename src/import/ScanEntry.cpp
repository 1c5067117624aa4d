// A single entry of tblScanReturn, checked and written in one transaction.
#include "import/ScanEntry.h"

#include "core/AppError.h"
#include "import/ImportSupport.h"
#include "store/Database.h"

#include <algorithm>

namespace {

const QString kTable = QStringLiteral("tblScanReturn");

// The smaller of a limit and a field's size (0: the field has no size).
int limitOf(const Database& db, const QString& field, int limit) {
    const int size = import_detail::textFieldSize(db, kTable, field);
    return size > 0 ? std::min(size, limit) : limit;
}

QString problemIn(const Database& db, const ScanEntry& entry) {
    if (entry.scanValue.isEmpty()) {
        return QStringLiteral("The scan value is empty.");
    }
    if (entry.returnValue.trimmed().isEmpty()) {
        return QStringLiteral("Enter the return value to type for this scan.");
    }
    struct Check {
        const QString& value;
        QString field;
        QString what;
        int limit;
    };
    const Check checks[] = {
        {entry.scanValue, QStringLiteral("ScanValue"), QStringLiteral("scan value"),
         ScanEntryLimits::kScanValue},
        {entry.returnValue, QStringLiteral("ReturnValue"), QStringLiteral("return value"),
         ScanEntryLimits::kReturnValue},
        {entry.description, QStringLiteral("Descrip"), QStringLiteral("description"),
         ScanEntryLimits::kDescription},
    };
    for (const Check& c : checks) {
        const int limit = limitOf(db, c.field, c.limit);
        if (c.value.size() > limit) {
            return QStringLiteral("The %1 is longer than the %2 characters of its field (it has "
                                  "%3).")
                .arg(c.what)
                .arg(limit)
                .arg(c.value.size());
        }
    }
    return {};
}

bool exists(Database& db, const QString& scanValue) {
    Statement find = db.prepare(
        QStringLiteral("SELECT 1 FROM tblScanReturn WHERE ScanValue = ?1 COLLATE NOCASE LIMIT 1"));
    find.bind(1, scanValue);
    return find.step();
}

} // namespace

QString scanEntryProblem(const QString& databasePath, const ScanEntry& entry, int busyTimeoutMs) {
    const Database db = Database::open(databasePath, busyTimeoutMs);
    return problemIn(db, entry);
}

ScanEntryResult writeScanEntry(const QString& databasePath, const ScanEntry& entry, bool update,
                               int busyTimeoutMs) {
    Database db = Database::open(databasePath, busyTimeoutMs);
    const QString problem = problemIn(db, entry);
    if (!problem.isEmpty()) {
        throw AppError(ErrNo::kFieldTooSmall, problem);
    }
    // As the imports write it: a description left empty is a single blank.
    const QString description =
        entry.description.isEmpty() ? QStringLiteral(" ") : entry.description;
    Database::Transaction tx(db);
    ScanEntryResult result = ScanEntryResult::Added;
    if (exists(db, entry.scanValue)) {
        if (!update) {
            return ScanEntryResult::Exists;
        }
        Statement st = db.prepare(
            QStringLiteral("UPDATE tblScanReturn SET ReturnValue = ?2, Descrip = ?3, Unit = ?4 "
                           "WHERE ScanValue = ?1 COLLATE NOCASE"));
        st.bind(1, entry.scanValue);
        st.bind(2, entry.returnValue);
        st.bind(3, description);
        st.bind(4, entry.unit);
        st.step();
        result = ScanEntryResult::Updated;
    } else {
        Statement st = db.prepare(
            QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) "
                           "VALUES (?1, ?2, ?3, ?4)"));
        st.bind(1, entry.scanValue);
        st.bind(2, entry.returnValue);
        st.bind(3, description);
        st.bind(4, entry.unit);
        st.step();
    }
    tx.commit();
    return result;
}

QString storedReturnValue(const QString& databasePath, const QString& scanValue,
                          int busyTimeoutMs) {
    Database db = Database::open(databasePath, busyTimeoutMs);
    Statement find = db.prepare(QStringLiteral(
        "SELECT ReturnValue FROM tblScanReturn WHERE ScanValue = ?1 COLLATE NOCASE LIMIT 1"));
    find.bind(1, scanValue);
    return find.step() ? find.column(0).toString() : QString();
}
