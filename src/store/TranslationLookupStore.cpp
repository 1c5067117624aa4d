// The lookup of a scan in tblScanReturn, with the database held open between lookups.
#include "store/TranslationLookupStore.h"

#include "core/AppError.h"
#include "core/ErrorReport.h"
#include "store/EngineSql.h"
#include "store/ProgramFolder.h"
#include "store/Recordset.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#else
#include <QDateTime>
#include <QFileInfo>
#endif

namespace {

const QString kTable = QStringLiteral("tblScanReturn");

// The one statement of the lookup: the key compared without regard to letter case, as
// the table's PrimaryKey index orders it, so that the index answers it.
const QString kFindSql = QStringLiteral("SELECT ReturnValue, Unit FROM tblScanReturn "
                                        "WHERE ScanValue = ?1 COLLATE NOCASE LIMIT 1");

// The same on a server: the key folded on both sides as the PrimaryKey index holds it
// (compared as the field compares when an earlier version keyed the plain field).
EngineSql findSql(bool folded) {
    using namespace ProgramName;
    const QString key = pgName(kScanValue);
    return {kFindSql, QStringLiteral("SELECT %1, %2 FROM %3 WHERE %4 LIMIT 1")
                          .arg(pgName(kReturnValue), pgName(kUnit), pgName(kScanReturn),
                               folded ? pgKeyFold(key) + QStringLiteral(" = ") +
                                            pgKeyFold(QStringLiteral("$1"))
                                      : key + QStringLiteral(" = $1"))};
}

} // namespace

TranslationLookupStore::~TranslationLookupStore() {
    close();
}

std::optional<TranslationLookupStore::FileIdentity>
TranslationLookupStore::identityOf(const QByteArray& encodedPath) {
#ifdef Q_OS_UNIX
    // One stat per lookup: far cheaper than the lookup itself. Only the identity counts;
    // writes to the same file (other programs adding rows) are SQLite's own business.
    struct stat st {};
    if (::stat(encodedPath.constData(), &st) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
#else
    // Windows refuses to rename over a file SQLite holds open; a file put back in its
    // place after the program closed it shows a new creation time.
    const QFileInfo fi(QFile::decodeName(encodedPath));
    if (!fi.exists()) {
        return std::nullopt;
    }
    return FileIdentity{0, static_cast<std::uint64_t>(fi.birthTime().toMSecsSinceEpoch())};
#endif
}

void TranslationLookupStore::open(const QString& databasePath) {
    close();
    // Opening may wait the usual while for a lock: scanning is being started, and a
    // failure is reported in a box. Lookups afterwards may not.
    // Kept also when opening fails: each later lookup tries the database again.
    m_path = databasePath;
    openDatabase(databasePath, Database::kDefaultBusyTimeoutMs);
}

void TranslationLookupStore::openDatabase(const QString& databasePath, int busyTimeoutMs) {
    Database db = Database::open(databasePath, busyTimeoutMs);
    {
        // A database without the table, or without the index that makes the lookup fast
        // and case-blind on every engine, is refused here with the engine's own words
        // rather than at every scan.
        Recordset table = db.openRecordset(kTable, RecordsetType::Table);
        table.setIndex(QStringLiteral("PrimaryKey"));
        table.Close();
    }
    Statement find = db.prepare(findSql(db.serverKeyFolded(ProgramName::kScanReturn)));
    db.setBusyTimeout(kLookupBusyTimeoutMs);
    // Taken after opening: should the file be replaced in between, the next lookup finds
    // the same identity and keeps reading what is open until the file changes again.
    m_server = db.isServer();
    m_encodedPath = m_server ? QByteArray() : QFile::encodeName(db.path());
    m_identity = m_server ? std::nullopt : identityOf(m_encodedPath);
    m_db.emplace(std::move(db));
    m_find.emplace(std::move(find));
}

void TranslationLookupStore::reopenWhenReplaced() {
    if (m_path.isEmpty()) {
        return; // never opened, or closed on purpose
    }
    if (m_db && m_server) {
        return; // a server's connection is kept; one it drops fails the lookup instead
    }
    if (m_db && m_identity && identityOf(m_encodedPath) == m_identity) {
        return;
    }
    // Replaced, deleted, or not open since a failed attempt: open what is there now. A
    // failure leaves the lookup closed; the next lookup tries again.
    closeDatabase();
    openDatabase(m_path, kLookupBusyTimeoutMs);
}

void TranslationLookupStore::close() noexcept {
    m_path.clear();
    closeDatabase();
}

void TranslationLookupStore::closeDatabase() noexcept {
    // The database is closed even when finishing the statement failed.
    ignoringFailures([this] { m_find.reset(); });
    ignoringFailures([this] {
        if (m_db) {
            m_db->close();
        }
    });
    m_db.reset();
    m_identity.reset();
}

std::optional<StoredTranslation> TranslationLookupStore::find(const QString& scan) {
    reopenWhenReplaced();
    if (!m_db) {
        throw AppError(ErrNo::kEngine,
                       QStringLiteral("The translation table tblScanReturn is not open."));
    }
    Statement& find = *m_find;
    QVariant value;
    QVariant unit;
    bool found = false;
    try {
        find.reset();
        find.bindText(1, scan);
        found = find.step();
        if (found) {
            value = find.column(0);
            unit = find.column(1);
        }
        // Reset at once: a statement left on its row would keep the reader's snapshot (and
        // hold back other programs' checkpoints) until the next scan.
        find.reset();
    } catch (const AppError& e) {
        ignoringFailures([&find] { find.reset(); });
        if (e.number == ErrNo::kServerConnection) {
            closeDatabase(); // the next lookup connects afresh
        }
        throw;
    }
    if (!found) {
        return std::nullopt;
    }
    StoredTranslation t;
    if (!value.isNull()) {
        t.returnValue = value.toString();
    }
    if (!unit.isNull()) {
        bool ok = false;
        const double u = unit.toDouble(&ok);
        if (!ok) {
            throw AppError(ErrNo::kTypeMismatch,
                           QStringLiteral("Type mismatch: the Unit of the translation of %1 is "
                                          "not a number (\"%2\")")
                               .arg(scan, unit.toString()));
        }
        t.unit = u;
    }
    return t;
}

bool TranslationLookupStore::isGone(const QString& databasePath, const AppError& e) {
    if (e.number == ErrNo::kServerConnection) {
        return true;
    }
    return !Database::isServerUri(databasePath) && !FileExists(databasePath);
}
