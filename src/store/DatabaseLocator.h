// Finding the database that holds the data tables (tblScanReturn, tblManual, tblAppendStr,
// tblImportErrors): the local dbscan.mdb, or the shared one while sharing is on. Locating
// never asks the user anything: it says where the database is, or that it cannot be reached
// and why; what to do then is the caller's (a window asks Retry/Cancel, orvane-import fails).
#pragma once

#include <QString>

struct AppSettingsRecord;

struct DatabaseLocation {
    enum class Status {
        Local,      // sharing is off: the local database
        Shared,     // sharing is on and the shared database answers
        Unreachable // sharing is on and the shared database cannot be reached
    };
    Status status = Status::Local;
    QString path;   // the database to open; for Unreachable the shared one that is away
    QString reason; // Unreachable only: what the user is told, in the program's words

    bool reachable() const { return status != Status::Unreachable; }
};

// Where the data tables are for these sharing settings.
DatabaseLocation locateDatabase(bool shared, const QString& sharedPath);
DatabaseLocation locateDatabase(const AppSettingsRecord& settings);

// Whether the shared database at a path is there: a file that exists, or a server (named by
// its postgresql:// URI) that answers.
bool sharedDatabaseReachable(const QString& path);
