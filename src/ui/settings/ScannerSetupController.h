// What the scanner settings dialog decides, without its widgets: the settings row taken
// into the running settings, whether the choices shown are unsaved, saving them, and the
// test session: the port opened with the choices on the screen (saved or not), each scan
// framed, translated through the local table and acknowledged as scanning would, and
// nothing typed. The dialog shows what this tells.
#pragma once

#include "scan/ScanFramer.h"
#include "scan/SerialPort.h"
#include "scan/TranslationLookup.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class Prompter;
class SettingsStore;
struct AppError;

// What Save stores, as the dialog shows it (a port typed into the box counts as much as
// one picked).
struct ScannerChoices {
    bool retAsScan = false;
    QString port;
    QString line;
    bool crlf = false;
    bool ack = false;
    bool operator==(const ScannerChoices&) const = default;
};

class ScannerSetupController : public QObject {
    Q_OBJECT
public:
    enum class TestState { Stopped, Running };

    // `shown` gives the choices on the screen at this moment: the test frames, acknowledges
    // and translates by them, not by the stored settings.
    ScannerSetupController(SettingsStore& settings, Prompter& prompter,
                           std::function<ScannerChoices()> shown, QObject* parent = nullptr);
    ~ScannerSetupController() override;

    // Puts the settings row's port, line, framing, acknowledgement and wedge values into
    // the current settings and returns them; without a row, the current settings as they
    // are. Fails on a row without a needed value (the fields before it are taken).
    ScannerChoices load();

    bool isSaved(const ScannerChoices& shown) const { return shown == m_saved; }
    void markSaved(const ScannerChoices& shown) { m_saved = shown; }
    // Stores the choices in the settings row; the running program takes them once the row
    // holds them. Then they count as saved.
    void save(const ScannerChoices& shown);

    TestState testState() const { return m_state; }
    bool isTesting() const { return m_state == TestState::Running; }
    // The Test button: stops a running test; otherwise starts one. A start that fails is
    // reported (the port named as the box shows it) and undone.
    void toggleTest();
    // Opens the local table and the port with the choices shown. Throws; what it opened
    // stays open until stopTest.
    void startTest();
    // Closes the port and the table, whatever fails; tells testStateChanged(Stopped).
    void stopTest() noexcept;
    // The user changed a choice (`clicked`: a box that changes how the port is used). A
    // list reports a pick also when the focus leaves it: only a port or line other than the
    // running test's stops the test.
    void choiceChanged(bool clicked);

    // The test's translation: the wedge box on the screen in place of the setting.
    QString ReturnValueTest(const QString& scan, double& unit);
    // The message of a failed start: "Com Port#<box text> is already open" (8005) or
    // "... is not a valid port number" (8002), otherwise the general error message.
    static QString testFailureText(const AppError& e, const QString& portText);

    SerialPort& MSComm1() { return m_MSComm1; }
    QTimer& Timer1() { return m_Timer1; }

Q_SIGNALS:
    void testStateChanged(TestState state);
    // A batch arrived ("Nothing" appended yet), or the terminator the scanner appended
    // ("<Ret>", "<Tab>").
    void appendedShown(const QString& text);
    // A framed scan and its translation with its unit; `unit` is empty when the
    // translation failed and `value` tells why.
    void scanShown(const QString& scan, const QString& value, const QString& unit);
    // A problem of the running test (an acknowledgement, noise), on one line.
    void problemShown(const QString& message);

private:
    bool takeScan(const QString& scan);
    void onPortLost(const QString& message);

    SettingsStore& m_settings;
    Prompter& m_prompter;
    std::function<ScannerChoices()> m_shown;
    ScannerChoices m_saved;
    ScannerChoices m_tested; // the choices the running test opened the port with
    TestState m_state = TestState::Stopped;
    SerialPort m_MSComm1;
    QTimer m_Timer1;
    ScanFramer m_framer;
    TranslationLookup m_lookup;
};
