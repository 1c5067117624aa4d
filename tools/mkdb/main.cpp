// orvane-mkdb OUT.mdb IN.sql...: builds a fresh SQLite database from SQL scripts, for the
// databases delivered beside the program. The output appears only when every statement of every
// script succeeded; a failure names the script and line and leaves any earlier OUT untouched.
#include "core/AppError.h"
#include "store/DatabaseBuild.h"

#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: orvane-mkdb OUT.mdb IN.sql...\n");
        return 2;
    }
    QStringList scripts;
    for (int i = 2; i < argc; ++i) {
        scripts << QString::fromLocal8Bit(argv[i]);
    }
    try {
        buildDatabaseFromScripts(QString::fromLocal8Bit(argv[1]), scripts);
    } catch (const AppError& e) {
        std::fprintf(stderr, "orvane-mkdb: %s\n", qPrintable(e.description));
        return 1;
    }
    return 0;
}
