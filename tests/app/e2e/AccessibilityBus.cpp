// A private AT-SPI bus and a small reader of it, for end-to-end tests.
#include "AccessibilityBus.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

namespace {

const QString kDaemon = QStringLiteral("dbus-daemon");
const QString kGdbus = QStringLiteral("gdbus");
const QString kLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
const QString kRoot = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

// The (bus name, object path) pairs of a GetChildren answer as gdbus prints it:
// ([(':1.3', objectpath '/org/...'), (':1.3', '/org/...')],)
QList<std::pair<QString, QString>> references(const QString& printed) {
    // Finds every pair wherever it stands in the answer, with or without the objectpath word,
    // which gdbus prints only where the type needs stating. An empty or failed answer has no match
    // and gives an empty list.
    static const QRegularExpression pair(
        QStringLiteral(R"(\('([^']+)', (?:objectpath )?'([^']+)'\))"));
    QList<std::pair<QString, QString>> out;
    for (auto it = pair.globalMatch(printed); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out.append({m.captured(1), m.captured(2)});
    }
    return out;
}

// The one string of an answer such as ('text',) or (<'Scan Value:'>,) (gdbus quotes a
// string holding ' with "; escapes are not undone).
QString printedString(const QString& printed) {
    // The first group takes the opening quote and \1 demands the same one at the end, so quotes of
    // the other kind may stand within the text. The optional < and > strip the variant wrapper.
    // Thus (<"it's">,) gives it's.
    static const QRegularExpression one(QStringLiteral(R"(^\(<?(['"])(.*)\1>?,\)$)"),
                                        QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = one.match(printed.trimmed());
    // A null string stands for an answer of another shape, so callers cannot tell it from a failed
    // call by its content.
    return m.hasMatch() ? m.captured(2) : QString();
}

// Asks politely first and kills after five seconds. A process that never started or has already
// ended is left alone, so this may be called at any point of a failed start and again from the
// destructor.
void end(QProcess& p) {
    if (p.state() != QProcess::NotRunning) {
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }
}

} // namespace

// Ends both processes before their QProcess members are destroyed, as destroying a running one
// kills it with a warning.
AccessibilityBus::~AccessibilityBus() {
    stop();
}

// The first two tools are searched for in PATH; the launcher is looked for only at its fixed path.
// An empty list means that start() has what it needs to run.
QStringList AccessibilityBus::missingTools() {
    QStringList missing;
    for (const QString& tool : {kDaemon, kGdbus}) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            missing.append(tool);
        }
    }
    if (!QFileInfo(kLauncher).isExecutable()) {
        missing.append(kLauncher);
    }
    return missing;
}

// Brings things up in the order they depend on each other: the session bus, its address, the
// launcher on that bus, then the accessibility bus. A failure at any step stops what already runs
// and leaves the reason in error, if given.
bool AccessibilityBus::start(const QProcessEnvironment& base, const QString& runtimeDir,
                             QString* error) {
    const auto fail = [&](const QString& why) {
        if (error != nullptr) {
            *error = why;
        }
        stop();
        return false;
    };
    m_session.setProcessChannelMode(QProcess::SeparateChannels);
    // The address goes to descriptor 1, which is read below. Without --nofork the daemon could
    // detach, and stop() would then end the wrong process.
    m_session.start(kDaemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--print-address=1")});
    if (!m_session.waitForStarted(10000)) {
        return fail(QStringLiteral("dbus-daemon did not start: %1").arg(m_session.errorString()));
    }
    const QDeadlineTimer deadline(10000);
    // Data may arrive in pieces, so this waits for a complete line and not merely for some bytes.
    // Ten seconds without one leads to the failure below or to whatever partial line there is.
    while (!m_session.canReadLine() && !deadline.hasExpired()) {
        m_session.waitForReadyRead(100);
    }
    m_sessionAddress = QString::fromUtf8(m_session.readLine()).trimmed();
    if (m_sessionAddress.isEmpty()) {
        return fail(QStringLiteral("dbus-daemon gave no address"));
    }
    // Must follow the reading of the address, because environment() puts m_sessionAddress into the
    // copy.
    QProcessEnvironment env = environment(base);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir);
    m_launcher.setProcessEnvironment(env);
    m_launcher.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_launcher.setStandardOutputFile(QProcess::nullDevice());
    m_launcher.start(kLauncher, {QStringLiteral("--launch-immediately")});
    if (!m_launcher.waitForStarted(10000)) {
        return fail(
            QStringLiteral("the AT-SPI launcher did not start: %1").arg(m_launcher.errorString()));
    }
    const QDeadlineTimer ready(10000);
    // Each round runs gdbus until an address is returned. The deadline is checked only between
    // rounds, so one slow call can stretch the wait beyond ten seconds.
    while (a11yAddress().isEmpty() && !ready.hasExpired()) {
        QThread::msleep(100);
    }
    if (a11yAddress().isEmpty()) {
        return fail(QStringLiteral("the accessibility bus did not come up"));
    }
    return true;
}

