// Reading tblAccounting of accsys.mdb.
#include "store/AccountingSystemsStore.h"

#include "store/Database.h"

namespace {

// accsys.mdb is a local file of the program: no server text.
const EngineSql kNamesQuery{QStringLiteral("SELECT Accounting FROM tblAccounting;"), {}};

} // namespace

QStringList accountingSystemNames(const QString& path) {
    Database db = Database::open(path);
    Recordset rs = db.openRecordset(kNamesQuery, RecordsetType::Snapshot);
    QStringList names;
    while (!rs.atEOF()) {
        names.append(rs.value(QStringLiteral("Accounting")).toString());
        rs.MoveNext();
    }
    rs.Close();
    db.close();
    return names;
}
