/*
 * Reads the record file afresh on each call and keeps just one piece of state, m_taken, the offset
 * of the first byte not handed out yet. pending() is the file from that offset on; both take
 * methods poll it every 5 ms and then move the offset.
 */
#include "RecordingWindow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

QByteArray RecordingWindow::received() const {
    QFile file(recordFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray RecordingWindow::pending() const {
    return received().mid(m_taken);
}

QByteArray RecordingWindow::takeUntil(const QByteArray& marker, bool* timedOut, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        const QByteArray rest = pending();
        const qsizetype at = rest.indexOf(marker);
        if (at >= 0) {
            // With "ab\rcd" pending and "\r" as the marker, at is 2: m_taken grows by 3, "ab" is
            // returned and "cd" stays pending.
            m_taken += at + marker.size();
            if (timedOut != nullptr) {
                *timedOut = false;
            }
            return rest.left(at);
        }
        // Checked after the search, so even a timeout of 0 looks at the file once.
        if (clock.elapsed() > timeoutMs) {
            if (timedOut != nullptr) {
                *timedOut = true;
            }
            return rest;
        }
        QThread::msleep(5);
    }
}

QByteArray RecordingWindow::take(qsizetype count, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    QByteArray rest = pending();
    while (rest.size() < count && clock.elapsed() < timeoutMs) {
        QThread::msleep(5);
        rest = pending();
    }
    rest.truncate(count);
    m_taken += rest.size();
    return rest;
}
