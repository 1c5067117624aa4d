// Recordsets on SQLite. A table recordset navigates the table in its stored order with
// small indexed queries and never loads the whole table, so holding the translation
// table open while scanning costs nothing and each seek is one index lookup. A query
// recordset keeps its result rows, with the row ids of its table when it reads one
// table, so that it can be changed row by row.
#include "store/Recordset.h"

#include "store/SqlDialect.h"
#include "store/SqliteSupport.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <cmath>
#include <optional>
#include <vector>

using namespace store_detail;

namespace {

AppError noCurrentRecord() {
    return AppError(ErrNo::kNoCurrentRecord, QStringLiteral("No current record."));
}

AppError readOnlyError(const QString& what) {
    return AppError(ErrNo::kNotUpdatable,
                    QStringLiteral("Cannot update: %1 is read-only.").arg(what));
}

AppError conversionError(const QString& table, const QString& field) {
    return AppError(3421, QStringLiteral("Data type conversion error in field '%1' of table '%2'.")
                              .arg(field, table));
}

} // namespace

struct Recordset::Impl {
    enum class State { OnRow, BeforeFirst, AfterLast, NoRow };
    enum class EditMode { None, Editing, Adding };

    ConnectionPtr conn;
    bool open = true;
    bool tableMode = false;
    bool readOnly = false;
    QString table;                 // stored name of the base table; empty when none
    QList<ColumnInfo> tableCols;   // the base table's columns
    QStringList names;             // result column names
    QList<int> tableColumnOf;      // result column -> base table column (-1 when none)
    QHash<QString, int> nameIndex; // lower-case name -> result column

    State state = State::NoRow;
    // Table mode: the current row.
    qint64 rowid = 0;
    QList<QVariant> current;
    // Query mode: every result row.
    struct Row {
        qint64 rowid = 0;
        QList<QVariant> values;
    };
    std::vector<Row> rows;
    qint64 pos = -1;

    EditMode edit = EditMode::None;
    QList<QVariant> buffer;
    QList<bool> dirty;

    QString indexColumn;
    bool noMatch = false;
    Stmt seekStmt, nextStmt, prevStmt, firstStmt, lastStmt;

    // --- helpers ---------------------------------------------------------------------
    void requireOpen() const {
        if (!open) {
            throw AppError(3420, QStringLiteral("The recordset is closed."));
        }
    }

    QString what() const {
        return table.isEmpty() ? QStringLiteral("the query result on '%1'").arg(conn->path)
                               : QStringLiteral("table '%1' in '%2'").arg(table, conn->path);
    }

    int columnIndex(const QString& field) const {
        const auto it = nameIndex.find(field.toLower());
        if (it == nameIndex.end()) {
            throw AppError(ErrNo::kFieldNotFound,
                           QStringLiteral("Item not found in this collection: no field '%1' in %2.")
                               .arg(field, what()));
        }
        return it.value();
    }

    int checkPosition(int position) const {
        if (position < 0 || position >= names.size()) {
            throw AppError(ErrNo::kFieldNotFound,
                           QStringLiteral("Item not found in this collection: no field at "
                                          "position %1 in %2.")
                               .arg(position)
                               .arg(what()));
        }
        return position;
    }

    QString selectList() const {
        QString s = QStringLiteral("rowid");
        for (const ColumnInfo& c : tableCols) {
            s += QStringLiteral(", ") + quoteIdentifier(c.name);
        }
        return s;
    }

    Stmt& lazy(Stmt& st, const QString& tail) {
        if (!st) {
            st = Stmt(conn, QStringLiteral("SELECT %1 FROM %2 %3")
                                .arg(selectList(), quoteIdentifier(table), tail));
        }
        st.reset();
        return st;
    }

    // Loads the row a table-mode statement stands on; false when it has none.
    bool takeRow(Stmt& st) {
        if (!st.step()) {
            st.reset();
            return false;
        }
        rowid = st.column(0).toLongLong();
        current.resize(tableCols.size());
        for (int i = 0; i < tableCols.size(); ++i) {
            current[i] = st.column(i + 1);
        }
        st.reset();
        state = State::OnRow;
        return true;
    }

    bool onRow() const { return state == State::OnRow; }

