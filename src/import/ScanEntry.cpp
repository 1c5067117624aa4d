// A single entry of tblScanReturn, checked as the imports check it, then written.
#include "import/ScanEntry.h"

#include "core/AppError.h"

#include <algorithm>

namespace {

// The smaller of a limit and a field's size (0: the field has no size).
int limitOf(int size, int limit) {
    // A size of 0 must not reach std::min, or the limit would be 0 and every non-empty value too
    // long. Size 50 with limit 100 gives 50, and size 255 with limit 160 gives 160.
    return size > 0 ? std::min(size, limit) : limit;
}

// Answers the first problem found, or an empty string. The tests for missing values come before
// the field sizes are asked for.
QString problemIn(const ScanEntryStore& store, const ScanEntry& entry) {
    if (entry.scanValue.isEmpty()) {
        return QStringLiteral("The scan value is empty.");
    }
    if (entry.returnValue.trimmed().isEmpty()) {
        return QStringLiteral("Enter the return value to type for this scan.");
    }
    const ScanEntryFieldSizes sizes = store.fieldSizes();
    struct Check {
        // Refers to the caller's entry without copying it, so a Check must not outlive this call.
        const QString& value;
        QString what;
        int limit;
    };
    const Check checks[] = {
        {entry.scanValue, QStringLiteral("scan value"),
         limitOf(sizes.scanValue, ScanEntryLimits::kScanValue)},
        {entry.returnValue, QStringLiteral("return value"),
         limitOf(sizes.returnValue, ScanEntryLimits::kReturnValue)},
        {entry.description, QStringLiteral("description"),
         limitOf(sizes.description, ScanEntryLimits::kDescription)},
    };
    for (const Check& c : checks) {
        // size() counts UTF-16 units, so a character outside the basic plane counts as two.
        if (c.value.size() > c.limit) {
            return QStringLiteral("The %1 is longer than the %2 characters of its field (it has "
                                  "%3).")
                .arg(c.what)
                .arg(c.limit)
                .arg(c.value.size());
        }
    }
    return {};
}

} // namespace

QString scanEntryProblem(const QString& databasePath, const ScanEntry& entry, int busyTimeoutMs) {
    const ScanEntryStore store(databasePath, busyTimeoutMs);
    return problemIn(store, entry);
}

ScanEntryResult writeScanEntry(const QString& databasePath, const ScanEntry& entry, bool update,
                               int busyTimeoutMs) {
    // One store serves both the check and the write, so the sizes tested belong to the database
    // that is written.
    ScanEntryStore store(databasePath, busyTimeoutMs);
    const QString problem = problemIn(store, entry);
    if (!problem.isEmpty()) {
        // Thrown before the write. Empty values raise this same error number, so only the text
        // tells the problems apart.
        throw AppError(ErrNo::kFieldTooSmall, problem);
    }
    // As the imports write it: a description left empty is a single blank.
    ScanEntry written = entry;
    // The caller's entry is const, so the blank goes into the copy.
    if (written.description.isEmpty()) {
        written.description = QStringLiteral(" ");
    }
    return store.write(written, update);
}

QString storedReturnValue(const QString& databasePath, const QString& scanValue,
                          int busyTimeoutMs) {
    ScanEntryStore store(databasePath, busyTimeoutMs);
    return store.storedReturnValue(scanValue);
}
