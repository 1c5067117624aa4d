// Refilling a pattern-name list.
#include "ui/common/UpdateNames.h"

#include "scan/SharedDatabaseQuestion.h"
#include "store/PatternStore.h"

#include <QComboBox>
#include <QSignalBlocker>

void UpdateNames(QComboBox* list, const QString& text, const std::function<void(int)>& pick) {
    // Read first, so that no database handle is open while the selections run: they
    // write the recency ranks.
    const QList<StoredPattern> rows = PatternStore(DatabasePath()).readStoredPatterns();
    {
        const QSignalBlocker quiet(list);
        list->clear();
    }
    int selected = -1;
    for (const StoredPattern& row : rows) {
        int index = 0;
        {
            const QSignalBlocker quiet(list);
            list->addItem(row.name);
            index = list->count() - 1;
            // A combo box selects its first entry by itself; only a match may be selected.
            if (list->currentIndex() != selected) {
                list->setCurrentIndex(selected);
            }
        }
        if (row.string == text) {
            selected = index;
            {
                const QSignalBlocker quiet(list);
                list->setCurrentIndex(index);
            }
            if (pick) {
                pick(index);
            } else {
                Q_EMIT list->activated(index);
            }
            // The pick's own handling may have moved the selection.
            selected = list->currentIndex();
        }
    }
}
