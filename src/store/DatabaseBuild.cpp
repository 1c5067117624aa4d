// Running SQL scripts into a new database file.
#include "store/DatabaseBuild.h"

#include "core/AppError.h"
#include "store/SqliteSupport.h"

#include <QFile>

#include <filesystem>
#include <system_error>

using namespace store_detail;

namespace {

// The journal mode comes first because SQLite cannot switch into or out of WAL inside a
// transaction. BEGIN then turns autocommit off, the state runScript tests after every statement.
const char* const kBegin = "PRAGMA journal_mode=DELETE; BEGIN;";
const char* const kCommit = "COMMIT;";
const char* const kRollback = "ROLLBACK;";

// A failure of the build: where, and what.
AppError buildError(const QString& file, const QString& what) {
    return AppError(ErrNo::kEngine, file + QStringLiteral(": ") + what);
}

// Counts the newlines before `at`, starting from 1: in "a;\nb;" a pointer to the b gives 2.
int lineOf(const QByteArray& text, const char* at) {
    int line = 1;
    for (const char* p = text.constData(); p < at && *p != '\0'; ++p) {
        if (*p == '\n') {
            ++line;
        }
    }
    return line;
}

QString errorText(sqlite3* db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

void exec(sqlite3* db, const char* sql, const QString& file) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The message is copied into a QString before it is freed, since the throw leaves no later
        // chance to free it.
        const QString what = message != nullptr ? QString::fromUtf8(message) : errorText(db);
        sqlite3_free(message);
        throw buildError(file, what);
    }
}

// Runs every statement of one script; statements are stepped one by one (not sqlite3_exec)
// so that a failure can name the line it starts on.
void runScript(sqlite3* db, const QString& script) {
    QFile file(script);
    if (!file.open(QIODevice::ReadOnly)) {
        throw buildError(script, QStringLiteral("cannot open for reading"));
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        throw buildError(script, QStringLiteral("read error"));
    }
    const auto lineError = [&](const char* at, const QString& what) {
        return buildError(script, QStringLiteral("line %1: %2").arg(lineOf(text, at)).arg(what));
    };
    // Each pass compiles one statement from `start`, and SQLite moves `tail` just past it. The
    // length of -1 passed below relies on the terminating NUL that QByteArray keeps.
    const char* tail = text.constData();
    while (*tail != '\0') {
        const char* start = tail;
        while (*start == ' ' || *start == '\t' || *start == '\r' || *start == '\n') {
            ++start;
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, start, -1, &stmt, &tail) != SQLITE_OK) {
            // The offset counts bytes from `start`, not from the top of the script, and is -1 when
            // the error points at no particular token.
            const int offset = sqlite3_error_offset(db);
            throw lineError(offset >= 0 ? start + offset : start, errorText(db));
        }
        if (stmt == nullptr) { // only comments or blanks remained
            continue;
        }
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW) {
            rc = sqlite3_step(stmt);
        }
        if (rc != SQLITE_DONE) {
            const QString what = errorText(db);
            sqlite3_finalize(stmt);
            throw lineError(start, what);
        }
        sqlite3_finalize(stmt);
        // The whole build is one transaction; a script that ends it would let a half-built
        // database be committed.
        if (sqlite3_get_autocommit(db) != 0) {
            // Testing after each statement catches a COMMIT even when the script's next statement
            // is a BEGIN.
            throw lineError(start, QStringLiteral("the script must not end the build's "
                                                  "transaction"));
        }
    }
}

void removeBuild(const QString& tmp) {
    QFile::remove(tmp);
    QFile::remove(tmp + QStringLiteral("-journal"));
}

} // namespace

void buildDatabaseFromScripts(const QString& outPath, const QStringList& scripts) {
    const QString tmp = outPath + QStringLiteral(".tmp");
    // SQLITE_OPEN_CREATE also opens an existing file, so leftovers of an interrupted build would
    // otherwise end up in the new one.
    removeBuild(tmp);
    try {
        {
            ConnectionPtr c = openSqlite(tmp, tmp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, 0);
            exec(c->db, kBegin, tmp);
            try {
                for (const QString& script : scripts) {
                    runScript(c->db, script);
                }
                exec(c->db, kCommit, tmp);
            } catch (...) {
                // Some errors, such as a full disk, can make SQLite roll back by itself; a
                // transaction is then no longer open to roll back.
                if (sqlite3_get_autocommit(c->db) == 0) {
                    sqlite3_exec(c->db, kRollback, nullptr, nullptr, nullptr);
                }
                throw;
            }
            // sqlite3_close refuses while a statement is unfinalized, which is why runScript
            // finalizes on its failure paths too. The file must be closed before it is renamed.
            if (sqlite3_close(c->db) != SQLITE_OK) {
                throw buildError(tmp, QStringLiteral("cannot close the database"));
            }
            c->db = nullptr;
        }
        // One rename over the earlier file: a reader sees the old database or the new one.
        std::error_code renameError;
        std::filesystem::rename(std::filesystem::path(QFile::encodeName(tmp).toStdString()),
                                std::filesystem::path(QFile::encodeName(outPath).toStdString()),
                                renameError);
        if (renameError) {
            throw buildError(outPath, QStringLiteral("cannot replace: ") +
                                          QString::fromStdString(renameError.message()));
        }
    } catch (...) {
        // Also reached when the rename fails, so the temporary file goes and the one at `outPath`
        // stays.
        removeBuild(tmp);
        throw;
    }
}
