// What every server a test starts as a child has in common: a temporary folder of its own,
// a start that waits until the server is ready and, when it is not, says why with the end
// of the server's log, a stop that ends it (politely first), and programs run against it.
// A server says how it starts (launch), how it ends (shutdown) and where it logs.
#pragma once

#include <QFileDevice>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>

class ChildServer {
public:
    virtual ~ChildServer();
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    // Starts the server and waits until it accepts clients. On failure returns false, says
    // why in *error (with the end of the server's log) and leaves nothing behind.
    bool start(QString* error = nullptr);
    // Ends the server and removes its folder.
    void stop();
    virtual bool isRunning() const = 0;

    // The environment of programs that talk to this server.
    virtual QProcessEnvironment environment() const;

    // Runs a program in environment(), waits for it and returns its exit code (-1 when it
    // could not start or timed out); output goes to *out and *err when given.
    int run(const QString& program, const QStringList& args, QByteArray* out = nullptr,
            QByteArray* err = nullptr, int timeoutMs = 30000) const;

    // Which of `programs` are not installed.
    static QStringList missingPrograms(std::initializer_list<const char*> programs);

protected:
    // `name` names the server in messages and its folder (orvane-NAME-XXXXXX).
    explicit ChildServer(QString name);

    // Starts the server in folder() and waits until it is ready; false with *why when not.
    virtual bool launch(QString* why) = 0;
    // Ends the server; its folder is removed afterwards.
    virtual void shutdown() = 0;
    // The file the server logs to (its end goes into start errors); empty when none.
    virtual QString logFile() const { return {}; }

    // The server's folder while it runs (made by start, removed by stop).
    QString folder() const { return m_folder; }
    QString filePath(const QString& name) const { return m_folder + u'/' + name; }
    // Takes over the folder of a server started by someone else (it goes with stop()).
    void adoptFolder(const QString& path) { m_folder = path; }

    // Waits until `ready` holds, polling; false when `alive` stops holding or the time is up.
    static bool waitFor(const std::function<bool()>& ready, int timeoutMs,
                        const std::function<bool()>& alive = {});
    // Starts `process` and waits until it runs; false with *why when it cannot.
    bool startProcess(QProcess& process, const QString& program, const QStringList& args,
                      QString* why) const;
    // Whether `process` still runs; unlike its state(), this notices an end that the event
    // loop has not been told of yet.
    static bool isAlive(QProcess& process);
    // Ends `process`: terminate, then kill what does not end.
    static void stopProcess(QProcess& process);

    // Servers that refuse to run as root run as the unprivileged user "nobody" when the test
    // is root: `program` and `args` become a setpriv command line. False when there is no
    // such user.
    static bool runAsUnprivileged(QString* program, QStringList* args);
    // Gives `path` to that user when the test is root (mode set either way).
    static bool handToUnprivileged(const QString& path, QFileDevice::Permissions mode);
    static bool runningAsRoot();
    static const char* unprivilegedUser() { return "nobody"; }

    QString logTail() const;

private:
    QString m_name;
    QString m_folder;
};
