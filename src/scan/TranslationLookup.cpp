// Scan to value and unit through the translation table's PrimaryKey index.
#include "scan/TranslationLookup.h"

#include "core/AppError.h"
#include "core/ErrorReport.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#else
#include <QDateTime>
#include <QFileInfo>
#endif

TranslationLookup::~TranslationLookup() {
    close();
}

std::optional<TranslationLookup::FileIdentity>
TranslationLookup::identityOf(const QByteArray& encodedPath) {
#ifdef Q_OS_UNIX
    // One stat per lookup: far cheaper than the seek itself. Only the identity counts;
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

void TranslationLookup::open(const QString& databasePath) {
    close();
    // Starting scanning may wait the usual while for a lock: the user asked for it and a
    // failure is reported in a box. Lookups afterwards may not.
    // Kept also when opening fails: each later lookup tries the database again.
    m_path = databasePath;
    openTable(databasePath, Database::kDefaultBusyTimeoutMs);
}

void TranslationLookup::openTable(const QString& databasePath, int busyTimeoutMs) {
    Database db = Database::open(databasePath, busyTimeoutMs);
    Recordset table = db.openRecordset(QStringLiteral("tblScanReturn"), RecordsetType::Table);
    table.setIndex(QStringLiteral("PrimaryKey"));
    db.setBusyTimeout(kLookupBusyTimeoutMs);
    // Taken after opening: should the file be replaced in between, the next lookup finds
    // the same identity and keeps reading what is open until the file changes again.
    m_server = db.isServer();
    m_encodedPath = m_server ? QByteArray() : QFile::encodeName(db.path());
    m_identity = m_server ? std::nullopt : identityOf(m_encodedPath);
    m_db.emplace(std::move(db));
    m_table.emplace(std::move(table));
}

void TranslationLookup::reopenWhenReplaced() {
    if (m_path.isEmpty()) {
        return; // never opened, or closed on purpose
    }
    if (m_table && m_server) {
        return; // a server's connection is kept; one it drops fails the seek instead
    }
    if (m_table && m_identity && identityOf(m_encodedPath) == m_identity) {
        return;
    }
    // Replaced, deleted, or not open since a failed attempt: open what is there now. A
    // failure leaves the lookup closed; the next lookup tries again.
    closeTable();
    openTable(m_path, kLookupBusyTimeoutMs);
}

void TranslationLookup::close() noexcept {
    m_path.clear();
    closeTable();
}

void TranslationLookup::closeTable() noexcept {
    // The database is closed even when closing the table failed.
    ignoringFailures([this] {
        if (m_table) {
            m_table->Close();
        }
    });
    m_table.reset();
    ignoringFailures([this] {
        if (m_db) {
            m_db->close();
        }
    });
    m_db.reset();
    m_identity.reset();
}

Translation TranslationLookup::translate(const QString& scan, bool asScan) {
    if (asScan) {
        return {scan, 1.0};
    }
    reopenWhenReplaced();
    if (!m_table) {
        throw AppError(ErrNo::kEngine,
                       QStringLiteral("The translation table tblScanReturn is not open."));
    }
    try {
        m_table->Seek(QStringLiteral("="), scan);
    } catch (const AppError& e) {
        if (e.number == ErrNo::kServerConnection) {
            closeTable(); // the next lookup connects afresh
        }
        throw;
    }
    if (m_table->NoMatch()) {
        return {scan, 1.0};
    }
    // Rows written before Unit existed, or by hand, may lack either field: such a row
    // still types something sensible rather than nothing.
    const QVariant value = m_table->value(QStringLiteral("ReturnValue"));
    const QVariant unit = m_table->value(QStringLiteral("Unit"));
    Translation t;
    t.found = true;
    t.value = value.isNull() ? scan : value.toString();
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
