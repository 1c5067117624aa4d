// What a screen reader sees of a program under test: a private session bus and the
// accessibility bus that the AT-SPI launcher starts on it. A program started with
// environment() shows its windows and controls there, and the test reads a control's text
// by the name a user sees (its label), through gdbus.
#pragma once

#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class AccessibilityBus {
public:
    AccessibilityBus() = default;
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    // Starts both buses for programs on the X display of `base`; the launcher keeps its
    // socket under `runtimeDir`. False (and *error says why) on failure.
    bool start(const QProcessEnvironment& base, const QString& runtimeDir,
               QString* error = nullptr);
    void stop();

    // `base` with the session bus and the accessibility of Qt programs switched on.
    QProcessEnvironment environment(QProcessEnvironment base) const;

    // The texts of the text boxes named `names` in the window named `window` of a program
    // on the bus, by name; a box that is not there is left out.
    QMap<QString, QString> texts(const QString& window, const QStringList& names) const;

    // Programs these tests need that are not installed.
    static QStringList missingTools();

private:
    // One method call through gdbus; its printed answer (empty on failure).
    QString call(const QString& dest, const QString& path, const QString& method,
                 const QStringList& args = {}) const;
    QString a11yAddress() const;
    QString name(const QString& dest, const QString& path) const;
    void collectTexts(const QString& dest, const QString& path, const QStringList& names, int depth,
                      QMap<QString, QString>& out) const;

    QProcess m_session;
    QProcess m_launcher;
    QString m_sessionAddress;
    mutable QString m_a11yAddress;
};
