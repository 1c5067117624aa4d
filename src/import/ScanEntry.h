// The longest values the imports write into the translation table: the same as for one
// entry written on its own (see TranslationTableStore), or the field's own size when
// smaller.
#pragma once

#include "store/TranslationTableStore.h"

namespace ScanEntryLimits {
constexpr int kScanValue = TranslationTableStore::kItemScanValueLimit;
constexpr int kReturnValue = TranslationTableStore::kItemReturnValueLimit;
constexpr int kDescription = TranslationTableStore::kItemDescriptionLimit;
} // namespace ScanEntryLimits
