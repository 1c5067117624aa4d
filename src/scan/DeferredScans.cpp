// The queue of scans waiting for the database: lock retries and the lost-database question.
#include "scan/DeferredScans.h"

#include "core/ErrorReport.h"
#include "scan/ScanNotice.h"
#include "store/Database.h"

#include <QPointer>
#include <QtGlobal>

DeferredScans::DeferredScans(ScanHistory& history, QObject* parent)
    : QObject(parent), m_history(history) {
    // Only the interval and the connection are set here; the timer starts when a scan enters an
    // empty queue.
    m_retryTimer.setInterval(kLockRetryMs);
    connect(&m_retryTimer, &QTimer::timeout, this, &DeferredScans::retry);
}

void DeferredScans::setBound(int maxScans, int maxWaitMs) {
    // At least one scan can wait. A wait of 0 means the first retry that still finds a lock skips
    // the queue.
    m_maxScans = qMax(1, maxScans);
    m_maxWaitMs = qMax(0, maxWaitMs);
}

void DeferredScans::add(const QString& scan, const ScanAttempt& why) {
    const bool lost = why.outcome == ScanAttempt::Outcome::DatabaseLost;
    // Other outcomes leave the earlier error text in place for the skip message.
    if (lost || why.outcome == ScanAttempt::Outcome::Locked) {
        m_lockError = why.error;
    }
    // The first scan starts the clock for the whole queue; later ones do not extend the wait.
    if (m_scans.isEmpty()) {
        m_waitingSince.start();
        m_retryTimer.start();
    }
    m_scans.append(scan);
    // Checked after appending, so with a bound of 3 the fourth scan causes all four to be skipped,
    // itself included.
    if (m_scans.size() > m_maxScans) {
        skipAll(QStringLiteral("More than %1 scans arrived while the database was locked.")
                    .arg(m_maxScans));
    }
    if (lost) {
        beginDatabaseLost();
    }
}

void DeferredScans::retry() {
    if (m_databaseLost) {
        return; // the answer to the lost-database question decides
    }
    while (!m_scans.isEmpty()) {
        // Oldest first, and the scan stays queued during the attempt, so a lock or a lost database
        // keeps both it and the order.
        const ScanAttempt attempt = m_hooks.attempt(m_scans.first());
        if (attempt.outcome == ScanAttempt::Outcome::Locked) {
            m_lockError = attempt.error;
            break;
        }
        if (attempt.outcome == ScanAttempt::Outcome::DatabaseLost) {
            m_lockError = attempt.error;
            beginDatabaseLost();
            return;
        }
        // Any other outcome finishes the scan, typed or not, but only a typed one restarts the
        // clock.
        m_scans.removeFirst();
        if (attempt.outcome == ScanAttempt::Outcome::Typed) {
            m_waitingSince.start();
            Q_EMIT typed();
        }
    }
    if (m_scans.isEmpty()) {
        m_retryTimer.stop();
        return;
    }
    // Measures time since the last progress, not each scan's own wait. A limit of 1500 ms is
    // reported as 1.5 seconds.
    if (m_waitingSince.elapsed() >= m_maxWaitMs) {
        skipAll(
            QStringLiteral("The database stayed locked for %1 seconds.").arg(m_maxWaitMs / 1000.0));
    }
}

void DeferredScans::beginDatabaseLost() {
    if (m_databaseLost) {
        return;
    }
    m_databaseLost = true;
    // Asked from the event loop: reception (which called here) has finished with the
    // scan, and scans arriving while the question is up queue behind this one.
    QTimer::singleShot(0, this, &DeferredScans::askForDatabase);
}

void DeferredScans::askForDatabase() {
    if (!m_databaseLost) {
        return;
    }
    if (!m_hooks.active()) {
        m_databaseLost = false;
        return;
    }
    const QPointer<DeferredScans> self(this);
    // m_databaseLost stays true while the question is up, so timer ticks do nothing and a further
    // loss asks no second question.
    const QString database = m_hooks.chooseDatabase(); // Retry/Cancel while it stays away
    if (self.isNull()) {
        return; // the program ended while the question was up
    }
    // Must be cleared before retry(), which otherwise returns at once.
    m_databaseLost = false;
    if (!m_hooks.active()) {
        return; // stopped meanwhile; the waiting scans went with it
    }
    try {
        m_hooks.openDatabase(database);
    } catch (...) {
        m_lockError = errorMessageText(currentErrorAsAppError());
        skipAll(QStringLiteral("The database %1 could not be opened.")
                    .arg(Database::displayPath(database)));
        return;
    }
    // Time spent on the question does not count: without this restart, one more lock could exceed
    // the limit and skip everything.
    m_waitingSince.start();
    retry();
}

void DeferredScans::skipAll(const QString& why) noexcept {
    ignoringFailures([&] {
        m_retryTimer.stop();
        if (m_scans.isEmpty()) {
            return;
        }
        QStringList shown;
        shown.reserve(m_scans.size());
        for (const QString& scan : std::as_const(m_scans)) {
            shown.append(printableScan(scan));
            m_history.appendSkipped(scan, why);
        }
        // Passing all four texts to one arg() call keeps a scan containing "%3" from being taken
        // for a placeholder.
        const QString message =
            QStringLiteral("Scans waiting for the database were not typed (%1): %2\r\n%3\r\n%4")
                .arg(QString::number(m_scans.size()), shown.join(QStringLiteral(", ")), why,
                     m_lockError);
        // Emptied before the signal, so a receiver that adds a scan starts a fresh queue.
        m_scans.clear();
        qWarning("%s", qUtf8Printable(message));
        Q_EMIT skipped(message);
    });
}

// Unlike skipAll, this writes no history and emits no signal; only the count is logged.
void DeferredScans::discard() noexcept {
    m_retryTimer.stop();
    if (!m_scans.isEmpty()) {
        qWarning("%lld scans waiting for the database were not typed at shutdown.",
                 static_cast<long long>(m_scans.size()));
        m_scans.clear();
    }
}
