// A fresh temporary program folder for one test: copies of the delivered databases
// (when the build has made them), the program and data folders pointed at it, and the
// settings record back at its start values. Everything is restored when it goes.
#pragma once

#include "core/AppSettings.h"

#include <QString>
#include <QTemporaryDir>
#include <utility>

class TempProgramFolder {
public:
    TempProgramFolder();
    ~TempProgramFolder();
    TempProgramFolder(const TempProgramFolder&) = delete;
    TempProgramFolder& operator=(const TempProgramFolder&) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    // True when dbscan.mdb, accsys.mdb and CmdKeys.mdb were all copied.
    bool hasDeliveredDatabases() const { return m_copied == 3; }

    // Where the build puts the delivered databases.
    static QString deliveredFolder();

private:
    QTemporaryDir m_dir;
    int m_copied = 0;
    std::pair<QString, QString> m_savedFolders;
    AppSettingsRecord m_savedSettings;
};
