// A statement of the program written once for each engine it runs on: SQLite, in the program's
// dialect, and PostgreSQL, written for the server as the server reads it. Neither text is ever
// translated into the other, so what another program keeps in a shared schema (tables, fields
// named like keywords) can change nothing in what a statement means.
#pragma once

#include <QString>

struct EngineSql {
    // The program's dialect as SQLite runs it (through the dialect adapter: & for ||,
    // chr(), DELETE *, True/False). Empty for work only a server does.
    QString sqlite;
    // PostgreSQL, run exactly as written: names quoted with pgName(), parameters $1, $2 ...,
    // both sides of a case-blind key comparison folded with pgKeyFold(). Empty for work only
    // SQLite does.
    QString server;
};

// A table or field name of the program quoted for the server's SQL (its letter case kept).
QString pgName(const QString& name);
// A text expression of server SQL folded as SQLite's NOCASE folds it (the letters A-Z alone),
// as the server's PrimaryKey indexes hold their keys: a comparison or an ordering written with
// it on both sides finds what SQLite finds, and uses that index.
QString pgKeyFold(const QString& expr);

// The names of the program's tables and fields that live on a shared server.
namespace ProgramName {
inline const QString kScanReturn = QStringLiteral("tblScanReturn");
inline const QString kManual = QStringLiteral("tblManual");
inline const QString kAppendStr = QStringLiteral("tblAppendStr");
inline const QString kImportErrors = QStringLiteral("tblImportErrors");
inline const QString kScanValue = QStringLiteral("ScanValue");
inline const QString kReturnValue = QStringLiteral("ReturnValue");
inline const QString kDescrip = QStringLiteral("Descrip");
inline const QString kUnit = QStringLiteral("Unit");
inline const QString kName = QStringLiteral("Name");
inline const QString kErrorDescription = QStringLiteral("ErrorDescription");
inline const QString kScanCode = QStringLiteral("ScanCode");
inline const QString kReturnCode = QStringLiteral("ReturnCode");
} // namespace ProgramName
