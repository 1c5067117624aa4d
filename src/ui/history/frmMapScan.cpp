// The Map Scan dialog.
#include "ui/history/frmMapScan.h"

#include "core/AppError.h"
#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "scan/ScanHistory.h"
#include "scan/SharedDatabaseQuestion.h"
#include "store/Database.h"
#include "store/DatabaseUse.h"
#include "store/Settings.h"
#include "store/TranslationTableStore.h"
#include "ui_frmMapScan.h"

#include <QLineEdit>
#include <QLocale>
#include <QPushButton>

#include <cmath>
#include <optional>

namespace {

// A unit as the user writes it (their decimal separator) or as the program writes it.
std::optional<double> parseUnit(const QString& text) {
    // Surrounding blanks are dropped, and the user's own locale is asked before the C locale, so
    // where both could read a text the user's reading wins. With a German locale "2,5" gives 2.5
    // at the first attempt. Empty text fails both attempts and ends as nullopt.
    const QString t = text.trimmed();
    bool ok = false;
    double v = QLocale().toDouble(t, &ok);
    if (!ok) {
        v = QLocale::c().toDouble(t, &ok);
    }
    if (!ok || !std::isfinite(v)) {
        return std::nullopt;
    }
    return v;
}

// One step on the translation table, on a connection of its own: none is held while a
// question is open.
template <typename Step>
auto onTable(const QString& path, Step&& step) {
    // The table works on db, so db is declared first and destroyed last. The result is returned by
    // value and stays usable after the connection has gone.
    Database db = Database::open(path, frmMapScan::kBusyTimeoutMs);
    TranslationTableStore table(db);
    return step(table);
}

void tell(const QString& text, PromptIcon icon) {
    prompter().message(text, appSettings().AppTitle, icon, PromptButtons::Ok);
}

} // namespace

// The form object is only a helper on the stack: setupUi hands the widgets to the dialog, so the
// pointers taken from it stay good after it has gone.
frmMapScan::frmMapScan(const QString& scan, QWidget* parent) : QDialog(parent), m_scan(scan) {
    Ui::frmMapScan ui;
    ui.setupUi(this);
    setWindowTitle(kCaption);

    m_txtScanValue = ui.txtScanValue;
    // The box holds only the printable form of the scan. The raw one stays in m_scan, and that is
    // what gets written and announced.
    m_txtScanValue->setText(printableText(scan, ScanHistory::kMaxShownChars));
    m_txtReturnValue = ui.txtReturnValue;
    m_txtDescrip = ui.txtDescrip;
    m_txtUnit = ui.txtUnit;
    m_cmdOK = ui.cmdOK;
    m_cmdCancel = ui.cmdCancel;

    // OK is not tied to accept(): cmdOK_Click decides whether the dialog may close.
    connect(m_cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(m_cmdCancel, &QPushButton::clicked, this, &QDialog::reject);
    m_txtReturnValue->setFocus();
}

// The result is carried by `done`, which stays false through each early return and when an error
// ends the step inside runHandler. It is set only after the last write has answered.
bool frmMapScan::cmdOK_Click() {
    bool done = false;
    HandlerGuard guard;
    guard.format = [](const AppError& e) {
        return QStringLiteral("The entry was not saved. Error # %1\r\n%2\r\nWhat you typed is "
                              "kept: try again, or Cancel.")
            .arg(e.number)
            .arg(e.description);
    };
    runHandler(
        [this, &done] {
            TranslationItem entry;
            entry.scanValue = m_scan;
            entry.returnValue = m_txtReturnValue->text();
            entry.description = m_txtDescrip->text();
            // The unit is checked before the database is opened, so a typing mistake costs no wait
            // for a lock.
            const std::optional<double> unit = parseUnit(m_txtUnit->text());
            if (!unit) {
                tell(QStringLiteral("The unit of measure must be a number."), PromptIcon::Warning);
                m_txtUnit->setFocus();
                return;
            }
            entry.unit = *unit;
            const QString path = DatabasePath();
            // Compaction, repair and restore wait for this write (the question below may let
            // them be asked for meanwhile).
            const DatabaseUse use(path, QStringLiteral("the Map Scan dialog"));
            // Refusals first, each with the field to mend; nothing is written.
            const QString problem =
                onTable(path, [&](TranslationTableStore& t) { return t.itemProblem(entry); });
            if (!problem.isEmpty()) {
                tell(problem, PromptIcon::Warning);
                return;
            }
            // The first attempt must not replace anything: with false an entry already there comes
            // back as Exists, and only then is the user asked.
            UpsertResult result =
                onTable(path, [&](TranslationTableStore& t) { return t.upsert(entry, false); });
            if (result == UpsertResult::Exists) {
                const QString stored = onTable(path, [&](TranslationTableStore& t) {
                    return t.returnValueOf(entry.scanValue);
                });
                // Both values go in with one arg call. Chained calls would search the first
                // inserted value again, so a scan containing "%2" would swallow the return value.
                const QString question =
                    QStringLiteral("The scan value %1 is in the translation table already (return "
                                   "value %2). Replace its entry?")
                        .arg(printableText(entry.scanValue, ScanHistory::kMaxShownChars),
                             printableText(stored, ScanHistory::kMaxShownChars));
                if (prompter().message(question, appSettings().AppTitle, PromptIcon::Question,
                                       PromptButtons::YesNo) != PromptAnswer::Yes) {
                    return;
                }
                result =
                    onTable(path, [&](TranslationTableStore& t) { return t.upsert(entry, true); });
            }
            done = result != UpsertResult::Exists;
        },
        guard);
    // The signal goes out before accept(), while the dialog is still open, and only for a write
    // that succeeded.
    if (done) {
        Q_EMIT mapped(m_scan);
        accept();
    }
    return done;
}
