// LoadSettings and DatabasePath.
#include "store/Settings.h"

#include "core/AppSettings.h"
#include "core/Prompter.h"
#include "store/Database.h"
#include "store/ProgramFolder.h"
#include "store/ProgramSchemaCopy.h"
#include "store/ReturnPattern.h"

QString localDatabasePath() {
    return dataFolder() + QStringLiteral("/dbscan.mdb");
}

void readPortFields(const Recordset& rs, AppSettingsRecord& s) {
    const QVariant port = rs.value(QStringLiteral("ComPort"));
    s.ComPort = port.isNull() ? QStringLiteral("1") : port.toString();
    const QVariant line = rs.value(QStringLiteral("PortSetting"));
    s.PortSetting = line.isNull() ? QStringLiteral("9600,N,8,1") : line.toString();
}

void LoadSettings() {
    AppSettingsRecord& s = appSettings();
    Database db = Database::open(dataFolder() + QStringLiteral("/dbScan"));
    Recordset rs = db.openRecordset(QStringLiteral("SELECT * FROM tblSettings"));
    if (rs.RecordCount() > 0) {
        rs.MoveFirst();
        s.Accounting = rs.text(QStringLiteral("Accounting"));
        readPortFields(rs, s);
        s.RetAsScan = rs.yesNo(QStringLiteral("RetAsScan"));
        s.CRLF = rs.yesNo(QStringLiteral("CRLF"));
        s.ACK = rs.yesNo(QStringLiteral("ACK"));
        s.autostart = rs.yesNo(QStringLiteral("autostart"));
        s.ActivePattern = PatternToKeys(rs.text(QStringLiteral("Append")));
        const QVariant shared = rs.value(QStringLiteral("SharedDataBase"));
        s.SharedDataBase = shared.isNull() ? QString() : shared.toString();
        s.IsDBShared = rs.yesNo(QStringLiteral("IsDBShared"));
    }
    rs.Close();
    db.close();
}

bool sharedDatabaseReachable(const QString& path) {
    return Database::isServerUri(path) ? Database::serverReachable(path) : FileExists(path);
}

QString DatabasePath() {
    AppSettingsRecord& s = appSettings();
    while (s.IsDBShared && !sharedDatabaseReachable(s.SharedDataBase)) {
        const PromptAnswer a =
            prompter().message(QStringLiteral("Lost Connection to Shared Database\r\nAt ") +
                                   Database::displayPath(s.SharedDataBase),
                               s.AppTitle, PromptIcon::Question, PromptButtons::RetryCancel);
        if (a != PromptAnswer::Retry) {
            s.IsDBShared = false;
        }
    }
    if (!s.IsDBShared) {
        return localDatabasePath();
    }
    // A shared file is data from elsewhere: one that holds what could act inside the
    // program (a trigger, a view ...) is not used.
    requireOnlyProgramObjects(s.SharedDataBase);
    return s.SharedDataBase;
}