    const QList<QVariant>& currentValues() const {
        if (!onRow()) {
            throw noCurrentRecord();
        }
        return tableMode ? current : rows[static_cast<size_t>(pos)].values;
    }

    void cancelEdit() {
        edit = EditMode::None;
        buffer.clear();
        dirty.clear();
    }

    // Converts a value to what the field's type stores, as the desktop engine did.
    QVariant convertFor(int col, const QVariant& v) const {
        const int tcol = tableColumnOf.value(col, -1);
        if (tcol < 0 || v.isNull() || !v.isValid()) {
            return v.isValid() ? v : QVariant();
        }
        const ColumnInfo& ci = tableCols[tcol];
        const bool isText = v.typeId() == QMetaType::QString;
        switch (ci.typeCode) {
        case 1: { // yes/no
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
                throw conversionError(table, ci.name);
            }
            return QVariant(qlonglong(d != 0 ? -1 : 0));
        }
        case 2:
        case 3:
        case 4: {
            bool ok = false;
            const double d = isText ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
            if (!ok || !std::isfinite(d)) {
                throw conversionError(table, ci.name);
            }
            const double r = std::nearbyint(d);
            const double lo = ci.typeCode == 2 ? 0 : ci.typeCode == 3 ? -32768.0 : -2147483648.0;
            const double hi = ci.typeCode == 2 ? 255 : ci.typeCode == 3 ? 32767.0 : 2147483647.0;
            if (r < lo || r > hi) {
                throw AppError(ErrNo::kOverflow, QStringLiteral("Overflow in field '%1' of table "
                                                                "'%2'.")
                                                     .arg(ci.name, table));
            }
            return QVariant(static_cast<qlonglong>(r));
        }
        case 5:
        case 6:
        case 7: {
            bool ok = false;
            const double d = isText ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
            if (!ok) {
                throw conversionError(table, ci.name);
            }
            return QVariant(d);
        }
        case 10:
        case 12: {
            const QString s = v.typeId() == QMetaType::Bool
                                  ? (v.toBool() ? QStringLiteral("True") : QStringLiteral("False"))
                                  : v.toString();
            if (ci.textSize > 0 && s.size() > ci.textSize) {
                throw AppError(3163, QStringLiteral("The field '%1' of table '%2' is too small to "
                                                    "accept %3 characters (at most %4).")
                                         .arg(ci.name, table)
                                         .arg(s.size())
                                         .arg(ci.textSize));
            }
            return QVariant(s);
        }
        default:
            return v;
        }
    }

    void buildNameIndex() {
        nameIndex.clear();
        for (int i = static_cast<int>(names.size()) - 1; i >= 0; --i) {
            nameIndex.insert(names[i].toLower(), i);
        }
    }
};

Recordset::Recordset(std::unique_ptr<Impl> impl) : m_d(std::move(impl)) {}
Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;
Recordset::~Recordset() = default;

Recordset::Impl& Recordset::d() const {
    if (!m_d) {
        throw AppError(3420, QStringLiteral("The recordset is closed."));
    }
    m_d->requireOpen();
    return *m_d;
}

bool Recordset::isOpen() const {
    return m_d && m_d->open;
}

void Recordset::Close() {
    if (m_d) {
        m_d->open = false;
        m_d->seekStmt = Stmt();
        m_d->nextStmt = Stmt();
        m_d->prevStmt = Stmt();
        m_d->firstStmt = Stmt();
        m_d->lastStmt = Stmt();
        m_d->rows.clear();
        m_d->conn.reset();
    }
}

bool Recordset::atEOF() const {
    const Impl& x = d();
    if (x.tableMode) {
        // An empty table stands before its first and after its last row at once.
        return x.state == Impl::State::AfterLast ||
               (x.state == Impl::State::BeforeFirst && x.rowid == 0);
    }
    return x.rows.empty() || x.pos >= static_cast<qint64>(x.rows.size());
}

bool Recordset::atBOF() const {
    const Impl& x = d();
    if (x.tableMode) {
        return x.state == Impl::State::BeforeFirst ||
               (x.state == Impl::State::AfterLast && x.rowid == 0);
    }
    return x.rows.empty() || x.pos < 0;
}

