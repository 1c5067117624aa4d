// The named return patterns of tblAppendStr as the main window and the tray use them:
// the list of names, the most recently used ones, and choosing one with the recency
// bookkeeping of the Use field.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

struct StoredPattern {
    QString name;
    QString string; // the pattern in display syntax
};

// Every row of tblAppendStr that has a name, in the table's order (database at
// DatabasePath).
QList<StoredPattern> readStoredPatterns();

// Names of the patterns with Use above 0, most recent first (rows without a name left out).
QStringList recentPatternNames();

// Looks the pattern up by name (SQL comparison, without regard to letter case). When a
// row is found, `apply` gets its String and Name, then the row's Use is brought up to
// date (see recordPatternUse). Returns whether a row was found. No database handle is
// held while `apply` runs, so it may use the database itself.
bool selectStoredPattern(
    const QString& name,
    const std::function<void(const QString& string, const QString& storedName)>& apply);

// The recency bookkeeping for the pattern of this name: when its Use is below 6 (no value
// counts as 0), it becomes 7 and then every pattern with a positive Use loses 1, in
// ascending order of Use, so the chosen one ends at 6 and patterns at 1 drop out of the
// recent list. A pattern already at 6 or more changes nothing.
void recordPatternUse(const QString& name);
