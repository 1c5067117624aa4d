// What the system settings dialog decides, without its widgets: loading the settings row,
// whether the values shown are unsaved, saving them through the settings store (checking a
// shared database first) and following an accounting system saved by another window. The
// dialog shows what this tells and hands over what the user changed.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Prompter;
class SettingsStore;

// What Save stores, as the dialog shows it.
struct SetupValues {
    QString accounting;
    bool autostart = false;
    bool shared = false;
    QString path; // without blanks around it
    QString pattern;
    bool operator==(const SetupValues&) const = default;
};

// What the dialog changes in the main window when it saves.
struct SetupLinks {
    std::function<void(const QString&)> showAccounting; // the accounting box txtAcc
    // The pattern box txtAppend; the main window makes the pattern the active one.
    std::function<void(const QString&)> showPattern;
};

class SetupController : public QObject {
    Q_OBJECT
public:
    // Whether the values shown hold a change the user might want to save.
    enum class State { Saved, Changed };

    SetupController(SettingsStore& settings, Prompter& prompter, SetupLinks links,
                    QObject* parent = nullptr);

    // The accounting systems of accsys.mdb in the program folder.
    static QStringList accountingSystems();

    // Puts the settings row's port, line and start-up values into the current settings and
    // tells the values to show, field by field (sharedShown, accountingShown,
    // patternShown). A row without a needed value fails, after the fields before it were
    // told; no row tells nothing.
    void load();

    State state(const SetupValues& shown) const {
        return shown == m_saved ? State::Saved : State::Changed;
    }
    // The values shown are what was last loaded, saved or cancelled.
    void markSaved(const SetupValues& shown) { m_saved = shown; }
    const SetupValues& saved() const { return m_saved; }

    // Stores `shown` in the settings row (nothing when there is none): sharing only when
    // the shared database checks out (its box is shown otherwise). The main window takes
    // the accounting system and the pattern while the database in use is still the one
    // before a switch. Then the values count as saved. Fails as the store fails.
    void save(const SetupValues& shown);

    // An accounting system saved elsewhere: it becomes the saved one. Returns whether the
    // box should show it: not when the user has typed another name there (`shown`), which
    // stays an unsaved change.
    bool followSavedAccounting(const QString& name, const QString& shown);

    // The open dialog for the shared file, starting at `current` when that file exists;
    // none when cancelled.
    std::optional<QString> chooseSharedFile(const QString& current) const;

Q_SIGNALS:
    void sharedShown(const QString& path, bool on);
    void accountingShown(const QString& name);
    void patternShown(const QString& pattern);
    // The settings store saved another accounting system (this dialog or another).
    void accountingSaved(const QString& name);

private:
    SettingsStore& m_settings;
    Prompter& m_prompter;
    SetupLinks m_links;
    SetupValues m_saved;
};