void Recordset::MoveFirst() {
    Impl& x = d();
    x.cancelEdit();
    if (x.tableMode) {
        if (!x.takeRow(x.lazy(x.firstStmt, QStringLiteral("ORDER BY rowid LIMIT 1")))) {
            x.state = Impl::State::AfterLast;
            x.rowid = 0;
        }
        return;
    }
    x.pos = 0;
    x.state = x.rows.empty() ? Impl::State::AfterLast : Impl::State::OnRow;
}

void Recordset::MoveLast() {
    Impl& x = d();
    x.cancelEdit();
    if (x.tableMode) {
        if (!x.takeRow(x.lazy(x.lastStmt, QStringLiteral("ORDER BY rowid DESC LIMIT 1")))) {
            x.state = Impl::State::AfterLast;
            x.rowid = 0;
        }
        return;
    }
    x.pos = static_cast<qint64>(x.rows.size()) - 1;
    x.state = x.rows.empty() ? Impl::State::AfterLast : Impl::State::OnRow;
}

void Recordset::MoveNext() {
    Impl& x = d();
    x.cancelEdit();
    if (atEOF()) {
        throw noCurrentRecord();
    }
    if (x.tableMode) {
        if (x.state == Impl::State::BeforeFirst) {
            MoveFirst();
            return;
        }
        if (x.state == Impl::State::NoRow && x.rowid == 0) {
            throw noCurrentRecord();
        }
        Stmt& st = x.lazy(x.nextStmt, QStringLiteral("WHERE rowid > ?1 ORDER BY rowid LIMIT 1"));
        st.bind(1, x.rowid);
        if (!x.takeRow(st)) {
            x.state = Impl::State::AfterLast;
        }
        return;
    }
    // A deleted row was already taken out: the next row now stands at the same place.
    if (x.state == Impl::State::OnRow || x.pos < 0) {
        ++x.pos;
    }
    x.state =
        x.pos < static_cast<qint64>(x.rows.size()) ? Impl::State::OnRow : Impl::State::AfterLast;
}

void Recordset::MovePrevious() {
    Impl& x = d();
    x.cancelEdit();
    if (atBOF()) {
        throw noCurrentRecord();
    }
    if (x.tableMode) {
        if (x.state == Impl::State::AfterLast) {
            MoveLast();
            return;
        }
        if (x.state == Impl::State::NoRow && x.rowid == 0) {
            throw noCurrentRecord();
        }
        Stmt& st =
            x.lazy(x.prevStmt, QStringLiteral("WHERE rowid < ?1 ORDER BY rowid DESC LIMIT 1"));
        st.bind(1, x.rowid);
        if (!x.takeRow(st)) {
            x.state = Impl::State::BeforeFirst;
        }
        return;
    }
    x.pos = std::min<qint64>(x.pos, static_cast<qint64>(x.rows.size())) - 1;
    x.state = x.pos >= 0 ? Impl::State::OnRow : Impl::State::BeforeFirst;
}

long long Recordset::RecordCount() const {
    const Impl& x = d();
    if (x.tableMode) {
        Stmt st(x.conn, QStringLiteral("SELECT count(*) FROM %1").arg(quoteIdentifier(x.table)));
        st.step();
        return st.column(0).toLongLong();
    }
    return static_cast<long long>(x.rows.size());
}

void Recordset::setIndex(const QString& indexName) {
    Impl& x = d();
    if (!x.tableMode) {
        throw AppError(
            3251,
            QStringLiteral("An index can be set only on a table recordset (%1).").arg(x.what()));
    }
    // Each table's PrimaryKey is the unique index named <table>_PrimaryKey.
    QString column;
    if (indexName.compare(QStringLiteral("PrimaryKey"), Qt::CaseInsensitive) == 0) {
        Stmt st(x.conn, QStringLiteral("PRAGMA index_info(%1)")
                            .arg(quoteIdentifier(x.table + QStringLiteral("_PrimaryKey"))));
        if (st.step()) {
            column = st.column(2).toString();
        }
    }
    if (column.isEmpty()) {
        throw AppError(ErrNo::kNoIndex,
                       QStringLiteral("'%1' is not an index in %2.").arg(indexName, x.what()));
    }
    x.indexColumn = column;
    x.seekStmt =
        Stmt(x.conn, QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?1 COLLATE NOCASE LIMIT 1")
                         .arg(x.selectList(), quoteIdentifier(x.table), quoteIdentifier(column)));
}

