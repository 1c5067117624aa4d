// The statements of maintenance.
#include "store/MaintenanceStore.h"

#include "core/AppError.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"
#include "store/EngineSql.h"

#include <QDir>

namespace {

// A server keeps its own data sound: the checks have no server text (and are refused there
// before they are tried, in words the user can act on).
const EngineSql kIntegrityCheck{QStringLiteral("PRAGMA integrity_check"), {}};
const EngineSql kQuickCheck{QStringLiteral("PRAGMA quick_check"), {}};
// A table name cannot be bound as a parameter, so rowCount() appends it, quoted, to this text.
const QString kCountRows = QStringLiteral("SELECT count(*) FROM ");
// The commands below tune or copy a local file; they run as SQLite reads them.
const QString kJournalMode = QStringLiteral("PRAGMA journal_mode");
const QString kCheckpoint = QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)");
const QString kRollbackJournal = QStringLiteral("PRAGMA journal_mode=DELETE");
const QString kExclusiveLocking = QStringLiteral("PRAGMA locking_mode=EXCLUSIVE");
const QString kBeginExclusive = QStringLiteral("BEGIN EXCLUSIVE");
const QString kCommit = QStringLiteral("COMMIT");
const QString kVacuumInto = QStringLiteral("VACUUM INTO ?1");

// Runs the statement for one step only and gives the first column of its first row in lower case,
// so that mode names compare the same however they are spelled; empty text when no row comes.
QString firstValue(Database& db, const QString& sql) {
    Statement st = db.prepareNative(sql);
    return st.step() ? st.column(0).toString().toLower() : QString();
}

// SQLite has no escape for "]" inside a bracketed name, so such a name is refused: tblAppendStr
// gives [tblAppendStr], while a]b throws.
QString bracketed(const QString& table) {
    if (table.contains(u']')) {
        throw AppError(ErrNo::kTableNotFound,
                       QStringLiteral("The table name '%1' cannot be read.").arg(table));
    }
    return u'[' + table + u']';
}

} // namespace

// Only a reference is kept: the database must outlive this store.
MaintenanceStore::MaintenanceStore(Database& db) : m_db(db) {}

QString MaintenanceStore::integrityCheck() {
    if (m_db.isServer()) {
        throw AppError(ErrNo::kInvalidOperation,
                       QStringLiteral("The database '%1' is on a server, which checks it itself; "
                                      "the program cannot check it.")
                           .arg(Database::displayPath(m_db.path())));
    }
    Statement st = m_db.prepare(kIntegrityCheck);
    // Without a row the answer is a text other than "ok", so silence does not read as a sound
    // file.
    return st.step() ? st.column(0).toString() : QStringLiteral("no answer");
}

QString MaintenanceStore::quickCheck() {
    if (m_db.isServer()) {
        throw AppError(ErrNo::kInvalidOperation,
                       QStringLiteral("The database '%1' is on a server, which checks it itself; "
                                      "the program cannot check it.")
                           .arg(Database::displayPath(m_db.path())));
    }
    Statement st = m_db.prepare(kQuickCheck);
    return st.step() ? st.column(0).toString() : QStringLiteral("no answer");
}

// Both engines' texts are built before one is chosen, so a name with "]" fails on a server too.
qint64 MaintenanceStore::rowCount(const QString& table) {
    // The name comes from the database's own table list.
    Statement st =
        m_db.prepare(EngineSql{kCountRows + bracketed(table), kCountRows + pgName(table)});
    // count(*) without GROUP BY gives exactly one row, 0 for an empty table.
    st.step();
    return st.column(0).toLongLong();
}

// One query for each table; a name that rowCount() refuses ends the whole listing with its error.
MaintenanceStore::TableCounts MaintenanceStore::tableRowCounts() {
    TableCounts counts;
    for (const QString& t : m_db.tableNames()) {
        counts.emplace_back(t, rowCount(t));
    }
    return counts;
}

QString MaintenanceStore::journalMode() {
    return firstValue(m_db, kJournalMode);
}

void MaintenanceStore::checkpointLog() {
    firstValue(m_db, kCheckpoint);
}

QString MaintenanceStore::leaveWriteAheadLog() {
    return firstValue(m_db, kRollbackJournal);
}

void MaintenanceStore::holdExclusively() {
    // Must come first: the mode takes no lock by itself, but makes the connection keep the lock
    // that the next transaction takes. In normal mode COMMIT would release it.
    firstValue(m_db, kExclusiveLocking);
    m_db.prepareNative(kBeginExclusive).step();
    m_db.prepareNative(kCommit).step();
}

// SQLite refuses VACUUM inside a transaction, so none may be open on this connection.
void MaintenanceStore::vacuumInto(const QString& target) {
    Statement st = m_db.prepareNative(kVacuumInto);
    // Bound as a value, so a quote in the path needs no escaping.
    st.bind(1, QDir::toNativeSeparators(target));
    st.step();
}
