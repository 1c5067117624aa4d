// A pseudo-terminal pair standing in for a scanner on a serial line: the program opens
// the slave as its port, the test writes to the master what the scanner would send and
// reads back what the program answers. Closing the master is pulling the plug.
#pragma once

#include <QByteArray>
#include <QString>

class PtyPair {
public:
    // Opens a fresh master. The slave keeps the terminal's default (cooked) line
    // settings, as a real port has before a program configures it; write to the master
    // only after the port under test has been opened.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isOpen() const { return m_master >= 0; }
    // Why the pair could not be made (empty when it was).
    QString errorText() const { return m_error; }
    QString slavePath() const { return m_slavePath; }
    int masterFd() const { return m_master; }

    // Writes all bytes as the scanner would. While the line is full, pending Qt events are
    // processed so a reader in this thread can drain it. False when not everything could
    // be written within the timeout.
    bool write(const QByteArray& bytes, int timeoutMs = 5000);

    // Reads until `count` bytes arrived or the timeout passed, processing Qt events while
    // it waits; returns what arrived (possibly fewer bytes).
    QByteArray read(qsizetype count, int timeoutMs = 2000);

    // Reads whatever arrives within the timeout (for checking that nothing was sent).
    QByteArray readFor(int timeoutMs);

    // Writes transltr.ini in `folder` with COM`number` naming the slave, and the `extra`
    // lines; false when it cannot be written.
    bool writeIni(const QString& folder, int number, const QByteArray& extra = {}) const;

    // The scanner is unplugged: the slave sees a hang-up (and its device node goes away).
    void closeMaster();

    // Makes `link` a symbolic link to the slave, replacing whatever is there in one step,
    // as udev makes /dev/serial/by-id/... links; the link's folder is created when missing.
    // False (and errorText() says why) when that fails.
    bool linkSlaveAt(const QString& link);

private:
    int m_master = -1;
    QString m_slavePath;
    QString m_error;
};
