// The real program as a test starts it: orvane and the delivered databases copied into a
// portable folder of its own, and a private runtime folder (0700, as a session's is) for
// the instance lock and socket. The programs it started are killed when it goes.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class PortableProgram {
public:
    PortableProgram() = default;
    ~PortableProgram();
    PortableProgram(const PortableProgram&) = delete;
    PortableProgram& operator=(const PortableProgram&) = delete;

    // Copies the program and the delivered databases (writable) into the folder; false with
    // *error when that fails.
    bool prepare(QString* error);

    QString folder() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    QString databasePath() const { return filePath(QStringLiteral("dbscan.mdb")); }
    QString runtimePath() const { return m_runtime.path(); }

    // Starts orvane in `env` on the Qt platform `platform` with the runtime folder; a
    // failure to start fails the calling test. Its messages go to the test's own output
    // unless `channels` keeps them to be read.
    QProcess* start(QProcessEnvironment env,
                    QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel,
                    const QString& platform = QStringLiteral("xcb"));
    // Kills every program started here that still runs.
    void killAll();

    // Whether the program has the device open (one of its descriptors leads there).
    static bool holdsDevice(const QProcess& program, const QString& device);

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_runtime;
    std::vector<std::unique_ptr<QProcess>> m_programs;
};
