// Translate, fill the pattern, type and record one scan.
#include "scan/ScanPipeline.h"

#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "scan/KeystrokeOutput.h"
#include "scan/ScanNotice.h"
#include "store/Database.h"
#include "store/ReturnPattern.h"
#include "store/Settings.h"

ScanPipeline::ScanPipeline(KeystrokeOutput& keys, ScanHistory& history,
                           const AppSettingsRecord& settings, QObject* parent)
    : QObject(parent), m_keys(keys), m_history(history), m_settings(settings), m_deferred(history) {
    connect(&m_deferred, &DeferredScans::typed, this, &ScanPipeline::typedLate);
    connect(&m_deferred, &DeferredScans::skipped, this, &ScanPipeline::scanProblem);
    setDatabaseQuestion([] { return false; }, [] { return QString(); });
}

void ScanPipeline::setDatabaseQuestion(std::function<bool()> active,
                                       std::function<QString()> chooseDatabase) {
    DeferredScans::Hooks hooks;
    hooks.attempt = [this](const QString& scan) { return attempt(scan); };
    hooks.active = std::move(active);
    hooks.chooseDatabase = std::move(chooseDatabase);
    hooks.openDatabase = [this](const QString& database) { open(database); };
    m_deferred.setHooks(std::move(hooks));
}

void ScanPipeline::open(const QString& database) {
    m_lookup.open(database);
    m_database = database;
}

void ScanPipeline::close() noexcept {
    m_lookup.close();
}

Translation ScanPipeline::translate(const QString& scan, bool wedge) {
    try {
        return m_lookup.translate(scan, wedge);
    } catch (const AppError& e) {
        if (e.number != ErrNo::kServerConnection) {
            throw;
        }
        // The server ended this connection (restarted, an administrator ended idle
        // sessions) and may well be up: one more try on a new connection. A server that is
        // down fails this one too.
        qWarning("%s", qUtf8Printable(errorMessageText(e)));
    }
    Translation t = m_lookup.translate(scan, wedge);
    qWarning("Connected to the shared database %s again.",
             qUtf8Printable(Database::displayPath(m_database)));
    return t;
}

ScanAnswer ScanPipeline::take(const QString& scan) {
    if (!m_deferred.isEmpty()) {
        m_deferred.add(scan); // behind the others: nothing is typed out of order
        return ScanAnswer::Deferred;
    }
    const ScanAttempt a = attempt(scan);
    switch (a.outcome) {
    case ScanAttempt::Outcome::Typed:
        return ScanAnswer::Typed;
    case ScanAttempt::Outcome::Skipped:
        return ScanAnswer::Skipped;
    case ScanAttempt::Outcome::Locked:
    case ScanAttempt::Outcome::DatabaseLost:
        break;
    }
    m_deferred.add(scan, a);
    return ScanAnswer::Deferred;
}

bool ScanPipeline::isSharedDatabaseGone(const AppError& e) const {
    if (m_database == localDatabasePath()) {
        return false; // the local database: its failures are no lost connection
    }
    // The shared database (or one given up meanwhile through another window's question,
    // which DatabasePath then answers with the local database without asking).
    return TranslationLookupStore::isGone(m_database, e);
}

ScanAttempt ScanPipeline::attempt(const QString& scan) {
    try {
        const bool wedge = m_settings.RetAsScan;
        const Translation t = translate(scan, wedge);
        m_keys.send(fillScanKeys(m_settings.ActivePattern, t.value, t.unit));
        m_history.appendTyped(scan, t.value, t.unit,
                              wedge     ? ScanHistoryOutcome::Wedge
                              : t.found ? ScanHistoryOutcome::Translated
                                        : ScanHistoryOutcome::NotInTable);
        return {ScanAttempt::Outcome::Typed, {}};
    } catch (...) {
        const AppError e = currentErrorAsAppError();
        if (e.number == ErrNo::kDatabaseLocked) {
            return {ScanAttempt::Outcome::Locked, errorMessageText(e)};
        }
        if (isSharedDatabaseGone(e)) {
            const QString why = errorMessageText(e);
            qWarning("The scan %s waits: %s", qUtf8Printable(printableScan(scan)),
                     qUtf8Printable(why));
            return {ScanAttempt::Outcome::DatabaseLost, why};
        }
        const QString message =
            QStringLiteral("The scan %1 was not typed.\r\n").arg(printableScan(scan)) +
            errorMessageText(e);
        qWarning("%s", qUtf8Printable(message));
        m_history.appendSkipped(scan, errorMessageText(e));
        Q_EMIT scanProblem(message);
        return {ScanAttempt::Outcome::Skipped, {}};
    }
}