void Recordset::Seek(const QString& comparison, const QVariant& key) {
    Impl& x = d();
    x.cancelEdit();
    if (x.indexColumn.isEmpty()) {
        throw AppError(ErrNo::kNoIndex,
                       QStringLiteral("No current index is set for the seek in %1.").arg(x.what()));
    }
    if (comparison.trimmed() != QStringLiteral("=")) {
        throw AppError(3251, QStringLiteral("Seek supports only the comparison \"=\"."));
    }
    x.seekStmt.reset();
    x.seekStmt.bind(1, key);
    x.noMatch = !x.takeRow(x.seekStmt);
    if (x.noMatch) {
        x.state = Impl::State::NoRow;
        x.rowid = 0;
    }
}

bool Recordset::NoMatch() const {
    return d().noMatch;
}

void Recordset::FindFirst(const QString& criteria) {
    Impl& x = d();
    x.cancelEdit();
    if (x.table.isEmpty()) {
        throw AppError(3251, QStringLiteral("FindFirst is not supported on %1.").arg(x.what()));
    }
    const QString cond = adaptSql(criteria);
    if (x.tableMode) {
        Stmt st(x.conn, QStringLiteral("SELECT %1 FROM %2 WHERE (%3) ORDER BY rowid LIMIT 1")
                            .arg(x.selectList(), quoteIdentifier(x.table), cond));
        x.noMatch = !x.takeRow(st);
        if (x.noMatch) {
            x.state = Impl::State::NoRow;
            x.rowid = 0;
        }
        return;
    }
    Stmt st(x.conn,
            QStringLiteral("SELECT rowid FROM %1 WHERE (%2)").arg(quoteIdentifier(x.table), cond));
    QSet<qint64> hits;
    while (st.step()) {
        hits.insert(st.column(0).toLongLong());
    }
    for (size_t i = 0; i < x.rows.size(); ++i) {
        if (hits.contains(x.rows[i].rowid)) {
            x.pos = static_cast<qint64>(i);
            x.state = Impl::State::OnRow;
            x.noMatch = false;
            return;
        }
    }
    x.noMatch = true;
}

QVariant Recordset::value(int position) const {
    const Impl& x = d();
    x.checkPosition(position);
    if (x.edit != Impl::EditMode::None) {
        return x.buffer[position];
    }
    return x.currentValues()[position];
}

QVariant Recordset::value(const QString& field) const {
    return value(d().columnIndex(field));
}

QString Recordset::text(const QString& field) const {
    const QVariant v = value(field);
    if (v.isNull()) {
        throw AppError(
            94, QStringLiteral("Invalid use of Null: the field '%1' holds no value.").arg(field));
    }
    return v.toString();
}

bool Recordset::yesNo(const QString& field) const {
    const QVariant v = value(field);
    if (v.isNull()) {
        throw AppError(
            94, QStringLiteral("Invalid use of Null: the field '%1' holds no value.").arg(field));
    }
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == u"true" || s == u"yes") {
            return true;
        }
        if (s == u"false" || s == u"no" || s.isEmpty()) {
            return false;
        }
    }
    bool ok = false;
    const double dv = v.toDouble(&ok);
    if (!ok) {
        throw AppError(ErrNo::kTypeMismatch,
                       QStringLiteral("Type mismatch: the field '%1' does not hold a yes/no value.")
                           .arg(field));
    }
    return dv != 0;
}

void Recordset::setValue(int position, const QVariant& v) {
    Impl& x = d();
    x.checkPosition(position);
    if (x.edit == Impl::EditMode::None) {
        throw AppError(
            3020,
            QStringLiteral("Update or CancelUpdate without AddNew or Edit on %1.").arg(x.what()));
    }
    if (x.tableColumnOf.value(position, -1) < 0) {
        throw readOnlyError(QStringLiteral("the field '%1'").arg(x.names[position]));
    }
    x.buffer[position] = x.convertFor(position, v);
    x.dirty[position] = true;
}

void Recordset::setValue(const QString& field, const QVariant& v) {
    setValue(d().columnIndex(field), v);
}

int Recordset::fieldCount() const {
    return static_cast<int>(d().names.size());
}

QString Recordset::fieldName(int position) const {
    const Impl& x = d();
    return x.names[x.checkPosition(position)];
}

QStringList Recordset::fieldNames() const {
    return d().names;
}

