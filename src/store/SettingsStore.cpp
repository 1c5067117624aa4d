// Reading and writing the settings row of tblSettings.
#include "store/SettingsStore.h"

#include "core/AppError.h"
#include "core/AppSettings.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"
#include "store/ProgramFolder.h"
#include "store/ReturnPattern.h"
#include "store/Settings.h"

namespace {

// tblSettings lives in the local database only: no server text.
const EngineSql kSelectRow{QStringLiteral("SELECT * FROM tblSettings"), {}};

// Returns the error without throwing it; the two required() overloads throw it.
AppError nullValue(const QString& field) {
    return AppError(
        ErrNo::kInvalidUseOfNull,
        QStringLiteral("Invalid use of Null: the field '%1' holds no value.").arg(field));
}

// Null becomes no value, while an empty string stays a value, so required() accepts an empty text
// but not a Null.
std::optional<QString> textOf(const Recordset& rs, const QString& field) {
    const QVariant v = rs.value(field);
    return v.isNull() ? std::nullopt : std::optional<QString>(v.toString());
}

// A plain bool has no room for Null, so the field is tested before yesNo reads it.
std::optional<bool> yesNoOf(const Recordset& rs, const QString& field) {
    return rs.value(field).isNull() ? std::nullopt : std::optional<bool>(rs.yesNo(field));
}

// A field that older rows may lack: no value when the table has no such field.
std::optional<QString> laterTextOf(const Recordset& rs, const QString& field) {
    try {
        return textOf(rs, field);
    } catch (const AppError& e) {
        // A missing field is the one failure turned into "no value"; any other error goes on to
        // the caller.
        if (e.number != ErrNo::kFieldNotFound) {
            throw;
        }
        return std::nullopt;
    }
}

// Yes is stored as -1, the number adaptSql writes for True, so a query comparing the field with
// True finds it.
int yesNoValue(bool on) {
    return on ? -1 : 0;
}

// The first row of tblSettings, opened for a change, inside `write`.
template <typename Change>
bool changeRow(bool addRow, Change change) {
    Database db = Database::open(localDatabasePath());
    bool stored = false;
    {
        // Reading and writing the row share one transaction. On the path that stores, the block
        // ends `write` before the database is closed.
        Database::Transaction write(db);
        Recordset rs = db.openRecordset(kSelectRow);
        if (!rs.atEOF()) {
            rs.MoveFirst();
            rs.Edit();
        } else if (addRow) {
            // The new row receives just the fields that `change` sets.
            rs.AddNew();
        } else {
            rs.Close();
            write.commit();
            db.close();
            return false;
        }
        // Has to run between Edit or AddNew and Update, which writes the values set here.
        change(rs);
        rs.Update();
        stored = true;
        rs.Close();
        write.commit();
    }
    db.close();
    return stored;
}

} // namespace

// The default replaces Null alone; an empty text stored in the row is returned as it is.
QString SettingsRow::comPort() const {
    return ComPort.value_or(QStringLiteral("1"));
}

QString SettingsRow::portSetting() const {
    return PortSetting.value_or(QStringLiteral("9600,N,8,1"));
}

QString required(const std::optional<QString>& value, const QString& field) {
    if (!value) {
        throw nullValue(field);
    }
    return *value;
}

bool required(const std::optional<bool>& value, const QString& field) {
    // Tests for a missing value, not for false: a stored No passes and is returned as false.
    if (!value) {
        throw nullValue(field);
    }
    return *value;
}

SettingsStore::SettingsStore(AppSettingsRecord& current, QObject* parent)
    : QObject(parent), m_current(current) {}

SettingsStore& SettingsStore::instance() {
    // Built on the first call and kept until the program ends. It holds a reference to the record
    // from appSettings(), not a copy, so a change through either is seen by both.
    static SettingsStore store(appSettings());
    return store;
}

std::optional<SettingsRow> SettingsStore::readRow() const {
    Database db = Database::open(localDatabasePath());
    Recordset rs = db.openRecordset(kSelectRow, RecordsetType::Snapshot);
    if (rs.atEOF()) {
        return std::nullopt;
    }
    rs.MoveFirst();
    SettingsRow row;
    row.Accounting = textOf(rs, QStringLiteral("Accounting"));
    row.ComPort = textOf(rs, QStringLiteral("ComPort"));
    row.PortSetting = textOf(rs, QStringLiteral("PortSetting"));
    row.RetAsScan = yesNoOf(rs, QStringLiteral("RetAsScan"));
    row.CRLF = yesNoOf(rs, QStringLiteral("CRLF"));
    row.ACK = yesNoOf(rs, QStringLiteral("ACK"));
    row.autostart = yesNoOf(rs, QStringLiteral("autostart"));
    row.Append = textOf(rs, QStringLiteral("Append"));
    row.SharedDataBase = textOf(rs, QStringLiteral("SharedDataBase"));
    row.IsDBShared = yesNoOf(rs, QStringLiteral("IsDBShared"));
    // For these three a missing field and a Null both end as no value; a field missing among those
    // above makes the read fail.
    row.Source = laterTextOf(rs, QStringLiteral("Source"));
    row.CustomScan = laterTextOf(rs, QStringLiteral("CustomScan"));
    row.CustomReturn = laterTextOf(rs, QStringLiteral("CustomReturn"));
    rs.Close();
    db.close();
    return row;
}

