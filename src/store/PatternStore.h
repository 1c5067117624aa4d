// The named return patterns of tblAppendStr: the list of names, the most recently used ones,
// choosing one with the recency bookkeeping of the Use field, and adding, replacing and
// removing a named pattern. Names are compared without regard to letter case, as the
// table's key compares them.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

struct StoredPattern {
    QString name;
    QString string; // the pattern in display syntax
};

class PatternStore {
public:
    // The patterns of the database at `databasePath` (a file, or a server's URI).
    explicit PatternStore(QString databasePath);

    // Every row that has a name, in the table's order.
    QList<StoredPattern> readStoredPatterns() const;

    // Names of the patterns with Use above 0, most recent first (rows without a name left
    // out).
    QStringList recentPatternNames() const;

    // The pattern of this name, as stored (its name in the stored spelling); none when
    // there is no such pattern.
    std::optional<StoredPattern> find(const QString& name) const;

    // The longest name the Name field holds; 0 when it has no limit.
    int nameFieldSize() const;

    // Stores `string` as the pattern of this name: the stored row of that name gets it (its
    // name kept as stored), or a new row is added.
    void save(const QString& name, const QString& string) const;

    // Removes the pattern of this name; false when there was none.
    bool remove(const QString& name) const;

    // Looks the pattern up by name. When a row is found, `apply` gets its String and Name,
    // then the row's Use is brought up to date (see recordPatternUse). Returns whether a
    // row was found. No database handle is held while `apply` runs, so it may use the
    // database itself.
    bool selectStoredPattern(
        const QString& name,
        const std::function<void(const QString& string, const QString& storedName)>& apply) const;

    // The recency bookkeeping for the pattern of this name: when its Use is below 6 (no
    // value counts as 0), it becomes 7 and then every pattern with a positive Use loses 1,
    // so the chosen one ends at 6 and patterns at 1 drop out of the recent list. A pattern
    // already at 6 or more changes nothing. All or nothing.
    void recordPatternUse(const QString& name) const;

private:
    QString m_path;
};