void Recordset::AddNew() {
    Impl& x = d();
    if (x.readOnly || x.table.isEmpty()) {
        throw readOnlyError(x.what());
    }
    x.edit = Impl::EditMode::Adding;
    x.buffer = QList<QVariant>(x.names.size());
    x.dirty = QList<bool>(x.names.size(), false);
}

void Recordset::Edit() {
    Impl& x = d();
    if (x.readOnly || x.table.isEmpty()) {
        throw readOnlyError(x.what());
    }
    x.buffer = x.currentValues();
    x.dirty = QList<bool>(x.names.size(), false);
    x.edit = Impl::EditMode::Editing;
}

void Recordset::CancelUpdate() {
    d().cancelEdit();
}

void Recordset::Update() {
    Impl& x = d();
    if (x.edit == Impl::EditMode::None) {
        throw AppError(
            3020,
            QStringLiteral("Update or CancelUpdate without AddNew or Edit on %1.").arg(x.what()));
    }
    QStringList cols;
    QList<QVariant> vals;
    for (int i = 0; i < x.names.size(); ++i) {
        if (x.dirty[i]) {
            cols << quoteIdentifier(x.tableCols[x.tableColumnOf[i]].name);
            vals << x.buffer[i];
        }
    }
    const QString context = QStringLiteral("table '%1'").arg(x.table);
    if (x.edit == Impl::EditMode::Adding) {
        QString sql;
        if (cols.isEmpty()) {
            sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(quoteIdentifier(x.table));
        } else {
            QStringList marks;
            for (int i = 1; i <= cols.size(); ++i) {
                marks << QStringLiteral("?%1").arg(i);
            }
            sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(quoteIdentifier(x.table), cols.join(u','), marks.join(u','));
        }
        Stmt st(x.conn, sql);
        for (int i = 0; i < vals.size(); ++i) {
            st.bind(i + 1, vals[i]);
        }
        try {
            st.step();
        } catch (AppError& e) {
            e.description.prepend(context + QStringLiteral(": "));
            throw;
        }
        if (!x.tableMode) {
            // A new row joins the end of a query result, as it did in the desktop engine.
            Impl::Row r;
            r.rowid = sqlite3_last_insert_rowid(x.conn->db);
            Stmt back(
                x.conn,
                QStringLiteral("SELECT * FROM %1 WHERE rowid = ?1").arg(quoteIdentifier(x.table)));
            back.bind(1, r.rowid);
            r.values = QList<QVariant>(x.names.size());
            if (back.step()) {
                for (int i = 0; i < x.names.size(); ++i) {
                    r.values[i] = back.column(x.tableColumnOf[i]);
                }
            }
            x.rows.push_back(std::move(r));
        }
    } else {
        const qint64 id = x.tableMode ? x.rowid : x.rows[static_cast<size_t>(x.pos)].rowid;
        if (!cols.isEmpty()) {
            QStringList sets;
            for (int i = 0; i < cols.size(); ++i) {
                sets << QStringLiteral("%1 = ?%2").arg(cols[i]).arg(i + 1);
            }
            Stmt st(x.conn, QStringLiteral("UPDATE %1 SET %2 WHERE rowid = ?%3")
                                .arg(quoteIdentifier(x.table), sets.join(u','))
                                .arg(cols.size() + 1));
            for (int i = 0; i < vals.size(); ++i) {
                st.bind(i + 1, vals[i]);
            }
            st.bind(static_cast<int>(cols.size()) + 1, id);
            try {
                st.step();
            } catch (AppError& e) {
                e.description.prepend(context + QStringLiteral(": "));
                throw;
            }
        }
        if (x.tableMode) {
            x.current = x.buffer;
        } else {
            x.rows[static_cast<size_t>(x.pos)].values = x.buffer;
        }
    }
    x.cancelEdit();
}

void Recordset::Delete() {
    Impl& x = d();
    if (x.readOnly || x.table.isEmpty()) {
        throw readOnlyError(x.what());
    }
    x.cancelEdit();
    if (!x.onRow()) {
        throw noCurrentRecord();
    }
    const qint64 id = x.tableMode ? x.rowid : x.rows[static_cast<size_t>(x.pos)].rowid;
    Stmt st(x.conn,
            QStringLiteral("DELETE FROM %1 WHERE rowid = ?1").arg(quoteIdentifier(x.table)));
    st.bind(1, id);
    st.step();
    if (!x.tableMode) {
        x.rows.erase(x.rows.begin() + x.pos);
    }
    // The row id is kept so that MoveNext and MovePrevious continue from here.
    x.state = Impl::State::NoRow;
}

