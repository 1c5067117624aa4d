// What both recordset cursors share: field lookup, the edit buffer, conversion of values
// to the field types, and storing or deleting the current row through its row id.
#include "store/CursorBase.h"

#include "store/SqlDialect.h"

#include <cmath>

namespace store_detail {

namespace {

// Carries out the part of a recordset cursor that does not depend on how rows are fetched. Moves,
// seeks and searches drop a pending edit, check that the call is possible, and then pass to a
// virtual hook of the derived cursor. Changes go through a buffer: addNew or edit fills it,
// setValue converts a value and marks its column dirty, and update writes the dirty columns and
// tells the derived cursor through rowAdded or rowChanged. Rows are addressed by rowid, and the
// storing statements are built in two forms, for SQLite and for the server.
AppError readOnlyError(const QString& what) {
    return AppError(ErrNo::kNotUpdatable,
                    QStringLiteral("Cannot update: %1 is read-only.").arg(what));
}

AppError conversionError(const QString& table, const QString& field) {
    return AppError(ErrNo::kConversionError,
                    QStringLiteral("Data type conversion error in field '%1' of table '%2'.")
                        .arg(field, table));
}

} // namespace

AppError noCurrentRecord() {
    return AppError(ErrNo::kNoCurrentRecord, QStringLiteral("No current record."));
}

AppError notSupported(const QString& message) {
    return AppError(ErrNo::kInvalidOperation, message);
}

CursorBase::CursorBase(ConnectionPtr conn, bool readOnly)
    : m_conn(std::move(conn)), m_readOnly(readOnly) {}

CursorBase::~CursorBase() = default;

// The derived cursor lets go of its statements before the connection reference is dropped.
// Afterwards m_conn is null, and what() reads the path through it, so requireOpen has to come
// before any call that may build a message.
void CursorBase::close() {
    m_open = false;
    release();
    m_conn.reset();
}

void CursorBase::requireOpen() const {
    if (!m_open) {
        throw AppError(ErrNo::kObjectClosed, QStringLiteral("The recordset is closed."));
    }
}

// --- navigation ------------------------------------------------------------------------

void CursorBase::moveFirst() {
    cancelEdit();
    doMoveFirst();
}

void CursorBase::moveLast() {
    cancelEdit();
    doMoveLast();
}

// The check looks at the position before the move, so only a call made when already past the end
// throws. A pending edit is gone even then.
void CursorBase::moveNext() {
    cancelEdit();
    if (atEOF()) {
        throw noCurrentRecord();
    }
    doMoveNext();
}

void CursorBase::movePrevious() {
    cancelEdit();
    if (atBOF()) {
        throw noCurrentRecord();
    }
    doMovePrevious();
}

void CursorBase::setIndex(const QString&) {
    throw notSupported(
        QStringLiteral("An index can be set only on a table recordset (%1).").arg(what()));
}

void CursorBase::seek(const QString& comparison, const QVariant& key) {
    cancelEdit();
    doSeek(comparison, key);
}

// Reached when the derived cursor has no seek of its own.
void CursorBase::doSeek(const QString&, const QVariant&) {
    throw noIndexSet();
}

AppError CursorBase::noIndexSet() const {
    return AppError(ErrNo::kNoIndex,
                    QStringLiteral("No current index is set for the seek in %1.").arg(what()));
}

void CursorBase::findFirst(const QString& criteria) {
    cancelEdit();
    if (m_table.isEmpty()) {
        throw notSupported(QStringLiteral("FindFirst is not supported on %1.").arg(what()));
    }
    // A single text is in the program's dialect, which only SQLite gets after adaptation; a server
    // needs the overload that takes both texts.
    if (m_conn->pg) {
        throw notWrittenForServer(*m_conn, criteria);
    }
    doFindFirst(EngineSql{adaptSql(criteria), {}});
}

void CursorBase::findFirst(const EngineSql& criteria) {
    cancelEdit();
    if (m_table.isEmpty()) {
        throw notSupported(QStringLiteral("FindFirst is not supported on %1.").arg(what()));
    }
    // An empty SQLite text stays empty instead of going through adaptSql; the server text is
    // passed on as written.
    doFindFirst(EngineSql{criteria.sqlite.isEmpty() ? QString() : adaptSql(criteria.sqlite),
                          criteria.server});
}

// --- fields ----------------------------------------------------------------------------

QString CursorBase::what() const {
    return m_table.isEmpty() ? QStringLiteral("the query result on '%1'").arg(m_conn->path)
                             : QStringLiteral("table '%1' in '%2'").arg(m_table, m_conn->path);
}

// Position is the shared key: m_names and m_tableColumnOf must grow together. With columns "Id",
// "Name", "ID", a lookup of "id" gives 0, and the third is reached only by position 2.
void CursorBase::addColumn(const QString& name, int tableColumn) {
    // The first of two columns with one name is the one found by that name.
    if (!m_nameIndex.contains(name.toLower())) {
        m_nameIndex.insert(name.toLower(), static_cast<int>(m_names.size()));
    }
    m_names << name;
    m_tableColumnOf << tableColumn;
}

int CursorBase::columnIndex(const QString& field) const {
    const auto it = m_nameIndex.find(field.toLower());
    if (it == m_nameIndex.end()) {
        throw AppError(ErrNo::kFieldNotFound,
                       QStringLiteral("Item not found in this collection: no field '%1' in %2.")
                           .arg(field, what()));
    }
    return it.value();
}

int CursorBase::checkPosition(int position) const {
    if (position < 0 || position >= m_names.size()) {
        throw AppError(ErrNo::kFieldNotFound,
                       QStringLiteral("Item not found in this collection: no field at "
                                      "position %1 in %2.")
                           .arg(position)
                           .arg(what()));
    }
    return position;
}

// The reference points at the derived cursor's own row, so a caller that wants to change values
// has to copy it, as edit() does.
const QList<QVariant>& CursorBase::currentValues() const {
    if (!onRow()) {
        throw noCurrentRecord();
    }
    return rowValues();
}

QVariant CursorBase::value(int position) const {
    checkPosition(position);
    // While an edit is pending the buffer answers, so values set but not yet stored are seen.
    // After addNew no current row is needed, and fields not yet set read as invalid variants.
    if (m_edit != EditMode::None) {
        return m_buffer[position];
    }
    return currentValues()[position];
}

void CursorBase::setValue(int position, const QVariant& v) {
    checkPosition(position);
    if (m_edit == EditMode::None) {
        throw AppError(
            ErrNo::kUpdateWithoutEdit,
            QStringLiteral("Update or CancelUpdate without AddNew or Edit on %1.").arg(what()));
    }
    if (tableColumnOf(position) < 0) {
        throw readOnlyError(QStringLiteral("the field '%1'").arg(m_names[position]));
    }
    // Conversion comes before the dirty mark: if it throws, the buffer keeps its old value and the
    // column's mark is unchanged.
    m_buffer[position] = convertFor(position, v);
    m_dirty[position] = true;
}

// Converts a value to what the field's type stores, as the desktop engine did.
QVariant CursorBase::convertFor(int col, const QVariant& v) const {
    const int tcol = tableColumnOf(col);
    // Nulls pass through for every field type; whether a column accepts them is left to the
    // database.
    if (tcol < 0 || v.isNull() || !v.isValid()) {
        return v.isValid() ? v : QVariant();
    }
    const ColumnInfo& ci = m_tableCols[tcol];
    const bool isText = v.typeId() == QMetaType::QString;
    switch (ci.typeCode) {
    case 1: { // yes/no
        // True is stored as -1, not 1. Numbers follow the same rule, so 5 and "5" both become -1;
        // text that is no number is then tried as a word.
        if (v.typeId() == QMetaType::Bool) {
            return QVariant(qlonglong(v.toBool() ? -1 : 0));
        }
        bool ok = false;
        const double d = isText ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
        if (!ok) {
            const QString s = v.toString().trimmed().toLower();
            if (s == u"true" || s == u"yes") {
                return QVariant(qlonglong(-1));
            }
            if (s == u"false" || s == u"no") {
                return QVariant(qlonglong(0));
            }
            throw conversionError(m_table, ci.name);
        }
        return QVariant(qlonglong(d != 0 ? -1 : 0));
    }
    case 2:
    case 3:
    case 4: {
        bool ok = false;
        const double d = isText ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
        // Text such as "nan" or "inf" parses as a number, and a NaN would slip through both range
        // comparisons below.
        if (!ok || !std::isfinite(d)) {
            throw conversionError(m_table, ci.name);
        }
        // Rounds half to even in the default rounding mode, and before the range check: for type
        // 2, 255.4 becomes 255 and fits, while 255.5 becomes 256 and overflows.
        const double r = std::nearbyint(d);
        const double lo = ci.typeCode == 2 ? 0 : ci.typeCode == 3 ? -32768.0 : -2147483648.0;
        const double hi = ci.typeCode == 2 ? 255 : ci.typeCode == 3 ? 32767.0 : 2147483647.0;
        if (r < lo || r > hi) {
            throw AppError(
                ErrNo::kOverflow,
                QStringLiteral("Overflow in field '%1' of table '%2'.").arg(ci.name, m_table));
        }
        return QVariant(static_cast<qlonglong>(r));
    }
    case 5:
    case 6:
    case 7: {
        bool ok = false;
        const double d = isText ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
        if (!ok) {
            throw conversionError(m_table, ci.name);
        }
        return QVariant(d);
    }
    case 10:
    case 12: {
        // Spelled out because QVariant would give "true" and "false" in lower case.
        const QString s = v.typeId() == QMetaType::Bool
                              ? (v.toBool() ? QStringLiteral("True") : QStringLiteral("False"))
                              : v.toString();
        // A textSize of 0 sets no limit. With a size of 50, 50 UTF-16 units are accepted and 51
        // throw; nothing is cut short.
        if (ci.textSize > 0 && s.size() > ci.textSize) {
            throw AppError(ErrNo::kFieldTooSmall,
                           QStringLiteral("The field '%1' of table '%2' is too small to "
                                          "accept %3 characters (at most %4).")
                               .arg(ci.name, m_table)
                               .arg(s.size())
                               .arg(ci.textSize));
        }
        return QVariant(s);
    }
    default:
        return v;
    }
}

// --- changes ---------------------------------------------------------------------------

void CursorBase::cancelEdit() {
    m_edit = EditMode::None;
    m_buffer.clear();
    m_dirty.clear();
}

void CursorBase::requireChangeable() const {
    // An empty m_table means there is no base table to write the row to.
    if (m_readOnly || m_table.isEmpty()) {
        throw readOnlyError(what());
    }
}

void CursorBase::addNew() {
    requireChangeable();
    m_edit = EditMode::Adding;
    m_buffer = QList<QVariant>(m_names.size());
    // Nothing is dirty yet, so columns never set are left out of the INSERT and take the table's
    // defaults.
    m_dirty = QList<bool>(m_names.size(), false);
}

void CursorBase::edit() {
    requireChangeable();
    // Throws when not on a row, before the buffer or the mode is touched.
    m_buffer = currentValues();
    m_dirty = QList<bool>(m_names.size(), false);
    m_edit = EditMode::Editing;
}

void CursorBase::update() {
    if (m_edit == EditMode::None) {
        throw AppError(
            ErrNo::kUpdateWithoutEdit,
            QStringLiteral("Update or CancelUpdate without AddNew or Edit on %1.").arg(what()));
    }
    QStringList cols;
    QList<QVariant> vals;
    for (int i = 0; i < m_names.size(); ++i) {
        if (m_dirty[i]) {
            // The table column index is valid here, as setValue refuses columns without one before
            // marking them dirty.
            cols << quoteIdentifier(m_tableCols[m_tableColumnOf[i]].name);
            vals << m_buffer[i];
        }
    }
    if (m_edit == EditMode::Adding) {
        insertBuffer(cols, vals);
    } else {
        updateRow(cols, vals);
    }
    // Reached only when storing succeeded. After an exception the buffer and mode remain, so the
    // caller can correct a value and call update again, or cancel.
    cancelEdit();
}

void CursorBase::insertBuffer(const QStringList& cols, const QList<QVariant>& vals) {
    EngineSql sql;
    // An INSERT with an empty column list is not valid SQL, so a row with nothing set needs this
    // form.
    if (cols.isEmpty()) {
        sql.sqlite = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(m_table));
        sql.server = sql.sqlite;
    } else {
        QStringList marks, params;
        for (int i = 1; i <= cols.size(); ++i) {
            marks << QStringLiteral("?%1").arg(i);
            params << QStringLiteral("$%1").arg(i);
        }
        // For columns a and b the value lists become (?1,?2) for SQLite and ($1,$2) for the
        // server.
        const QString head = QStringLiteral("INSERT INTO %1 (%2) VALUES ")
                                 .arg(quoteIdentifier(m_table), cols.join(u','));
        sql.sqlite = head + u'(' + marks.join(u',') + u')';
        sql.server = head + u'(' + params.join(u',') + u')';
    }
    // The server reports the new row's id as a result row, read below from column 0; SQLite is
    // asked through its connection instead.
    sql.server += QStringLiteral(" RETURNING rowid");
    Stmt st(m_conn, sql);
    for (int i = 0; i < vals.size(); ++i) {
        st.bind(i + 1, vals[i]);
    }
    try {
        st.step();
    } catch (AppError& e) {
        // The exception is caught by reference, so the bare throw passes on the same error, number
        // included, with the table name added.
        e.description.prepend(QStringLiteral("table '%1': ").arg(m_table));
        throw;
    }
    // SQLite keeps the last row id per connection, so it must be read before another insert runs
    // on this one.
    rowAdded(m_conn->pg ? st.column(0).toLongLong() : sqlite3_last_insert_rowid(m_conn->db));
}

