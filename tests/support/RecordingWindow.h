// What a test's target window received: the window writes every key it gets, as bytes, to a
// file in a folder of its own; the test takes them in order, up to a marker or by count.
// The files, not pipes, mean that nothing here depends on an event loop.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class RecordingWindow {
public:
    // Everything received so far.
    QByteArray received() const;

    // The bytes not taken yet (no waiting).
    QByteArray pending() const;

    // Waits (up to timeoutMs) until the bytes not yet taken contain `marker`; returns what
    // came before it and takes everything up to and including the marker. On timeout sets
    // *timedOut, returns the bytes not taken and takes nothing.
    QByteArray takeUntil(const QByteArray& marker, bool* timedOut, int timeoutMs = 30000);

    // Waits until at least `count` bytes that were not taken yet arrived; returns and takes
    // them (fewer on timeout).
    QByteArray take(qsizetype count, int timeoutMs = 30000);

protected:
    RecordingWindow() = default;
    ~RecordingWindow() = default;

    // The file the window writes what it receives to.
    QString recordFile() const { return m_dir.filePath(QStringLiteral("received")); }
    // A new recording begins: nothing of it is taken yet.
    void restartRecord() { m_taken = 0; }
    QTemporaryDir m_dir;

private:
    qsizetype m_taken = 0;
};
