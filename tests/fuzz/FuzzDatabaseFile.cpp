// A database file from elsewhere, as a backup to restore or a shared file: the check for
// objects the program did not create and the restore's copy must never crash or hang on it,
// and no object the program did not create may survive. The input is either SQL run on a
// copy of the program's database (first byte even) or the bytes of a database file (odd).
//
// Properties:
// - a file the check accepts holds no trigger, view or virtual table, and no index with a
//   name the program does not give one;
// - a copy that succeeds holds exactly the program's schema and nothing else, and the source
//   file is not changed by it;
// - a copy that fails leaves no file behind.
#include "core/AppError.h"
#include "store/Database.h"
#include "store/ProgramSchemaCopy.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "property violated: %s\n", what);
    std::abort();
}

QString workFolder() {
    static QTemporaryDir dir(QFileInfo(QStringLiteral("/dev/shm")).isWritable()
                                 ? QStringLiteral("/dev/shm/orvane-fuzz-db-XXXXXX")
                                 : QDir::tempPath() + QStringLiteral("/orvane-fuzz-db-XXXXXX"));
    if (!dir.isValid()) {
        fail("no work folder");
    }
    return dir.path();
}

void removeDatabase(const QString& path) {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        QFile::remove(path + QLatin1String(suffix));
    }
}

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

const QByteArray& deliveredSql() {
    static const QByteArray sql = [] {
        QFile f(QStringLiteral(ORVANE_SOURCE_DIR "/data/dbscan.sql"));
        if (!f.open(QIODevice::ReadOnly)) {
            fail("data/dbscan.sql cannot be read");
        }
        return f.readAll();
    }();
    return sql;
}

// Bounds the work a statement of the input may do, so that no input hangs the run.
int stopLongWork(void* counter) {
    return ++*static_cast<int*>(counter) > 20000 ? 1 : 0;
}

// Nothing outside the one file: no second database, no extension.
int authorize(void*, int action, const char* a, const char*, const char*, const char*) {
    if (action == SQLITE_ATTACH || action == SQLITE_DETACH) {
        return SQLITE_DENY;
    }
    if (action == SQLITE_FUNCTION && a != nullptr && qstricmp(a, "load_extension") == 0) {
        return SQLITE_DENY;
    }
    return SQLITE_OK;
}

// The program's database with the input's SQL run on it, each statement on its own; the
// ones SQLite refuses are passed over.
bool buildFromSql(const QString& path, const QByteArray& sql) {
    if (sql.toLower().contains("vacuum")) {
        return false; // VACUUM INTO writes other files
    }
    sqlite3* db = nullptr;
    if (sqlite3_open(QFile::encodeName(path).constData(), &db) != SQLITE_OK ||
        sqlite3_exec(db, deliveredSql().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        fail("the program's database cannot be built");
    }
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 100000);
    sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 10);
    int counter = 0;
    sqlite3_progress_handler(db, 1000, stopLongWork, &counter);
    sqlite3_set_authorizer(db, authorize, nullptr);
    const QByteArray text = sql + '\0';
    const char* next = text.constData();
    while (*next != '\0') {
        sqlite3_stmt* stmt = nullptr;
        const char* tail = nullptr;
        counter = 0;
        if (sqlite3_prepare_v2(db, next, -1, &stmt, &tail) != SQLITE_OK || tail == next) {
            sqlite3_finalize(stmt);
            // Past the refused statement: on to the next ';'.
            const char* semicolon = std::strchr(next, ';');
            if (semicolon == nullptr) {
                break;
            }
            next = semicolon + 1;
            continue;
        }
        while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
        }
        sqlite3_finalize(stmt);
        next = tail;
    }
    sqlite3_close_v2(db);
    return true;
}

// The schema rows of a file as the engine lists them, read without the program's engine.
struct RawObject {
    QString type, name, table;
    std::optional<QString> sql;
};

QList<RawObject> rawSchema(const QString& path) {
    QList<RawObject> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        fail("a file the program read cannot be opened again");
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid",
                           -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        fail("a file the program read has no readable schema");
    }
    const auto text = [st](int i) {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
    };
    while (sqlite3_step(st) == SQLITE_ROW) {
        RawObject o{text(0), text(1), text(2), std::nullopt};
        if (sqlite3_column_type(st, 3) != SQLITE_NULL) {
            o.sql = text(3);
        }
        out.append(o);
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

bool isProgramIndexName(const QString& name) {
    for (const SchemaObject& o : programSchema()) {
        if (o.type == u"index" && o.name.compare(name, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

void checkAccepted(const QString& path) {
    for (const RawObject& o : rawSchema(path)) {
        if (o.type == u"trigger" || o.type == u"view") {
            fail("a file with a trigger or view was accepted");
        }
        if (o.type == u"table" && o.sql &&
            o.sql->startsWith(QStringLiteral("CREATE VIRTUAL"), Qt::CaseInsensitive)) {
            fail("a file with a virtual table was accepted");
        }
        if (o.type == u"index" && o.sql && !isProgramIndexName(o.name)) {
            fail("a file with an index of its own was accepted");
        }
    }
}

void checkCopy(const QString& copy) {
    const QList<RawObject> found = rawSchema(copy);
    const QList<SchemaObject>& own = programSchema();
    if (found.size() != own.size()) {
        fail("the copy holds objects other than the program's");
    }
    for (qsizetype i = 0; i < found.size(); ++i) {
        const RawObject& f = found[i];
        if (f.type != own[i].type || f.name != own[i].name || f.table != own[i].table ||
            f.sql != own[i].sql) {
            fail("the copy's schema is not the program's");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const QString source = workFolder() + QStringLiteral("/source.mdb");
    const QString target = workFolder() + QStringLiteral("/target.mdb");
    removeDatabase(source);
    removeDatabase(target);
    const QByteArray rest(reinterpret_cast<const char*>(data) + 1,
                          static_cast<qsizetype>(size - 1));
    if (data[0] % 2 == 0) {
        if (!buildFromSql(source, rest)) {
            return 0;
        }
    } else {
        QFile f(source);
        if (!f.open(QIODevice::WriteOnly) || f.write(rest) != rest.size()) {
            fail("the input cannot be written");
        }
    }

    try {
        Database db = Database::open(source);
        if (!firstForeignObject(db).has_value()) {
            checkAccepted(source);
        }
    } catch (const AppError&) {
        // Not a database the program can read; the copy below must refuse it as well.
    }

    const QByteArray before = bytesOf(source);
    bool copied = false;
    try {
        copyProgramRows(source, target);
        copied = true;
    } catch (const AppError&) {
        if (QFileInfo::exists(target)) {
            fail("a failed copy left a file behind");
        }
    }
    if (bytesOf(source) != before) {
        fail("the copy changed its source");
    }
    if (copied) {
        checkCopy(target);
        Database db = Database::open(target);
        if (firstForeignObject(db).has_value()) {
            fail("the check refuses the copy");
        }
    }
    return 0;
}
