// tblPreview of the local database as an import's preview builds and reads it: the rows that
// would write an entry (PrevScan, PrevReturn, Unit 1) in the import's order, then the lines
// the import would not take (PrevScan why, PrevReturn where, Unit without a value). The
// preview lives in the local database file only, never on a server.
#pragma once

#include "store/Database.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

// Builds tblPreview inside the caller's transaction: emptied first, entries as they come,
// the lines not imported kept aside in a temporary table on disk (memory stays bounded) and
// appended by finish() after the entries. Values are cut to their fields.
class PreviewBuilder {
public:
    // `whereWord` names a line's place ("line", "item").
    PreviewBuilder(Database& db, QString whereWord);

    void addEntry(QStringView scan, QStringView ret);
    void addNote(QStringView reason, qint64 where);
    // Appends the lines not imported; returns the number of rows of tblPreview.
    qint64 finish();

private:
    Database& m_db;
    QString m_whereWord;
    int m_scanSize;
    int m_returnSize;
    Statement m_insert;
    Statement m_note;
};

// Empties tblPreview of the local database (a half or stale preview is never shown).
void clearPreview(const QString& localDatabasePath);

// One preview row, for readers of tblPreview outside the windows (orvane-import --preview).
struct PreviewRow {
    QString scan;        // an entry's scan value, or why the line is not imported
    QString returnValue; // an entry's return value, or where the line is
    double unit = 1.0;   // 0 when the row holds no unit: a line not imported
};
// Hands the rows of tblPreview to `each` in the order they were added, one at a time.
void forEachPreviewRow(const QString& localDatabasePath,
                       const std::function<void(const PreviewRow&)>& each);
// The rows of tblPreview in the order they were added.
QList<PreviewRow> readPreviewRows(const QString& localDatabasePath);
