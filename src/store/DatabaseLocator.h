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

// What checking a typed path as the shared database found.
struct SharedDatabaseCheck {
    bool usable = false;
    QString shownPath; // the path as it may be shown: a password in an address becomes "***"
    // Not usable: the line to show when the file holds an object this program did not create
    // (empty otherwise), and the reason to log for whoever runs the server or the share.
    QString refusal;
    QString reason;
};

// Checks that a path can serve as the shared database: a ".mdb" file (any letter case) or the
// postgresql:// address of a database on a server, holding tblAppendStr, tblImportErrors,
// tblManual and tblScanReturn, and nothing this program did not create (refused before
// anything is written). A usable one is brought up to date (Unit fields, return patterns, the
// server's keys) in one transaction. A database locked by another program is not judged:
// that failure is thrown (kDatabaseLocked); every other failure makes it unusable.
SharedDatabaseCheck checkSharedDatabase(const QString& path);

// Whether the shared database at a path is there: a file that exists, or a server (named by
// its postgresql:// URI) that answers.
bool sharedDatabaseReachable(const QString& path);
