// Scans that could not be typed when they arrived, kept in arrival order until they can.
//
// A shared database locked by another program must not freeze the window: a lookup that
// meets the lock gives up at once and the scan waits here, with every scan after it, while
// a timer tries again. They are typed in arrival order, and each typed one is announced
// (typed()) so that the scanner is answered only then; a lock that outlasts the bound
// skips the waiting scans with one notice.
//
// A shared database that went away types nothing: the scan waits, with every scan after
// it, while the owner's question asks Retry/Cancel from the event loop (never from inside
// reception); the answer's database (the shared one again, or the local one after Cancel)
// is opened and the waiting scans are typed from it, in order.
#pragma once

#include "scan/ScanHistory.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

// What became of one try to type a scan.
struct ScanAttempt {
    enum class Outcome {
        Typed,
        Skipped,      // nothing typed and never will be; already told why
        Locked,       // another program holds a lock on the database: try again later
        DatabaseLost, // the shared database went away: ask which database to use
    };
    Outcome outcome = Outcome::Typed;
    QString error; // why a Locked or DatabaseLost scan waits, for the notice
};

class DeferredScans : public QObject {
    Q_OBJECT
public:
    // Scans kept while the database is locked: at most this many, for at most this long
    // without one of them being typed; then they are skipped.
    static constexpr int kMaxWaitingScans = 100;
    static constexpr int kMaxLockWaitMs = 30000;
    // How often a waiting scan tries the database again.
    static constexpr int kLockRetryMs = 100;

    // What the queue needs of the scanning around it.
    struct Hooks {
        // Tries to type one scan now.
        std::function<ScanAttempt(const QString& scan)> attempt;
        // Whether scanning still wants the waiting scans (it is on).
        std::function<bool()> active;
        // The lost-database question: may show a modal box; answers the database to use
        // (throws when there is none to offer).
        std::function<QString()> chooseDatabase;
        // Opens the translation table of the database the question answered; throws.
        std::function<void(const QString& database)> openDatabase;
    };

    // `history` receives every scan the queue skips; it must outlive the queue.
    explicit DeferredScans(ScanHistory& history, QObject* parent = nullptr);

    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }

    bool isEmpty() const { return m_scans.isEmpty(); }
    // The waiting scans, oldest first.
    const QStringList& scans() const { return m_scans; }
    // The shared database went away and the question is pending or shown.
    bool isDatabaseLost() const { return m_databaseLost; }
    // Changes the bound of the waiting scans (kMaxWaitingScans, kMaxLockWaitMs).
    void setBound(int maxScans, int maxWaitMs);

    // Keeps a scan behind those waiting. `why` is the try that could not type it (Locked
    // or DatabaseLost; the latter asks the question); a scan that has not been tried
    // because others wait passes nothing.
    void add(const QString& scan, const ScanAttempt& why = {});
    // Skips every waiting scan with one notice that ends with `why`.
    void skipAll(const QString& why) noexcept;
    // Scanning starts afresh: no question is pending any more.
    void restart() { m_databaseLost = false; }
    // Shutdown: the waiting scans are dropped without a notice (nobody is left to read it).
    void discard() noexcept;

Q_SIGNALS:
    // A waiting scan was typed now: the scanner may be answered for it.
    void typed();
    // Waiting scans were skipped; the message names them all and is ready to show.
    void skipped(const QString& message);

private:
    void retry();
    void beginDatabaseLost();
    void askForDatabase();

    ScanHistory& m_history;
    Hooks m_hooks;
    QStringList m_scans;
    QTimer m_retryTimer;
    QElapsedTimer m_waitingSince; // since the queue began or a waiting scan was last typed
    QString m_lockError;          // why the waiting scans wait, for the notice
    bool m_databaseLost = false;  // the lost-database question is pending or shown
    int m_maxScans = kMaxWaitingScans;
    int m_maxWaitMs = kMaxLockWaitMs;
};