void CursorBase::updateRow(const QStringList& cols, const QList<QVariant>& vals) {
    // With no column set there is nothing to put after SET, so the statement is skipped, yet
    // rowChanged is still called.
    if (!cols.isEmpty()) {
        QStringList sets, serverSets;
        for (int i = 0; i < cols.size(); ++i) {
            sets << QStringLiteral("%1 = ?%2").arg(cols[i]).arg(i + 1);
            serverSets << QStringLiteral("%1 = $%2").arg(cols[i]).arg(i + 1);
        }
        const QString table = quoteIdentifier(m_table);
        // The row id takes the parameter after the columns: with two columns set, they are 1 and 2
        // and the row id is 3.
        const int last = static_cast<int>(cols.size()) + 1;
        Stmt st(m_conn, EngineSql{QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3")
                                      .arg(table, sets.join(u','))
                                      .arg(last),
                                  QStringLiteral("UPDATE %1 SET %2 WHERE rowid = $%3")
                                      .arg(table, serverSets.join(u','))
                                      .arg(last)});
        for (int i = 0; i < vals.size(); ++i) {
            st.bind(i + 1, vals[i]);
        }
        st.bind(static_cast<int>(cols.size()) + 1, rowId());
        try {
            st.step();
        } catch (AppError& e) {
            e.description.prepend(QStringLiteral("table '%1': ").arg(m_table));
            throw;
        }
    }
    // Hands over the whole buffer, unchanged columns included, so the cursor's copy holds the
    // converted values without reading the row again.
    rowChanged(m_buffer);
}

void CursorBase::deleteRow() {
    requireChangeable();
    cancelEdit();
    if (!onRow()) {
        throw noCurrentRecord();
    }
    const QString del =
        QStringLiteral("DELETE FROM %1 WHERE rowid = ").arg(quoteIdentifier(m_table));
    Stmt st(m_conn, EngineSql{del + QStringLiteral("?1"), del + QStringLiteral("$1")});
    st.bind(1, rowId());
    st.step();
    rowDeleted();
    // Set after the hook, so it overrides any state the hook chose. Reading a field then throws
    // "No current record" until a move lands on a row.
    m_state = State::NoRow;
}

} // namespace store_detail
