// Scan to value and unit through the translation table's PrimaryKey index.
#include "scan/TranslationLookup.h"

#include "core/AppError.h"
#include "core/ErrorReport.h"

TranslationLookup::~TranslationLookup() {
    close();
}

void TranslationLookup::open(const QString& databasePath) {
    close();
    Database db = Database::open(databasePath);
    Recordset table = db.openRecordset(QStringLiteral("tblScanReturn"), RecordsetType::Table);
    table.setIndex(QStringLiteral("PrimaryKey"));
    m_db.emplace(std::move(db));
    m_table.emplace(std::move(table));
}

void TranslationLookup::close() noexcept {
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
}

Translation TranslationLookup::translate(const QString& scan, bool asScan) {
    if (asScan) {
        return {scan, 1.0};
    }
    if (!m_table) {
        throw AppError(ErrNo::kEngine,
                       QStringLiteral("The translation table tblScanReturn is not open."));
    }
    m_table->Seek(QStringLiteral("="), scan);
    if (m_table->NoMatch()) {
        return {scan, 1.0};
    }
    // Rows written before Unit existed, or by hand, may lack either field: such a row
    // still types something sensible rather than nothing.
    const QVariant value = m_table->value(QStringLiteral("ReturnValue"));
    const QVariant unit = m_table->value(QStringLiteral("Unit"));
    Translation t;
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
