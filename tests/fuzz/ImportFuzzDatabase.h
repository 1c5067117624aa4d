// A program folder for the import fuzz targets: dbscan.mdb and accsys.mdb built once from
// the delivered SQL in a temporary folder, and the item file each input is written to.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <cstdlib>

class ImportFuzzDatabase {
public:
    ImportFuzzDatabase() {
        if (!m_dir.isValid()) {
            std::abort();
        }
        build(dbPath(), QStringLiteral(ORVANE_SOURCE_DIR "/data/dbscan.sql"));
        build(accsysPath(), QStringLiteral(ORVANE_SOURCE_DIR "/data/accsys.sql"));
    }
    QString dbPath() const { return m_dir.filePath(QStringLiteral("dbscan.mdb")); }
    QString accsysPath() const { return m_dir.filePath(QStringLiteral("accsys.mdb")); }

    // Writes the input as the item file and returns its path.
    QString writeItems(const QString& name, const QByteArray& bytes) const {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
            std::abort();
        }
        return path;
    }

    // Keeps each run fast: the table starts small again now and then.
    void trim() const { exec(dbPath(), "DELETE FROM tblScanReturn WHERE rowid % 64 <> 0"); }

private:
    static void exec(const QString& path, const char* sql) {
        sqlite3* db = nullptr;
        if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK ||
            sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            std::abort();
        }
        sqlite3_close(db);
    }
    static void build(const QString& path, const QString& script) {
        QFile f(script);
        if (!f.open(QIODevice::ReadOnly)) {
            std::abort();
        }
        exec(path, f.readAll().constData());
    }

    QTemporaryDir m_dir;
};
