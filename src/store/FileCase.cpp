// Resolving a path component by component against the folders' real entries.
#include "store/FileCase.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString joined(const QString& folder, const QString& name) {
    // An empty folder is the start of a relative path; adding a slash here would turn it into an
    // absolute one.
    if (folder.isEmpty()) {
        return name;
    }
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}

} // namespace

QString resolveFileCase(const QString& path) {
    if (path.isEmpty() || path.contains(QChar(u'\0')) || QFileInfo::exists(path)) {
        return path;
    }
    const QStringList parts = QDir::fromNativeSeparators(path).split(u'/');
    // "/Data/x.ini" splits into "", "Data" and "x.ini"; the empty first part marks an absolute
    // path, so the walk starts at "/".
    QString done = parts.first().isEmpty() ? QStringLiteral("/") : QString();
    for (const QString& part : parts) {
        if (part.isEmpty()) {
            continue;
        }
        const QString exact = joined(done, part);
        // The dot parts are taken as written, since the listing below leaves them out and could
        // never match them.
        if (part == u"." || part == u".." || QFileInfo::exists(exact)) {
            done = exact;
            continue;
        }
        // Sorted, so that the choice among several other-case names is always the same.
        const QStringList entries =
            QDir(done.isEmpty() ? QStringLiteral(".") : done)
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                           QDir::Name);
        const auto match = std::find_if(entries.begin(), entries.end(), [&](const QString& e) {
            return e.compare(part, Qt::CaseInsensitive) == 0;
        });
        if (match == entries.end()) {
            // One part without a match drops what was resolved so far: if "/Data" was found as
            // "/data" but holds no x.ini, "/Data/x.ini" comes back unchanged.
            return path;
        }
        done = joined(done, *match);
    }
    return done;
}
