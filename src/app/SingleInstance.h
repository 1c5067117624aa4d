// One running instance per user and program folder. The first instance holds a lock file
// and listens on a local socket; a later start finds the lock taken, asks the first
// instance over the socket to show its main window, and ends.
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The name shared by the instances of one user running the program from one folder.
    static QString keyFor(const QString& programFolder);

    explicit SingleInstance(const QString& key, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first instance: it now holds the lock and listens.
    // A lock or a socket left behind by a crashed instance does not count.
    bool claim();
    // Asks the running instance to show its main window; true when it confirmed.
    bool askRunningInstanceToShow(int timeoutMs = 5000);

    QString serverName() const { return m_serverName; }

Q_SIGNALS:
    // A second start asked for the main window.
    void showRequested();

private:
    void onNewConnection();

    QString m_key;
    QString m_lockPath;
    QString m_serverName;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};
