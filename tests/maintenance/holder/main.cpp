// A second program holding a database file open, as an import running beside the program
// does: `wal <file>` switches it to write-ahead logging and leaves a committed row in the
// log (no checkpoint), `read <file>` keeps a read transaction open in the rollback
// journal's mode. It prints "ready" once it holds the file and lets go when its input ends.
#include "core/AppError.h"
#include "store/Database.h"

#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s wal|read <database>\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    try {
        Database db = Database::open(QString::fromLocal8Bit(argv[2]));
        if (mode == "wal") {
            db.prepareNative(QStringLiteral("PRAGMA journal_mode=WAL")).step();
            db.prepareNative(QStringLiteral("PRAGMA wal_autocheckpoint=0")).step();
            db.execute(QStringLiteral("INSERT INTO tblManual VALUES ('held', 'by another')"));
        } else if (mode == "read") {
            db.prepareNative(QStringLiteral("BEGIN")).step();
            db.prepareNative(QStringLiteral("SELECT count(*) FROM tblScanReturn")).step();
        } else {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 2;
        }
        std::printf("ready\n");
        std::fflush(stdout);
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", qUtf8Printable(e.description));
        return 1;
    }
    return 0;
}