void AccessibilityBus::stop() {
    // The launcher takes its bus with it; the registry leaves with the session bus.
    end(m_launcher);
    end(m_session);
    // A kept address would make a later start() believe at once that the new accessibility bus is
    // up.
    m_a11yAddress.clear();
}

// Programs under test must be started with this environment to appear on the private bus. The
// second variable makes Qt switch its accessibility bridge on even though no assistive tool has
// asked for it.
QProcessEnvironment AccessibilityBus::environment(QProcessEnvironment base) const {
    base.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_sessionAddress);
    base.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    return base;
}

// Asks the session bus for the address and keeps it once found. An empty result is not kept, so
// the next call asks again, which is what the waiting loop in start() relies on.
QString AccessibilityBus::a11yAddress() const {
    if (m_a11yAddress.isEmpty() && !m_sessionAddress.isEmpty()) {
        QProcess p;
        p.start(kGdbus, {QStringLiteral("call"), QStringLiteral("--address"), m_sessionAddress,
                         QStringLiteral("--dest"), QStringLiteral("org.a11y.Bus"),
                         QStringLiteral("--object-path"), QStringLiteral("/org/a11y/bus"),
                         QStringLiteral("--method"), QStringLiteral("org.a11y.Bus.GetAddress")});
        if (p.waitForFinished(10000) && p.exitCode() == 0) {
            m_a11yAddress = printedString(QString::fromUtf8(p.readAllStandardOutput()));
        }
    }
    return m_a11yAddress;
}

// Runs one gdbus call and waits for it. A failed start, a timeout and a non-zero exit all give an
// empty string, which the parsers above read as no children or no text; an object that vanishes
// during a walk is thus passed over.
QString AccessibilityBus::call(const QString& dest, const QString& path, const QString& method,
                               const QStringList& args) const {
    QProcess p;
    QStringList all = {QStringLiteral("call"),
                       QStringLiteral("--address"),
                       a11yAddress(),
                       QStringLiteral("--dest"),
                       dest,
                       QStringLiteral("--object-path"),
                       path,
                       QStringLiteral("--method"),
                       method};
    all += args;
    p.start(kGdbus, all);
    if (!p.waitForFinished(10000) || p.exitCode() != 0) {
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Walks from the registry's root, whose children are the applications, to their windows, and
// searches each window whose name is exactly the one asked for. Names that were not found are
// missing from the map, while a box with empty text is present.
QMap<QString, QString> AccessibilityBus::texts(const QString& window,
                                               const QStringList& names) const {
    QMap<QString, QString> out;
    const QString apps = call(QStringLiteral("org.a11y.atspi.Registry"), kRoot,
                              kAccessible + QStringLiteral(".GetChildren"));
    for (const auto& [appDest, appPath] : references(apps)) {
        const QString windows =
            call(appDest, appPath, kAccessible + QStringLiteral(".GetChildren"));
        for (const auto& [dest, path] : references(windows)) {
            if (name(dest, path) == window) {
                collectTexts(dest, path, names, 0, out);
            }
        }
    }
    return out;
}

// Property values come back as variants, in the <'...'> form that printedString() unwraps.
QString AccessibilityBus::name(const QString& dest, const QString& path) const {
    return printedString(call(dest, path, QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                              {kAccessible, QStringLiteral("Name")}));
}

// Searches depth first, and the first text box with a given name wins. The map is shared by the
// whole walk, so later boxes of that name are not read, even in another window.
void AccessibilityBus::collectTexts(const QString& dest, const QString& path,
                                    const QStringList& names, int depth,
                                    QMap<QString, QString>& out) const {
    // The window's own children are read at depth 0 and the last ones at depth 8, nine levels in
    // all. The bound also ends the walk if the tree should refer back to itself.
    constexpr int kMaxDepth = 8;
    const QString children = call(dest, path, kAccessible + QStringLiteral(".GetChildren"));
    for (const auto& [childDest, childPath] : references(children)) {
        const QString childName = name(childDest, childPath);
        // A label carries the name of its box too; only the box has text to read.
        if (names.contains(childName) && !out.contains(childName) &&
            printedString(
                call(childDest, childPath, kAccessible + QStringLiteral(".GetRoleName"))) ==
                QStringLiteral("text")) {
            // int32 spelled out: gdbus would take a bare -1 for an option.
            out.insert(childName,
                       printedString(call(childDest, childPath,
                                          QStringLiteral("org.a11y.atspi.Text.GetText"),
                                          {QStringLiteral("0"), QStringLiteral("int32 -1")})));
            // A box that has been read is not searched further; other children, labels of the same
            // name included, are descended into.
            continue;
        }
        if (depth < kMaxDepth) {
            collectTexts(childDest, childPath, names, depth + 1, out);
        }
    }
}
