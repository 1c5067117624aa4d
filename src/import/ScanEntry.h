// One entry of the translation table written on its own (mapping a single scan by hand),
// with the checks the imports apply: no value longer than its field, and an entry whose
// scan value exists already (compared without regard to letter case) replaced only when
// the caller says so. The writing itself is the entry store's.
#pragma once

#include "store/ScanEntryStore.h"

#include <QString>

// The longest values the imports write: these, or the field's own size when smaller.
namespace ScanEntryLimits {
constexpr int kScanValue = 100;
constexpr int kReturnValue = 160;
constexpr int kDescription = 254;
} // namespace ScanEntryLimits

// Why the entry cannot be written to the tblScanReturn of `databasePath`: an empty scan or
// return value, or a value longer than its field ("The return value is longer than the 160
// characters of its field."). Empty when it can. Throws AppError when the database cannot
// be read (kDatabaseLocked after `busyTimeoutMs`).
QString scanEntryProblem(const QString& databasePath, const ScanEntry& entry,
                         int busyTimeoutMs = 2000);

// Adds the entry to tblScanReturn, or when its scan value exists already, updates that
// row's return value, description and unit (keeping the stored scan value) if `update`,
// else changes nothing and answers Exists. Refuses (AppError kFieldTooSmall, nothing
// written) what scanEntryProblem refuses. Throws the engine's error (kDatabaseLocked while
// another connection holds a lock longer than `busyTimeoutMs`); nothing is written then.
ScanEntryResult writeScanEntry(const QString& databasePath, const ScanEntry& entry, bool update,
                               int busyTimeoutMs = 2000);

// The stored return value of the entry whose scan value equals `scanValue` without regard to
// letter case; empty when there is none.
QString storedReturnValue(const QString& databasePath, const QString& scanValue,
                          int busyTimeoutMs = 2000);
