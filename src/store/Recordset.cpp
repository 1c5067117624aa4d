// The Recordset handle: every call goes to the cursor behind it (a table cursor or a
// query cursor), and the typed reads that are the same for both are done here.
#include "store/Recordset.h"

#include "store/CursorBase.h"
#include "store/QueryCursor.h"
#include "store/TableCursor.h"

using namespace store_detail;

namespace {

// Builds the error without throwing it: the `throw` stays in the caller, where it visibly ends the
// path for a null value.
AppError nullValue(const QString& field) {
    return AppError(
        ErrNo::kInvalidUseOfNull,
        QStringLiteral("Invalid use of Null: the field '%1' holds no value.").arg(field));
}

} // namespace

// The destructor and the moves are defined here, where CursorBase is a complete type; the header
// only declares it, and a unique_ptr cannot delete an incomplete type. A moved-from handle holds
// no cursor and so counts as closed.
Recordset::Recordset(std::unique_ptr<CursorBase> cursor) : m_d(std::move(cursor)) {}
Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;
Recordset::~Recordset() = default;

// The gate that the forwarding calls pass through: a handle without a cursor fails with
// kObjectClosed, and the cursor's own check runs before anything else is asked of it. It is const
// yet hands out a changeable cursor, because a const unique_ptr does not make its target const.
CursorBase& Recordset::d() const {
    if (!m_d) {
        throw AppError(ErrNo::kObjectClosed, QStringLiteral("The recordset is closed."));
    }
    m_d->requireOpen();
    return *m_d;
}

// Goes around d(), as Close does, so that both can be called on a handle without a cursor instead
// of throwing.
bool Recordset::isOpen() const {
    return m_d && m_d->isOpen();
}

void Recordset::Close() {
    if (m_d) {
        m_d->close();
    }
}

bool Recordset::atEOF() const {
    return d().atEOF();
}

bool Recordset::atBOF() const {
    return d().atBOF();
}

void Recordset::MoveFirst() {
    d().moveFirst();
}

void Recordset::MoveLast() {
    d().moveLast();
}

void Recordset::MoveNext() {
    d().moveNext();
}

void Recordset::MovePrevious() {
    d().movePrevious();
}

long long Recordset::RecordCount() const {
    return d().recordCount();
}

void Recordset::setIndex(const QString& indexName) {
    d().setIndex(indexName);
}

void Recordset::Seek(const QString& comparison, const QVariant& key) {
    d().seek(comparison, key);
}

bool Recordset::NoMatch() const {
    return d().noMatch();
}

void Recordset::FindFirst(const EngineSql& criteria) {
    d().findFirst(criteria);
}

void Recordset::FindFirst(const QString& criteria) {
    d().findFirst(criteria);
}

QVariant Recordset::value(int position) const {
    return d().value(position);
}

// The cursor is fetched once, so one open check covers both finding the column and reading it.
QVariant Recordset::value(const QString& field) const {
    const CursorBase& c = d();
    return c.value(c.columnIndex(field));
}

QString Recordset::text(const QString& field) const {
    const QVariant v = value(field);
    if (v.isNull()) {
        throw nullValue(field);
    }
    return v.toString();
}

// Words are tried before numbers: " Yes " is trimmed and lowered to "yes" and gives true. Other
// text falls through to the numeric test, so "-1" gives true, "0" gives false, and "maybe" is a
// type mismatch.
bool Recordset::yesNo(const QString& field) const {
    const QVariant v = value(field);
    if (v.isNull()) {
        throw nullValue(field);
    }
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString().trimmed().toLower();
        if (s == u"true" || s == u"yes") {
            return true;
        }
        // Empty or blank text counts as no, whereas a null has already thrown above.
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
    // Any nonzero number is yes, so 1 and -1 read alike.
    return dv != 0;
}

void Recordset::setValue(int position, const QVariant& v) {
    d().setValue(position, v);
}

void Recordset::setValue(const QString& field, const QVariant& v) {
    CursorBase& c = d();
    c.setValue(c.columnIndex(field), v);
}

int Recordset::fieldCount() const {
    return d().fieldCount();
}

QString Recordset::fieldName(int position) const {
    return d().fieldName(position);
}

QStringList Recordset::fieldNames() const {
    return d().fieldNames();
}

void Recordset::AddNew() {
    d().addNew();
}

void Recordset::Edit() {
    d().edit();
}

void Recordset::Update() {
    d().update();
}

void Recordset::CancelUpdate() {
    d().cancelUpdate();
}

void Recordset::Delete() {
    d().deleteRow();
}

// --- opening ----------------------------------------------------------------------------

namespace store_detail {

Recordset RecordsetFactory::table(const ConnectionPtr& c, const QString& name, bool readOnly) {
    return Recordset(TableCursor::open(c, name, readOnly));
}

Recordset RecordsetFactory::query(const ConnectionPtr& c, const EngineSql& sql, bool readOnly) {
    return Recordset(QueryCursor::open(c, sql, readOnly));
}

} // namespace store_detail
