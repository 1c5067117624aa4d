// The user's XDG autostart entry for the program.
#include "store/Autostart.h"

#include "core/AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// An entry is a small text file; anything larger is not ours to parse.
constexpr qint64 kMaxEntryBytes = 64 * 1024;

QString configHome() {
    const QString fromEnv = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!fromEnv.isEmpty() && QDir::isAbsolutePath(fromEnv)) {
        return QDir::cleanPath(fromEnv);
    }
    return QDir::homePath() + QStringLiteral("/.config");
}

// A value of type string: backslash and control characters escaped.
QString escapeString(const QString& value) {
    QString out;
    for (const QChar c : value) {
        switch (c.unicode()) {
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One argument of an Exec line: double-quoted with ", `, $ and \ escaped inside the quotes,
// % doubled (field codes), and then the whole escaped once more as a string value.
QString execArgument(const QString& argument) {
    QString quoted = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            quoted += u'\\';
        }
        if (c == u'%') {
            quoted += u'%';
        }
        quoted += c;
    }
    quoted += u'"';
    return escapeString(quoted);
}

[[noreturn]] void accessError(const QString& path) {
    throw AppError(ErrNo::kPathFileAccessError,
                   QStringLiteral("Path/File access error: ") + QDir::toNativeSeparators(path));
}

} // namespace

QString autostartEntryPath() {
    return configHome() + QStringLiteral("/autostart/") + QLatin1String(kDesktopId) +
           QStringLiteral(".desktop");
}

bool isAutostartOn() {
    QFile f(autostartEntryPath());
    if (!QFileInfo(f).isFile() || !f.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QList<QByteArray> lines = f.read(kMaxEntryBytes).split('\n');
    for (const QByteArray& line : lines) {
        if (line.trimmed() == "Hidden=true") {
            return false;
        }
    }
    return true;
}

QString autostartEntryText(const QString& executable) {
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Velmora Translator\n"
                          "Comment=Turns a serial barcode scanner into a smart keyboard\n"
                          "Icon=%1\n"
                          "TryExec=%2\n"
                          "Exec=%3\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(QLatin1String(kDesktopId), escapeString(executable), execArgument(executable));
}

void setAutostart(bool on, const QString& executable) {
    const QString path = autostartEntryPath();
    if (!on) {
        QFile f(path);
        const QFileInfo info(path);
        if ((info.exists() || info.isSymLink()) && !f.remove()) {
            accessError(path);
        }
        return;
    }
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder)) {
        accessError(folder);
    }
    // Written in full under another name and then renamed: a failed write keeps the old entry.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(autostartEntryText(executable).toUtf8()) < 0 ||
        !out.commit()) {
        accessError(path);
    }
}
