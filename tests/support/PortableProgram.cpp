/*
 * Runs a private copy of the program from a temporary folder and keeps each process it starts in
 * one list. prepare() has to succeed before start(), which launches the copy and not the built
 * binary. The list owns the processes, so a pointer from start() is good until the object goes,
 * even after killAll().
 */
#include "PortableProgram.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

PortableProgram::~PortableProgram() {
    killAll();
}

bool PortableProgram::prepare(QString* error) {
    if (!m_dir.isValid() || !m_runtime.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    for (const char* name : {"orvane", "dbscan.mdb", "accsys.mdb", "CmdKeys.mdb"}) {
        const QString source = QStringLiteral(ORVANE_BIN_DIR "/") + QLatin1String(name);
        const QString target = filePath(QLatin1String(name));
        if (!QFile::copy(source, target)) {
            *error = QStringLiteral("cannot copy ") + source;
            return false;
        }
        // The copy takes over the permissions of its source, so a read-only database would stay
        // read-only; adding to them keeps the program executable.
        QFile::setPermissions(target, QFile::permissions(target) | QFileDevice::WriteOwner);
    }
    return true;
}

QProcess* PortableProgram::start(QProcessEnvironment env, QProcess::ProcessChannelMode channels,
                                 const QString& platform) {
    auto p = std::make_unique<QProcess>();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimePath());
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(channels);
    p->start(filePath(QStringLiteral("orvane")), {});
    EXPECT_TRUE(p->waitForStarted(10000)) << p->errorString().toStdString();
    m_programs.push_back(std::move(p));
    return m_programs.back().get();
}

void PortableProgram::killAll() {
    for (auto& p : m_programs) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(5000);
        }
    }
}

bool PortableProgram::holdsDevice(const QProcess& program, const QString& device) {
    const QString fds = QStringLiteral("/proc/%1/fd").arg(program.processId());
    // Descriptors lead to the real device, so a link such as one under /dev/serial/by-id has to be
    // resolved before comparing.
    const QString target = QFileInfo(device).canonicalFilePath();
    for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        if (fd.symLinkTarget() == target) {
            return true;
        }
    }
    return false;
}