bool SettingsStore::hasRow() const {
    Database db = Database::open(localDatabasePath());
    // The temporary recordset is gone at the end of this statement, before the database is closed.
    const bool has = db.openRecordset(kSelectRow, RecordsetType::Snapshot).RecordCount() > 0;
    db.close();
    return has;
}

void SettingsStore::reload() {
    // The whole row is read before the first assignment, so a database error leaves the current
    // settings untouched.
    const std::optional<SettingsRow> row = readRow();
    if (!row) {
        return;
    }
    AppSettingsRecord& s = m_current;
    s.Accounting = required(row->Accounting, QStringLiteral("Accounting"));
    s.ComPort = row->comPort();
    s.PortSetting = row->portSetting();
    s.RetAsScan = required(row->RetAsScan, QStringLiteral("RetAsScan"));
    s.CRLF = required(row->CRLF, QStringLiteral("CRLF"));
    s.ACK = required(row->ACK, QStringLiteral("ACK"));
    s.autostart = required(row->autostart, QStringLiteral("autostart"));
    // With Null in Append, the assignments from Accounting to autostart have been made,
    // ActivePattern and the sharing fields keep their old values, and `changed` is not emitted.
    s.ActivePattern = PatternToKeys(required(row->Append, QStringLiteral("Append")));
    // A Null path becomes an empty text instead of an error, even when IsDBShared is yes.
    s.SharedDataBase = row->SharedDataBase.value_or(QString());
    s.IsDBShared = required(row->IsDBShared, QStringLiteral("IsDBShared"));
    Q_EMIT changed();
}

bool SettingsStore::saveSystem(const SystemSettings& v, const std::function<void()>& beforeSwitch) {
    const bool stored = changeRow(false, [&v](Recordset& rs) {
        rs.setValue(QStringLiteral("Accounting"), v.Accounting);
        rs.setValue(QStringLiteral("autostart"), yesNoValue(v.autostart));
        rs.setValue(QStringLiteral("Append"), v.Append);
        rs.setValue(QStringLiteral("IsDBShared"), yesNoValue(v.IsDBShared));
        // With sharing off, the path already in the row stays there and is not cleared.
        if (v.IsDBShared) {
            rs.setValue(QStringLiteral("SharedDataBase"), v.SharedDataBase);
        }
    });
    if (!stored) {
        return false;
    }
    m_current.Accounting = v.Accounting;
    m_current.autostart = v.autostart;
    // Calling an empty std::function would throw, and empty is the default. When the callback
    // itself throws, the row is already committed, but the sharing settings below keep their old
    // values and `changed` is not emitted.
    if (beforeSwitch) {
        beforeSwitch();
    }
    m_current.IsDBShared = v.IsDBShared;
    // Same condition as in the row change above, so a path that was not stored does not reach the
    // current settings.
    if (v.IsDBShared) {
        m_current.SharedDataBase = v.SharedDataBase;
    }
    Q_EMIT changed();
    return true;
}

bool SettingsStore::saveScanner(const ScannerSettings& v) {
    const bool stored = changeRow(false, [&v](Recordset& rs) {
        rs.setValue(QStringLiteral("RetAsScan"), yesNoValue(v.RetAsScan));
        rs.setValue(QStringLiteral("ComPort"), v.ComPort);
        rs.setValue(QStringLiteral("PortSetting"), v.PortSetting);
        rs.setValue(QStringLiteral("CRLF"), yesNoValue(v.CRLF));
        rs.setValue(QStringLiteral("ACK"), yesNoValue(v.ACK));
    });
    if (!stored) {
        return false;
    }
    // Reached after the commit; if changeRow throws or finds no row, these five settings keep
    // their old values.
    m_current.RetAsScan = v.RetAsScan;
    m_current.ComPort = v.ComPort;
    m_current.PortSetting = v.PortSetting;
    m_current.CRLF = v.CRLF;
    m_current.ACK = v.ACK;
    Q_EMIT changed();
    return true;
}

bool SettingsStore::saveMapChoices(const MapChoices& choices, bool addRow) {
    // Leaves m_current alone and emits no signal; the stored choices are read back with readRow.
    return changeRow(addRow, [&choices](Recordset& rs) {
        rs.setValue(QStringLiteral("Source"), choices.Source);
        if (choices.CustomReturn) {
            rs.setValue(QStringLiteral("CustomReturn"), *choices.CustomReturn);
        }
        if (choices.CustomScan) {
            rs.setValue(QStringLiteral("CustomScan"), *choices.CustomScan);
        } else if (rs.value(QStringLiteral("CustomScan")).isNull()) {
            // Applies to an existing row too: without a new choice, a stored "A" stays "A", while
            // Null becomes a single blank.
            rs.setValue(QStringLiteral("CustomScan"), QStringLiteral(" "));
        }
    });
}
