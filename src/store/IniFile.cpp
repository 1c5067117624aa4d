// Reading keys from transltr.ini.
#include "store/IniFile.h"

#include "store/FileCase.h"
#include "store/ProgramFolder.h"
#include "store/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace {

// Calls `visit` for each line of the file's head until it returns true.
void forEachIniLine(const QString& path, const std::function<bool(const QString&)>& visit) {
    if (!FileExists(path)) {
        return;
    }
    QFile file(resolveFileCase(path));
    if (!file.open(QIODevice::ReadOnly) || file.isSequential()) {
        return;
    }
    // Sized by the file, not by the most that is read: a few short lines are the rule, and
    // the port settings read it once for each port number.
    const qint64 want = std::min<qint64>(kIniMaxBytes, file.size() + 1);
    QByteArray head = file.read(want);
    if (head.size() == want && !file.atEnd()) {
        // The head ends inside a line: that line is incomplete and is left out.
        qsizetype end = head.size();
        while (end > 0 && head.at(end - 1) != '\r' && head.at(end - 1) != '\n') {
            --end;
        }
        head.truncate(end);
    }
    const QString text = decodeText(head);
    qsizetype start = 0;
    const qsizetype size = text.size();
    while (start < size) {
        qsizetype end = start;
        while (end < size && text.at(end) != u'\r' && text.at(end) != u'\n') {
            ++end;
        }
        if (visit(text.mid(start, end - start))) {
            return;
        }
        start = end;
        if (start < size && text.at(start) == u'\r') {
            ++start;
            if (start < size && text.at(start) == u'\n') {
                ++start;
            }
        } else if (start < size) {
            ++start;
        }
    }
}

} // namespace

QString iniFilePath() {
    return dataFolder() + QStringLiteral("/transltr.ini");
}

QString ReadIniValue(const QString& key) {
    return readIniValueFrom(iniFilePath(), key);
}

QString readIniValueFrom(const QString& iniPath, const QString& key) {
    QString value;
    forEachIniLine(iniPath, [&](const QString& line) {
        if (!line.startsWith(key, Qt::CaseSensitive)) {
            return false;
        }
        const qsizetype eq = line.indexOf(u'=');
        value = eq < 0 ? line : line.mid(eq + 1);
        return true;
    });
    return value;
}

std::optional<QString> iniExactValue(const QString& iniPath, const QString& key) {
    std::optional<QString> value;
    forEachIniLine(iniPath, [&](const QString& line) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0 || QStringView(line).left(eq) != key) {
            return false;
        }
        value = line.mid(eq + 1);
        return true;
    });
    return value;
}

bool iniReadInPart(const QString& iniPath) {
    return FileExists(iniPath) && QFileInfo(resolveFileCase(iniPath)).size() > kIniMaxBytes;
}
