// Pseudo-terminal pair for tests that need a real serial line.
#include "PtyPair.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace {

void pumpEvents() {
    // Lets the pair work in tests that have no Qt application.
    if (QCoreApplication::instance() != nullptr) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// Waits up to 5 ms for the master to become ready for `events`.
bool ready(int fd, short events) {
    pollfd p{fd, events, 0};
    // poll() also reports hang-ups and errors nobody asked for, so a positive result alone does
    // not mean ready.
    return ::poll(&p, 1, 5) > 0 && (p.revents & events) != 0;
}

} // namespace

PtyPair::PtyPair() {
    // O_NOCTTY keeps the line from becoming the test's controlling terminal. O_CLOEXEC keeps the
    // master out of programs the test starts; a copy held there would keep the line up after
    // closeMaster().
    const int fd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        m_error =
            QStringLiteral("posix_openpt: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    char name[128] = {};
    if (::grantpt(fd) != 0 || ::unlockpt(fd) != 0 || ::ptsname_r(fd, name, sizeof name) != 0) {
        m_error = QStringLiteral("pseudo-terminal setup: %1")
                      .arg(QString::fromLocal8Bit(std::strerror(errno)));
        ::close(fd);
        return;
    }
    // Non-blocking, so a full line never stalls the test thread that must also read it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Set only when every step succeeded, so isOpen() also means that the slave path is known.
    m_master = fd;
    m_slavePath = QString::fromLocal8Bit(name);
}

PtyPair::~PtyPair() {
    closeMaster();
}

void PtyPair::closeMaster() {
    if (m_master >= 0) {
        ::close(m_master);
        // -1 makes a second call harmless and lets write(), read() and readFor() see that the line
        // is gone.
        m_master = -1;
    }
}

bool PtyPair::linkSlaveAt(const QString& link) {
    if (m_slavePath.isEmpty()) {
        m_error = QStringLiteral("no slave to link to");
        return false;
    }
    const QFileInfo info(link);
    if (!QDir().mkpath(info.absolutePath())) {
        m_error = QStringLiteral("cannot create %1").arg(info.absolutePath());
        return false;
    }
    // A new link under a temporary name, renamed over the old one: the path never names
    // anything half made.
    const QByteArray temporary = QFile::encodeName(link + QStringLiteral(".new"));
    ::unlink(temporary.constData());
    if (::symlink(QFile::encodeName(m_slavePath).constData(), temporary.constData()) != 0 ||
        ::rename(temporary.constData(), QFile::encodeName(link).constData()) != 0) {
        // The message is built before the clean-up below, which could change errno.
        m_error = QStringLiteral("linking %1 to %2: %3")
                      .arg(link, m_slavePath, QString::fromLocal8Bit(std::strerror(errno)));
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

bool PtyPair::write(const QByteArray& bytes, int timeoutMs) {
    if (m_master < 0) {
        return false;
    }
    QDeadlineTimer deadline(timeoutMs);
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(m_master, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n > 0) {
            // A write may take only part: of 10000 bytes the line may accept 4000, and the next
            // round starts at byte 4000.
            done += n;
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        // Checked only after an attempt, so even a timeout of 0 writes what fits at once.
        if (deadline.hasExpired()) {
            return false;
        }
        if (!ready(m_master, POLLOUT)) {
            pumpEvents();
        }
    }
    return true;
}

QByteArray PtyPair::read(qsizetype count, int timeoutMs) {
    QByteArray got;
    if (m_master < 0) {
        return got;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (got.size() < count) {
        char buf[4096];
        // Never asks for more than is still missing: for a count of 5000 at most 4096 bytes, then
        // the other 904. Bytes beyond the count stay in the line for the next read.
        const size_t want =
            static_cast<size_t>(std::min<qsizetype>(count - got.size(), sizeof buf));
        const ssize_t n = ::read(m_master, buf, want);
        if (n > 0) {
            got.append(buf, n);
            continue;
        }
        // EIO: no slave is open at the moment; treat like "nothing yet".
        if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
            break;
        }
        if (deadline.hasExpired()) {
            break;
        }
        pumpEvents();
        // Only a short wait; the result does not matter, as the loop reads again either way.
        ready(m_master, POLLIN);
    }
    return got;
}

QByteArray PtyPair::readFor(int timeoutMs) {
    QByteArray got;
    QDeadlineTimer deadline(timeoutMs);
    // read() returns early once it has 4096 bytes, so the loop goes on for the rest of the time.
    // The master is checked each round because events processed in read() may close it.
    while (m_master >= 0 && !deadline.hasExpired()) {
        got += read(4096, static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0)));
    }
    return got;
}

bool PtyPair::writeIni(const QString& folder, int number, const QByteArray& extra) const {
    QFile ini(QDir(folder).filePath(QStringLiteral("transltr.ini")));
    // Replaces the whole file. For number 3 the first line may be COM3=/dev/pts/5; `extra` follows
    // as it is and has to bring its own line ends.
    return ini.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           ini.write(QStringLiteral("COM%1=%2\r\n").arg(number).arg(m_slavePath).toUtf8() +
                     extra) >= 0;
}
