// Building and reading tblPreview. The local database is a file: every statement is written
// for SQLite alone, and on a server fails, saying so.
#include "store/ImportPreviewStore.h"

#include "store/EngineSql.h"
#include "store/ImportWriter.h"

#include <utility>

namespace {

const EngineSql kClear{QStringLiteral("DELETE FROM tblPreview"), {}};
// The fixed Unit of 1 is what tells an entry from a line not imported, whose Unit is NULL.
const EngineSql kInsert{
    QStringLiteral("INSERT INTO tblPreview (PrevScan, PrevReturn, Unit) VALUES (?1, ?2, 1)"), {}};
// A temporary table lasts as long as its connection, so one may remain from a builder that never
// reached finish(). That is why it is created only if absent and then emptied.
const EngineSql kCreateNotes{
    QStringLiteral("CREATE TEMP TABLE IF NOT EXISTS previewNotNow (reason TEXT, place TEXT)"), {}};
const EngineSql kClearNotes{QStringLiteral("DELETE FROM temp.previewNotNow"), {}};
const EngineSql kAddNote{
    QStringLiteral("INSERT INTO temp.previewNotNow (reason, place) VALUES (?1, ?2)"), {}};
// Without the ORDER BY, SQLite would not promise to append the notes in the order they were added.
const EngineSql kAppendNotes{
    QStringLiteral("INSERT INTO tblPreview (PrevScan, PrevReturn, Unit) SELECT reason, place, "
                   "NULL FROM temp.previewNotNow ORDER BY rowid"),
    {}};
const EngineSql kDropNotes{QStringLiteral("DROP TABLE temp.previewNotNow"), {}};
const EngineSql kCount{QStringLiteral("SELECT count(*) FROM tblPreview"), {}};
const EngineSql kRows{
    QStringLiteral("SELECT PrevScan, PrevReturn, Unit FROM tblPreview ORDER BY rowid"), {}};

const QString kPreview = QStringLiteral("tblPreview");

// Empties tblPreview and the notes table, then gives the statement that adds a note.
Statement prepareNotes(Database& db) {
    db.execute(kClear);
    db.execute(kCreateNotes);
    db.execute(kClearNotes);
    // Prepared last, because SQLite cannot prepare an insert into a table that does not exist yet.
    return db.prepare(kAddNote);
}

// A size of 0 means no limit, as textFieldSize() gives it. With size 4, "abcdef" becomes "abcd".
QStringView cut(QStringView v, int size) {
    return size > 0 ? v.left(size) : v;
}

} // namespace

// Constructing the builder already empties tblPreview through prepareNotes(), so the caller's
// transaction must be open before this. The builder keeps a reference to the database, which must
// outlive it.
PreviewBuilder::PreviewBuilder(Database& db, QString whereWord)
    : m_db(db), m_whereWord(std::move(whereWord)),
      m_scanSize(textFieldSize(db, kPreview, QStringLiteral("PrevScan"))),
      m_returnSize(textFieldSize(db, kPreview, QStringLiteral("PrevReturn"))),
      m_insert(db.prepare(kInsert)), m_note(prepareNotes(db)) {}

void PreviewBuilder::addEntry(QStringView scan, QStringView ret) {
    m_insert.bindText(1, cut(scan, m_scanSize));
    m_insert.bindText(2, cut(ret, m_returnSize));
    m_insert.step();
    // SQLite takes no new values for a statement that has run until it is reset, so the next call
    // relies on this.
    m_insert.reset();
}

void PreviewBuilder::addNote(QStringView reason, qint64 where) {
    m_note.bindText(1, cut(reason, m_scanSize));
    m_note.bindText(2, m_whereWord + u' ' + QString::number(where));
    m_note.step();
    m_note.reset();
}

qint64 PreviewBuilder::finish() {
    m_db.execute(kAppendNotes);
    // The notes are copied before their table goes. With the table dropped, addNote() has nowhere
    // to write, so finish() must be the last call.
    m_db.execute(kDropNotes);
    Statement count = m_db.prepare(kCount);
    // Counts both kinds of row: 3 entries and 2 notes give 5.
    return count.step() ? count.column(0).toLongLong() : 0;
}

void clearPreview(const QString& localDatabasePath) {
    // A connection of its own, outside any builder's transaction. SQLite lets one connection write
    // at a time, so this cannot delete while a builder's transaction is still writing.
    Database db = Database::open(localDatabasePath);
    db.execute(kClear);
}

void forEachPreviewRow(const QString& localDatabasePath,
                       const std::function<void(const PreviewRow&)>& each) {
    Database db = Database::open(localDatabasePath);
    Statement st = db.prepare(kRows);
    while (st.step()) {
        const QVariant unit = st.column(2);
        // The callback runs while the query is still open, and an exception from it ends the
        // reading. A NULL unit is passed on as 0.
        each(PreviewRow{st.column(0).toString(), st.column(1).toString(),
                        unit.isNull() ? 0.0 : unit.toDouble()});
    }
}

QList<PreviewRow> readPreviewRows(const QString& localDatabasePath) {
    QList<PreviewRow> rows;
    // Holds the whole table in memory, unlike forEachPreviewRow(), which suits a long preview
    // better.
    forEachPreviewRow(localDatabasePath, [&rows](const PreviewRow& row) { rows.append(row); });
    return rows;
}
