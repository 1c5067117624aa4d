// The about box and the system facts shown where no system information tool exists.
#include "ui/main/frmAbout.h"

#include "ui_frmAbout.h"

#include "ui/tray/StatusIcons.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QSysInfo>
#include <QVBoxLayout>

// Builds the about box and answers its system information button. The button first tries the
// platform's tools in order of preference, and the first one that starts ends the matter. Only
// when none starts are the facts gathered through Qt and shown in a small modal dialog. The static
// methods need no about box and can be called on their own.
frmAbout::frmAbout(const QString& appTitle, QWidget* parent) : QDialog(parent) {
    Ui::frmAbout ui;
    ui.setupUi(this);
    setWindowTitle(QStringLiteral("About ") + appTitle);
    ui.picIcon->setPixmap(drawProductPicture(64));
    ui.lblTitle->setText(appTitle);
    ui.lblVersion->setText(versionText());

    // The platform orders the buttons; their names are the ones tests and users know.
    QPushButton* ok = ui.buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("cmdOK"));
    QPushButton* sysInfo =
        ui.buttons->addButton(QStringLiteral("&System Info..."), QDialogButtonBox::ActionRole);
    sysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(sysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);
}

QString frmAbout::versionText() {
    return QStringLiteral("Version %1.%2.%3")
        .arg(ORVANE_VERSION_MAJOR)
        .arg(ORVANE_VERSION_MINOR)
        .arg(ORVANE_VERSION_PATCH);
}

QStringList frmAbout::systemInfoTools() {
#ifdef Q_OS_WIN
    // A bare name is looked up in the directories of PATH by findExecutable.
    return {QStringLiteral("msinfo32")};
#elif defined(Q_OS_MACOS)
    // A full path, because this program sits inside an application bundle and not in a directory
    // of PATH.
    return {QStringLiteral("/System/Applications/Utilities/System Information.app/Contents/"
                           "MacOS/System Information")};
#else
    return {QStringLiteral("hardinfo2"),           QStringLiteral("hardinfo"),
            QStringLiteral("kinfocenter"),         QStringLiteral("gnome-system-monitor"),
            QStringLiteral("mate-system-monitor"), QStringLiteral("xfce4-taskmanager")};
#endif
}

QString frmAbout::startSystemInfoTool() {
    for (const QString& tool : systemInfoTools()) {
        const QString path = QStandardPaths::findExecutable(tool);
        if (path.isEmpty()) {
            continue;
        }
        // A fixed program name and no shell: nothing from outside reaches the command.
        if (QProcess::startDetached(path, {})) {
            // The name from the list is returned, not the path found. A tool that is installed but
            // does not start is passed over and the next one is tried.
            return tool;
        }
    }
    return {};
}

QString frmAbout::systemFacts() {
    QStringList lines;
    lines << QStringLiteral("Operating system: ") + QSysInfo::prettyProductName();
    lines << QStringLiteral("Kernel: ") + QSysInfo::kernelType() + QLatin1Char(' ') +
                 QSysInfo::kernelVersion();
    // The processor the program is running on, which can differ from the one it was built for.
    lines << QStringLiteral("Processor architecture: ") + QSysInfo::currentCpuArchitecture();
    lines << QStringLiteral("Computer name: ") + QSysInfo::machineHostName();
    // qVersion() gives the Qt library loaded at run time, not the one compiled against.
    lines << QStringLiteral("Qt version: ") + QString::fromLatin1(qVersion());
    lines << QStringLiteral("Display platform: ") + QGuiApplication::platformName();
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        const QScreen* s = screens[i];
        // Screens count from 1 for the reader, and the resolution is rounded: 95.9 is shown as 96
        // dpi.
        lines << QStringLiteral("Screen %1: %2 x %3 pixels, %4 dpi")
                     .arg(i + 1)
                     .arg(s->size().width())
                     .arg(s->size().height())
                     .arg(qRound(s->logicalDotsPerInch()));
    }
    return lines.join(QLatin1Char('\n'));
}

void frmAbout::cmdSysInfo_Click() {
    if (!startSystemInfoTool().isEmpty()) {
        return;
    }
    // The dialog can live on the stack because exec() returns only once it is closed. Its children
    // go with it.
    QDialog facts(this);
    facts.setObjectName(QStringLiteral("frmSystemFacts"));
    facts.setWindowTitle(QStringLiteral("System Information"));
    auto* text = new QPlainTextEdit(systemFacts(), &facts);
    text->setObjectName(QStringLiteral("txtFacts"));
    text->setReadOnly(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &facts);
    // Close has the reject role in a button box, so the box raises rejected, not accepted.
    connect(buttons, &QDialogButtonBox::rejected, &facts, &QDialog::reject);
    auto* layout = new QVBoxLayout(&facts);
    layout->addWidget(text);
    layout->addWidget(buttons);
    facts.resize(480, 260);
    facts.exec();
}
