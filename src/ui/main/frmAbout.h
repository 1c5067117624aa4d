// The about box: the program's title and version, and a button that starts the
// platform's system information tool (or shows the system's facts where it has none).
#pragma once

#include <QDialog>
#include <QStringList>

class frmAbout : public QDialog {
    Q_OBJECT
public:
    // `appTitle`: the program's title, in the caption and the heading.
    explicit frmAbout(const QString& appTitle, QWidget* parent = nullptr);

    // "Version <major>.<minor>.<patch>".
    static QString versionText();

    // The system information programs tried, in order, on this platform.
    static QStringList systemInfoTools();
    // Starts the first of them that is installed; returns its name, or empty when none
    // could be started.
    static QString startSystemInfoTool();
    // Operating system, kernel, processor architecture, Qt version and screens.
    static QString systemFacts();

private:
    void cmdSysInfo_Click();
};
