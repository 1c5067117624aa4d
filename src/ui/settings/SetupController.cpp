// Loading, the unsaved-state rule and saving of the system settings.
#include "ui/settings/SetupController.h"

#include "core/AppSettings.h"
#include "core/Prompter.h"
#include "store/AccountingSystemsStore.h"
#include "store/ProgramFolder.h"
#include "store/SettingsStore.h"
#include "ui/settings/SharedDatabase.h"

SetupController::SetupController(SettingsStore& settings, Prompter& prompter, SetupLinks links,
                                 QObject* parent)
    : QObject(parent), m_settings(settings), m_prompter(prompter), m_links(std::move(links)) {
    connect(&m_settings, &SettingsStore::changed, this,
            [this] { Q_EMIT accountingSaved(m_settings.current().Accounting); });
}

QStringList SetupController::accountingSystems() {
    return accountingSystemNames(programFolder() + QStringLiteral("/accsys.mdb"));
}

void SetupController::load() {
    const std::optional<SettingsRow> row = m_settings.readRow();
    if (!row) {
        return;
    }
    AppSettingsRecord& s = m_settings.record();
    // The same defaults as at start-up: an empty port field must not end the load.
    s.ComPort = row->comPort();
    s.PortSetting = row->portSetting();
    s.autostart = required(row->autostart, QStringLiteral("autostart"));
    // From memory: a shared database given up after a lost connection shows as unused.
    Q_EMIT sharedShown(s.SharedDataBase, s.IsDBShared);
    const QString accounting = required(row->Accounting, QStringLiteral("Accounting"));
    Q_EMIT accountingShown(accounting);
    s.Accounting = accounting;
    Q_EMIT patternShown(required(row->Append, QStringLiteral("Append")));
}

void SetupController::save(const SetupValues& shown) {
    if (m_settings.hasRow()) {
        // The shared file is checked and upgraded before the row is written; the program
        // switches to it only once the row is stored.
        const bool share = shown.shared && ValidateSharedDatabase(shown.path, m_prompter,
                                                                  m_settings.current().AppTitle);
        m_settings.saveSystem({.Accounting = shown.accounting,
                               .autostart = shown.autostart,
                               .Append = shown.pattern,
                               .IsDBShared = share,
                               .SharedDataBase = shown.path},
                              [this, &shown] {
                                  if (m_links.showAccounting) {
                                      m_links.showAccounting(shown.accounting);
                                  }
                                  if (m_links.showPattern) {
                                      m_links.showPattern(shown.pattern);
                                  }
                              });
    }
    m_saved = shown;
}

bool SetupController::followSavedAccounting(const QString& name, const QString& shown) {
    const bool untouched = shown == m_saved.accounting;
    m_saved.accounting = name;
    return untouched;
}

std::optional<QString> SetupController::chooseSharedFile(const QString& current) const {
    const QString initial = !current.isEmpty() && FileExists(current) ? current : QString();
    const std::optional<QString> chosen = m_prompter.openFileName(
        QString(), initial, QStringLiteral("All (*.*)|*.*|Databases (*.mdb)|*.mdb"));
    if (!chosen) {
        return std::nullopt;
    }
    return chosen->trimmed();
}
