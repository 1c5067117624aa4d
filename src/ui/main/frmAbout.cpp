// The about box and the system facts shown where no system information tool exists.
#include "ui/main/frmAbout.h"

#include "core/AppSettings.h"
#include "ui/tray/StatusIcons.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QSysInfo>
#include <QVBoxLayout>

frmAbout::frmAbout(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About ") + appSettings().AppTitle);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("picIcon"));
    picture->setPixmap(drawProductPicture(64));

    auto* title = new QLabel(appSettings().AppTitle, this);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont f = title->font();
    f.setPointSize(14);
    f.setBold(true);
    title->setFont(f);
    auto* version = new QLabel(versionText(), this);
    version->setObjectName(QStringLiteral("lblVersion"));
    auto* description =
        new QLabel(QStringLiteral("Turns a serial barcode scanner into a smart keyboard."), this);
    description->setObjectName(QStringLiteral("lblDescription"));

    auto* text = new QVBoxLayout;
    text->addWidget(title);
    text->addWidget(version);
    text->addWidget(description);
    auto* top = new QHBoxLayout;
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(text, 1);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("cmdOK"));
    QPushButton* sysInfo =
        buttons->addButton(QStringLiteral("&System Info..."), QDialogButtonBox::ActionRole);
    sysInfo->setObjectName(QStringLiteral("cmdSysInfo"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(sysInfo, &QPushButton::clicked, this, &frmAbout::cmdSysInfo_Click);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString frmAbout::versionText() {
    return QStringLiteral("Version %1.%2.%3")
        .arg(ORVANE_VERSION_MAJOR)
        .arg(ORVANE_VERSION_MINOR)
        .arg(ORVANE_VERSION_PATCH);
}

QStringList frmAbout::systemInfoTools() {
#ifdef Q_OS_WIN
    return {QStringLiteral("msinfo32")};
#elif defined(Q_OS_MACOS)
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
    lines << QStringLiteral("Processor architecture: ") + QSysInfo::currentCpuArchitecture();
    lines << QStringLiteral("Computer name: ") + QSysInfo::machineHostName();
    lines << QStringLiteral("Qt version: ") + QString::fromLatin1(qVersion());
    lines << QStringLiteral("Display platform: ") + QGuiApplication::platformName();
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        const QScreen* s = screens[i];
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
    QDialog facts(this);
    facts.setObjectName(QStringLiteral("frmSystemFacts"));
    facts.setWindowTitle(QStringLiteral("System Information"));
    auto* text = new QPlainTextEdit(systemFacts(), &facts);
    text->setObjectName(QStringLiteral("txtFacts"));
    text->setReadOnly(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &facts);
    connect(buttons, &QDialogButtonBox::rejected, &facts, &QDialog::reject);
    auto* layout = new QVBoxLayout(&facts);
    layout->addWidget(text);
    layout->addWidget(buttons);
    facts.resize(480, 260);
    facts.exec();
}
