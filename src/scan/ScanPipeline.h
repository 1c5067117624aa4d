// What happens to each framed scan while scanning is on: the scan is translated through
// the table held open, its value filled into the active return pattern, the keystroke
// string typed, and the scan recorded in the history; the answer says whether it was typed
// (the scanner is answered now), deferred (kept in the deferred-scans queue, answered when
// typed from there) or skipped (nothing typed; scanProblem tells why).
//
// A shared database that goes away while scanning (a server stopped, a connection the
// server dropped, a network share gone) types nothing for the scan that meets it. A
// dropped connection to a server that still answers is made again at once, and the scan
// is typed as if nothing had happened; otherwise the scan is deferred and the queue asks
// which database to use.
#pragma once

#include "scan/DeferredScans.h"
#include "scan/ScanFramer.h"
#include "scan/ScanHistory.h"
#include "scan/TranslationLookup.h"

#include <QObject>
#include <QString>

#include <functional>

class KeystrokeOutput;
struct AppError;
struct AppSettingsRecord;

class ScanPipeline : public QObject {
    Q_OBJECT
public:
    // `keys` receives every scan's keystroke string and `history` records each scan;
    // `settings` (the current settings) give the wedge mode and the active pattern at each
    // scan. All must outlive the pipeline.
    ScanPipeline(KeystrokeOutput& keys, ScanHistory& history, const AppSettingsRecord& settings,
                 QObject* parent = nullptr);

    // The owner of scanning: whether it still wants the waiting scans (scanning is on), and
    // the lost-database question (it may show a modal box; answers the database to use).
    // Until set, no question is asked and the waiting scans keep waiting.
    void setDatabaseQuestion(std::function<bool()> active, std::function<QString()> chooseDatabase);

    // Opens the translation table of a database for the scans to come. Throws the engine's
    // error; the lookups then keep trying that database.
    void open(const QString& database);
    // Closes the table and its database; never fails.
    void close() noexcept;
    bool isOpen() const { return m_lookup.isOpen(); }
    // The database the table was last opened from.
    const QString& database() const { return m_database; }

    // The translation of one scan (wedge mode: the scan itself), a server connection that
    // was dropped made again once. Throws on an engine failure.
    Translation translate(const QString& scan, bool wedge);

    // Handles one framed scan. A scan that arrives while others wait is deferred behind
    // them: nothing is typed out of order.
    ScanAnswer take(const QString& scan);

    DeferredScans& deferred() { return m_deferred; }
    const DeferredScans& deferred() const { return m_deferred; }

Q_SIGNALS:
    // A scan that had been deferred was typed now: answer the scanner for it.
    void typedLate();
    // A scan was skipped, or the waiting scans were (one message naming them all); the
    // message is ready to show, e.g. as a tray balloon.
    void scanProblem(const QString& message);

private:
    ScanAttempt attempt(const QString& scan);
    bool isSharedDatabaseGone(const AppError& e) const;

    KeystrokeOutput& m_keys;
    ScanHistory& m_history;
    const AppSettingsRecord& m_settings;
    TranslationLookup m_lookup;
    QString m_database; // the path or URI the translation table was opened from
    DeferredScans m_deferred;
};