// --- opening ----------------------------------------------------------------------------

namespace store_detail {

Recordset RecordsetFactory::table(const ConnectionPtr& c, const QString& name, bool readOnly) {
    auto x = std::make_unique<Recordset::Impl>();
    x->conn = c;
    x->tableMode = true;
    x->readOnly = readOnly;
    x->table = storedTableName(c, name);
    if (x->table.isEmpty()) {
        throw AppError(ErrNo::kTableNotFound,
                       QStringLiteral("Cannot find the table '%1' in '%2'.").arg(name, c->path));
    }
    x->tableCols = tableColumns(c, x->table);
    for (int i = 0; i < x->tableCols.size(); ++i) {
        x->names << x->tableCols[i].name;
        x->tableColumnOf << i;
    }
    x->buildNameIndex();
    if (!x->takeRow(x->lazy(x->firstStmt, QStringLiteral("ORDER BY rowid LIMIT 1")))) {
        x->state = Recordset::Impl::State::AfterLast;
    }
    return Recordset(std::move(x));
}

Recordset RecordsetFactory::query(const ConnectionPtr& c, const QString& sql, bool readOnly) {
    auto x = std::make_unique<Recordset::Impl>();
    x->conn = c;
    x->readOnly = readOnly;
    const QString adapted = adaptSql(sql);
    Stmt st(c, adapted);

    // A result whose columns all come from one table can be changed row by row: read it
    // once more with that table's row ids in front.
    QString base;
    bool single = st.columnCount() > 0;
    for (int i = 0; i < st.columnCount() && single; ++i) {
        const char* t = sqlite3_column_table_name(st.get(), i);
        if (!t) {
            single = false;
        } else if (base.isEmpty()) {
            base = QString::fromUtf8(t);
        } else if (base != QString::fromUtf8(t)) {
            single = false;
        }
    }
    int offset = 0;
    if (single && !readOnly) {
        static const QRegularExpression head(
            QStringLiteral("^\\s*SELECT\\s+(?!DISTINCT\\b|ALL\\b)"),
            QRegularExpression::CaseInsensitiveOption);
        const auto m = head.match(adapted);
        if (m.hasMatch()) {
            const QString withId = adapted.left(m.capturedEnd()) + quoteIdentifier(base) +
                                   QStringLiteral(".rowid, ") + adapted.mid(m.capturedEnd());
            try {
                Stmt st2(c, withId);
                if (st2.columnCount() == st.columnCount() + 1) {
                    st = std::move(st2);
                    offset = 1;
                }
            } catch (const AppError&) {
                // An alias or a construct that hides the row id: the result stays read-only.
            }
        }
    }
    if (offset == 1) {
        x->table = base;
        x->tableCols = tableColumns(c, base);
    } else {
        x->readOnly = true;
    }
    for (int i = offset; i < st.columnCount(); ++i) {
        x->names << QString::fromUtf8(sqlite3_column_name(st.get(), i));
        int tcol = -1;
        if (offset == 1) {
            const char* origin = sqlite3_column_origin_name(st.get(), i);
            const QString o = origin ? QString::fromUtf8(origin) : QString();
            for (int k = 0; k < x->tableCols.size(); ++k) {
                if (x->tableCols[k].name.compare(o, Qt::CaseInsensitive) == 0) {
                    tcol = k;
                    break;
                }
            }
        }
        x->tableColumnOf << tcol;
    }
    x->buildNameIndex();
    while (st.step()) {
        Recordset::Impl::Row r;
        r.rowid = offset ? st.column(0).toLongLong() : 0;
        r.values.reserve(x->names.size());
        for (int i = offset; i < st.columnCount(); ++i) {
            r.values << st.column(i);
        }
        x->rows.push_back(std::move(r));
    }
    x->pos = 0;
    x->state = x->rows.empty() ? Recordset::Impl::State::AfterLast : Recordset::Impl::State::OnRow;
    return Recordset(std::move(x));
}

} // namespace store_detail
