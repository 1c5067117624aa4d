// Scan to value and unit through the translation table.
#include "scan/TranslationLookup.h"

Translation TranslationLookup::translate(const QString& scan, bool asScan) {
    if (asScan) {
        return {scan, 1.0};
    }
    const std::optional<StoredTranslation> row = m_store.find(scan);
    if (!row) {
        return {scan, 1.0};
    }
    // Rows written before Unit existed, or by hand, may lack either field: such a row
    // still types something sensible rather than nothing.
    return {row->returnValue.value_or(scan), row->unit.value_or(1.0), true};
}
