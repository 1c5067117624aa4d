// The settings of tblSettings in the local database: the one stored row as a typed record,
// the saves the settings windows make, and the current settings every part of the program
// reads. A save changes the row first and the current settings only once the row holds the
// new values; `changed` then tells every window, so a dialog open elsewhere shows them.
#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

struct AppSettingsRecord;

// The stored row; a field without a value is empty (std::nullopt).
struct SettingsRow {
    std::optional<QString> Accounting;
    std::optional<QString> ComPort;
    std::optional<QString> PortSetting;
    std::optional<bool> RetAsScan;
    std::optional<bool> CRLF;
    std::optional<bool> ACK;
    std::optional<bool> autostart;
    std::optional<QString> Append; // the return pattern in display syntax
    std::optional<QString> SharedDataBase;
    std::optional<bool> IsDBShared;
    std::optional<QString> Source;
    std::optional<QString> CustomScan;
    std::optional<QString> CustomReturn;

    // Port number and line settings; no value gives port 1 and "9600,N,8,1".
    QString comPort() const;
    QString portSetting() const;
};

// A value the settings cannot do without; fails with "Invalid use of Null" naming the
// field when it has none.
QString required(const std::optional<QString>& value, const QString& field);
bool required(const std::optional<bool>& value, const QString& field);

// What the system settings dialog saves. The shared path is stored only when sharing is on.
struct SystemSettings {
    QString Accounting{};
    bool autostart = false;
    QString Append{};
    bool IsDBShared = false;
    QString SharedDataBase{};
};

// What the scanner settings dialog saves.
struct ScannerSettings {
    bool RetAsScan = false;
    QString ComPort{};
    QString PortSetting{};
    bool CRLF = false;
    bool ACK = false;
};

// The item mapping window's remembered choices.
struct MapChoices {
    QString Source{};
    std::optional<QString> CustomScan{};   // left as stored when absent (a blank in a new row)
    std::optional<QString> CustomReturn{}; // left as stored when absent
};

class SettingsStore : public QObject {
    Q_OBJECT
public:
    // `current`: the settings the program runs with, which this store keeps in step with
    // the row of tblSettings in the local database of the data folder.
    explicit SettingsStore(AppSettingsRecord& current, QObject* parent = nullptr);

    // The program's store, over the program's current settings.
    static SettingsStore& instance();

    const AppSettingsRecord& current() const { return m_current; }
    // For what the program only runs with and never stores (the lost shared database
    // given up, the title, the scan timeout).
    AppSettingsRecord& record() { return m_current; }

    // The stored row; none when the table is empty. Fails on a missing database, table or
    // field.
    std::optional<SettingsRow> readRow() const;
    bool hasRow() const;

    // The current settings from the row, in the order of its fields. Changes nothing when
    // the table is empty. Fails on a missing database, table or field, or a row whose
    // Accounting, Append or a yes/no field holds no value; fields taken before the
    // failure keep their new values.
    void reload();

    // Writes the system settings into the row; false when there is no row (nothing
    // changes). The current settings take them afterwards: first the accounting system
    // and the start-up switch, then `beforeSwitch` runs (while the database in use is
    // still the one before a switch of the shared database), then the sharing.
    bool saveSystem(const SystemSettings& values, const std::function<void()>& beforeSwitch = {});

    // Writes the scanner settings into the row; false when there is no row.
    bool saveScanner(const ScannerSettings& values);

    // Writes the mapping window's choices into the row. Without a row: adds one when
    // `addRow`, else returns false.
    bool saveMapChoices(const MapChoices& choices, bool addRow);

Q_SIGNALS:
    // The stored settings changed; current() holds them.
    void changed();

private:
    AppSettingsRecord& m_current;
};
