// Reading the Keys table of CmdKeys.mdb.
#include "store/CommandKeysStore.h"

#include "store/Database.h"

namespace {

// CmdKeys.mdb is a local file of the program: no server text.
const EngineSql kKeysQuery{QStringLiteral("SELECT Keys.* From Keys ORDER BY Keys.Index;"), {}};

} // namespace

QList<CommandKey> readCommandKeys(const QString& path, int limit) {
    // The rows are all the dialog needs; the database is not kept open.
    Database db = Database::open(path);
    Recordset rs = db.openRecordset(kKeysQuery, RecordsetType::Snapshot);
    QList<CommandKey> keys;
    while (keys.size() < limit && !rs.atEOF()) {
        const QVariant ascii = rs.value(QStringLiteral("Ascii"));
        keys.append({.Name = rs.value(QStringLiteral("Name")).toString(),
                     .ToolTip = rs.value(QStringLiteral("ToolTip")).toString(),
                     .Value = rs.value(QStringLiteral("Value")).toString(),
                     .Ascii = ascii.isNull() ? std::nullopt : std::optional<int>(ascii.toInt())});
        rs.MoveNext();
    }
    rs.Close();
    db.close();
    return keys;
}
