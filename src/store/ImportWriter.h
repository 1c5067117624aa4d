// Where an import's rows go: entries of tblScanReturn added, overwritten or deleted, and rows
// of tblImportErrors, in the order the source gives them. Each engine has its writer: SQLite
// row by row with prepared statements, a server by streaming them with COPY into a staging
// table and applying them with set-based statements. Both run inside the caller's
// transaction and end with the same tables and the same counts.
#pragma once

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <memory>

class Database;

// What an import's writer changed in tblScanReturn, and the rows it wrote to tblImportErrors.
struct ImportWriteCounts {
    qint64 added = 0;
    qint64 updated = 0;
    qint64 deleted = 0;
    qint64 rejected = 0;
};

// A row of tblImportErrors. An empty scan or return code is stored as a single blank.
struct ImportErrorLine {
    QString description;
    QStringView scan;
    QStringView ret;
    bool noScanCode = false; // the row has no scan code at all (NULL), as for an item list
    int unit = 1;
};

class ImportWriter {
public:
    virtual ~ImportWriter() = default;

    // Adds the entry of `scan` or, when one exists whose scan value equals it without regard
    // to letter case, overwrites its return value and description (Unit 1).
    virtual void put(QStringView scan, QStringView ret, QStringView description) = 0;
    // Deletes the entry of `scan` (compared without regard to letter case).
    virtual void remove(QStringView scan) = 0;
    // A row of tblImportErrors; the values are cut to their fields.
    virtual void error(const ImportErrorLine& row) = 0;
    void error(const QString& description, QStringView scan, QStringView ret) {
        error(ImportErrorLine{.description = description, .scan = scan, .ret = ret});
    }
    // Writes what is still pending and gives the counts.
    virtual ImportWriteCounts finish() = 0;
};

// The writer of an import into `db`, for the engine `db` runs on; tblImportErrors is emptied
// first (inside the caller's transaction). `setScan`: an overwritten entry also takes the
// letter case of the source's scan value (else it keeps its stored one).
std::unique_ptr<ImportWriter> openImportWriter(Database& db, bool setScan);

// Text on a database server cannot hold the NUL character: a line whose values hold one
// is an error line on either engine (its description names the field), and the values of
// error rows leave it out, so that both engines end with the same tables and counts.
// Returns the error's description, or an empty text when the values hold no NUL.
QString nulCharacterError(QStringView scan, QStringView ret, QStringView description);
QString withoutNul(QStringView v);

// The maximum length of a text field of a table (0 when unlimited or missing).
int textFieldSize(const Database& db, const QString& table, const QString& field);

namespace store_detail {

// The sizes of the text fields of tblImportErrors, for cutting values (0: no cut).
struct ErrorFieldSizes {
    explicit ErrorFieldSizes(const Database& db);
    static QStringView cut(QStringView v, int size) { return size > 0 ? v.left(size) : v; }
    int description;
    int scan;
    int ret;
};

// An empty value is stored as a single blank.
inline QStringView orBlank(QStringView v) {
    return v.isEmpty() ? QStringView(u" ") : v;
}

// The server's writer (ServerImportWriter.cpp).
std::unique_ptr<ImportWriter> makeServerImportWriter(Database& db, bool setScan);

} // namespace store_detail
