// orvane-mkdb OUT.mdb IN.sql...: builds a fresh SQLite database from SQL scripts, for the
// databases delivered beside the program. The output appears only when every statement of every
// script succeeded; a failure names the script and line and leaves any earlier OUT untouched.
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

bool readWholeFile(const fs::path& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open for reading";
        return false;
    }
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) {
        error = "read error";
        return false;
    }
    text = buffer.str();
    return true;
}

int lineOf(const std::string& text, const char* at) {
    int line = 1;
    for (const char* p = text.c_str(); p < at && *p != '\0'; ++p) {
        if (*p == '\n') {
            ++line;
        }
    }
    return line;
}

// Runs every statement of one script; statements are stepped one by one (not sqlite3_exec) so
// that a failure can name the line it starts on.
bool runScript(sqlite3* db, const fs::path& script, std::string& error) {
    std::string text;
    if (!readWholeFile(script, text, error)) {
        return false;
    }
    const char* tail = text.c_str();
    while (*tail != '\0') {
        const char* start = tail;
        while (*start == ' ' || *start == '\t' || *start == '\r' || *start == '\n') {
            ++start;
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, start, -1, &stmt, &tail) != SQLITE_OK) {
            const int offset = sqlite3_error_offset(db);
            const char* at = offset >= 0 ? start + offset : start;
            error = "line " + std::to_string(lineOf(text, at)) + ": " + sqlite3_errmsg(db);
            return false;
        }
        if (stmt == nullptr) { // only comments or blanks remained
            continue;
        }
        int rc = SQLITE_ROW;
        while (rc == SQLITE_ROW) {
            rc = sqlite3_step(stmt);
        }
        if (rc != SQLITE_DONE) {
            error = "line " + std::to_string(lineOf(text, start)) + ": " + sqlite3_errmsg(db);
            sqlite3_finalize(stmt);
            return false;
        }
        sqlite3_finalize(stmt);
        // The whole build is one transaction; a script that ends it would let a half-built
        // database be committed.
        if (sqlite3_get_autocommit(db) != 0) {
            error = "line " + std::to_string(lineOf(text, start)) +
                    ": the script must not end the build's transaction";
            return false;
        }
    }
    return true;
}

bool exec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        error = message != nullptr ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        return false;
    }
    return true;
}

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

int fail(const fs::path& file, const std::string& error) {
    std::fprintf(stderr, "orvane-mkdb: %s: %s\n", file.string().c_str(), error.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvane-mkdb OUT.mdb IN.sql...\n");
        return 2;
    }
    const fs::path out = argv[1];
    fs::path tmp = out;
    tmp += ".tmp";
    removeQuietly(tmp);
    removeQuietly(fs::path(tmp.string() + "-journal"));

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(tmp.string().c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
        const std::string error = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        removeQuietly(tmp);
        return fail(tmp, error);
    }

    // As every connection of the program: the schema is data, never code.
    if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK ||
        sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) != SQLITE_OK) {
        const std::string failure = sqlite3_errmsg(db);
        sqlite3_close(db);
        removeQuietly(tmp);
        return fail(tmp, failure);
    }

    // The delivered files may later live on a network share: rollback journal, never WAL.
    std::string error;
    fs::path failedFile = tmp;
    bool ok = exec(db, "PRAGMA journal_mode=DELETE; BEGIN;", error);
    for (int i = 2; ok && i < argc; ++i) {
        failedFile = argv[i];
        ok = runScript(db, failedFile, error);
    }
    if (ok) {
        failedFile = tmp;
        ok = exec(db, "COMMIT;", error);
    }
    if (!ok && sqlite3_get_autocommit(db) == 0) {
        std::string ignored;
        exec(db, "ROLLBACK;", ignored);
    }
    if (sqlite3_close(db) != SQLITE_OK && ok) {
        ok = false;
        failedFile = tmp;
        error = "cannot close the database";
    }
    if (!ok) {
        removeQuietly(tmp);
        return fail(failedFile, error);
    }

    std::error_code renameError;
    fs::rename(tmp, out, renameError);
    if (renameError) {
        removeQuietly(tmp);
        return fail(out, "cannot replace: " + renameError.message());
    }
    return 0;
}
