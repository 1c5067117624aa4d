// The portal's request pattern: each method returns a Request object at once and answers
// later with its Response signal (0 granted, 1 declined by the user, 2 other failure). We
// subscribe to the Response of the path we expect before calling, as the portal documents,
// and wait in a local event loop with a time-out.
#include "keys/portal/PortalBackend.h"

#include "keys/KeysError.h"
#include "keys/portal/PortalResponse.h"
#include "keys/wayland/WaylandKeyPlanner.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// Types key actions as keysym events over D-Bus in a session opened at first use. type() converts
// all actions, calls startSession() when there is no session handle, sends the events without
// waiting for each, and confirms them with one ping. startSession() runs CreateSession,
// SelectDevices and Start in that order through request(), which gets the method reply from
// await() and the actual answer from a PortalResponse. The bus connection and session handle in
// Impl are shared by these steps; clearing the handle makes the next type() open a new session.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
// A bit in the device mask: asked for in SelectDevices and tested in the answer to Start.
constexpr std::uint32_t kKeyboardDevice = 1;
constexpr std::uint32_t kPersistUntilRevoked = 2;

std::string settingsToken() {
    QSettings settings(QStringLiteral("Velmora"), QStringLiteral("Velmora Translator"));
    // With nothing stored this gives an empty string, which startSession() takes as no token.
    return settings.value(QStringLiteral("keys/portalRestoreToken")).toString().toStdString();
}

void storeSettingsToken(const std::string& token) {
    QSettings settings(QStringLiteral("Velmora"), QStringLiteral("Velmora Translator"));
    settings.setValue(QStringLiteral("keys/portalRestoreToken"), QString::fromStdString(token));
}

struct KeyEvent {
    // Signed because the portal's NotifyKeyboardKeysym takes a D-Bus int32; type() passes this
    // field on as it is.
    std::int32_t keysym;
    bool down;
};

std::int32_t modifierKeysym(Modifier m) {
    switch (m) {
    case Modifier::Shift:
        return XKB_KEY_Shift_L;
    case Modifier::Ctrl:
        return XKB_KEY_Control_L;
    case Modifier::Alt:
        return XKB_KEY_Alt_L;
    }
    return XKB_KEY_NoSymbol;
}

// The keysym events of the actions; throws before anything is sent.
std::vector<KeyEvent> keysymEvents(const KeyActions& actions) {
    std::vector<KeyEvent> out;
    // Press counts indexed by Modifier, so nested presses of one modifier send a single key-down.
    std::array<int, 3> held{};
    for (const KeyAction& a : actions) {
        switch (a.kind) {
        case KeyAction::Kind::Char: {
            const char32_t c = a.ch;
            // Control characters are refused as Char actions; Enter or Tab must come as a Key
            // action. Surrogates and values above U+10FFFF are no characters at all.
            if (c < 0x20 || c == 0x7F || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
                char code[16];
                std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
                throw KeysError(std::string("The character ") + code + " cannot be typed.");
            }
            xkb_keysym_t sym = xkb_utf32_to_keysym(static_cast<std::uint32_t>(c));
            if (sym == XKB_KEY_NoSymbol) {
                // Where xkbcommon knows no keysym, the Unicode form is built by hand: U+1F600
                // would become 0x0101F600. The largest result, 0x0110FFFF, still fits the signed
                // field.
                sym = 0x01000000U + static_cast<std::uint32_t>(c);
            }
            out.push_back({static_cast<std::int32_t>(sym), true});
            out.push_back({static_cast<std::int32_t>(sym), false});
            break;
        }
        case KeyAction::Kind::Key: {
            const auto sym = static_cast<std::int32_t>(WaylandKeyPlanner::keysymFor(a.key));
            out.push_back({sym, true});
            out.push_back({sym, false});
            break;
        }
        case KeyAction::Kind::Press:
            if (held[static_cast<std::size_t>(a.modifier)]++ == 0) {
                out.push_back({modifierKeysym(a.modifier), true});
            }
            break;
        case KeyAction::Kind::Release: {
            int& count = held[static_cast<std::size_t>(a.modifier)];
            // The count never drops below zero, so a stray release sends nothing and cannot upset
            // a later press.
            if (count > 0 && --count == 0) {
                out.push_back({modifierKeysym(a.modifier), false});
            }
            break;
        }
        }
    }
    // The session outlives the call, so a modifier left down here could affect whatever is typed
    // next.
    for (std::size_t m = 0; m < held.size(); ++m) {
        if (held[m] > 0) {
            out.push_back({modifierKeysym(static_cast<Modifier>(m)), false});
        }
    }
    return out;
}

} // namespace

struct PortalBackend::Impl {
    Options options;
    // Not connected yet; the constructor assigns the real connection.
    QDBusConnection bus{QString()};
    // Empty means no usable session. It is set only when startSession() has fully succeeded and
    // cleared when sending or confirming fails.
    QString sessionHandle;
    // Counts up with each request, so the requests of one backend never share a Response path.
    int tokens = 0;

    // The sender as the portal writes it in request paths: a bus name of ":1.42" becomes "1_42".
    QString senderPart() const {
        QString sender = bus.baseService();
        sender.remove(0, 1); // the leading ':'
        sender.replace(u'.', u'_');
        return sender;
    }

    // Waits for a pending call; throws when it fails or times out.
    QDBusMessage await(const QDBusMessage& call, const char* what) {
        // The time-out is left to the D-Bus call, which then ends with a NoReply error; the loop
        // below therefore needs no timer.
        QDBusPendingCall pending = bus.asyncCall(call, options.replyTimeoutMs);
        QDBusPendingCallWatcher watcher(pending);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
        // A call that has already finished must not enter the loop, which waits for the finished
        // signal.
        if (!watcher.isFinished()) {
            loop.exec();
        }
        const QDBusMessage reply = watcher.reply();
        if (reply.type() == QDBusMessage::ErrorMessage) {
            if (reply.errorName() == QStringLiteral("org.freedesktop.DBus.Error.NoReply")) {
                throw KeysError(std::string("The desktop portal did not answer ") + what +
                                ": nothing was typed.");
            }
            throw KeysError(std::string("The desktop portal refused ") + what + ": " +
                            reply.errorMessage().toStdString() + " Nothing was typed.");
        }
        return reply;
    }

    // One portal request: calls `method` with `args` and options (a handle token added),
    // then waits for the Response. Returns its results.
    QVariantMap request(const QString& method, QVariantList args, QVariantMap requestOptions,
                        int timeoutMs, const char* what) {
        // For the sender ":1.42" the first token, "orvane1", gives a path ending in
        // request/1_42/orvane1. The token in the options and the one in the path must agree, or we
        // would listen in the wrong place.
        const QString token = QStringLiteral("orvane%1").arg(++tokens);
        requestOptions.insert(QStringLiteral("handle_token"), token);
        const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                 .arg(senderPart(), token);
        PortalResponse response;
        bus.connect(kService, path, QStringLiteral("org.freedesktop.portal.Request"),
                    QStringLiteral("Response"), &response, SLOT(onResponse(uint, QVariantMap)));
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
        // The options map goes last, after the method's own arguments.
        args << requestOptions;
        call.setArguments(args);
        // This reply only says that the request was accepted and names its path; the outcome comes
        // with the Response.
        const QDBusMessage reply = await(call, what);
        const QString handle = reply.arguments().isEmpty()
                                   ? QString()
                                   : reply.arguments().first().value<QDBusObjectPath>().path();
        if (handle != path && !handle.isEmpty()) {
            // An older portal chose another path: listen there instead.
            bus.connect(kService, handle, QStringLiteral("org.freedesktop.portal.Request"),
                        QStringLiteral("Response"), &response, SLOT(onResponse(uint, QVariantMap)));
        }
        // The Response may already have arrived while await() ran its loop. Waiting for the signal
        // then would last until the time-out.
        if (!response.answered()) {
            QEventLoop loop;
            QTimer timer;
            timer.setSingleShot(true);
            QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
            QObject::connect(&response, &PortalResponse::answered_, &loop, &QEventLoop::quit);
            timer.start(timeoutMs);
            loop.exec();
        }
        bus.disconnect(kService, path, QStringLiteral("org.freedesktop.portal.Request"),
                       QStringLiteral("Response"), &response, SLOT(onResponse(uint, QVariantMap)));
        // Both the timer and the answer end the loop, so this check tells which of them it was.
        if (!response.answered()) {
            throw KeysError("The desktop portal did not answer " + std::string(what) + " within " +
                            std::to_string(timeoutMs / 1000) + " seconds: nothing was typed.");
        }
        if (response.code() == 1) {
            throw KeysError("Typing through the desktop portal was not allowed (the request to "
                            "control the keyboard was declined): nothing was typed.");
        }
        if (response.code() != 0) {
            throw KeysError("The desktop portal refused " + std::string(what) +
                            ": nothing was typed.");
        }
        return response.results();
    }

    // Each step uses the result of the one before: the handle from CreateSession goes into
    // SelectDevices and Start. Any failure throws and leaves sessionHandle empty.
    void startSession() {
        QVariantMap created =
            request(QStringLiteral("CreateSession"), {},
                    {{QStringLiteral("session_handle_token"), QStringLiteral("orvane_session")}},
                    options.replyTimeoutMs, "the new session");
        const QString handle = created.value(QStringLiteral("session_handle")).toString();
        if (handle.isEmpty()) {
            throw KeysError("The desktop portal made no session: nothing was typed.");
        }
        const QDBusObjectPath session(handle);
        QVariantMap select{
            {QStringLiteral("types"), QVariant::fromValue(kKeyboardDevice)},
            {QStringLiteral("persist_mode"), QVariant::fromValue(kPersistUntilRevoked)}};
        const std::string saved = options.loadToken();
        // The token of an earlier session is offered only when there is one; without it the portal
        // treats the session as new.
        if (!saved.empty()) {
            select.insert(QStringLiteral("restore_token"), QString::fromStdString(saved));
        }
        request(QStringLiteral("SelectDevices"), {QVariant::fromValue(session)}, select,
                options.replyTimeoutMs, "the keyboard device");
        // Start gets the longer consent time-out, since the user may have to answer a dialog
        // first.
        const QVariantMap started =
            request(QStringLiteral("Start"), {QVariant::fromValue(session), QString()}, {},
                    options.consentTimeoutMs, "the request to control the keyboard");
        // A missing entry reads as 0, so an answer that names no devices fails here too.
        const std::uint32_t devices = started.value(QStringLiteral("devices")).toUInt();
        if ((devices & kKeyboardDevice) == 0) {
            throw KeysError("The desktop portal gave no keyboard: nothing was typed.");
        }
        const QString token = started.value(QStringLiteral("restore_token")).toString();
        // A returned token replaces the stored one for the next session; when none comes back, the
        // stored one is left alone.
        if (!token.isEmpty()) {
            options.saveToken(token.toStdString());
        }
        // Set last, so that an exception in an earlier step makes the next type() start again from
        // CreateSession.
        sessionHandle = handle;
    }
};

PortalBackend::PortalBackend(Options options) : m_impl(std::make_unique<Impl>()) {
    Impl& d = *m_impl;
    d.options = std::move(options);
    // Both functions are filled in here, so startSession() can call them without checking.
    if (!d.options.loadToken) {
        d.options.loadToken = settingsToken;
    }
    if (!d.options.saveToken) {
        d.options.saveToken = storeSettingsToken;
    }
    // A given address gets a connection under a fixed name of its own, which the destructor must
    // drop by that same name; the session bus connection is shared within the process.
    d.bus = d.options.busAddress.empty()
                ? QDBusConnection::sessionBus()
                : QDBusConnection::connectToBus(QString::fromStdString(d.options.busAddress),
                                                QStringLiteral("orvane-portal-keys"));
    if (!d.bus.isConnected()) {
        throw KeysError("The desktop portal cannot be reached: there is no D-Bus session bus.");
    }
    // Asks only whether the service has an owner on the bus; no session is made and no dialog
    // appears.
    if (d.bus.interface() == nullptr || !d.bus.interface()->isServiceRegistered(kService)) {
        throw KeysError("No desktop portal (org.freedesktop.portal.Desktop) runs in this session.");
    }
}

PortalBackend::~PortalBackend() {
    Impl& d = *m_impl;
    if (!d.sessionHandle.isEmpty() && d.bus.isConnected()) {
        // Close is sent without waiting for a reply, so the destructor does not block on the
        // portal.
        d.bus.send(QDBusMessage::createMethodCall(kService, d.sessionHandle,
                                                  QStringLiteral("org.freedesktop.portal.Session"),
                                                  QStringLiteral("Close")));
    }
    // Only the named connection is closed; other code in the process may still use the shared
    // session bus.
    if (!d.options.busAddress.empty()) {
        QDBusConnection::disconnectFromBus(QStringLiteral("orvane-portal-keys"));
    }
}

std::string PortalBackend::name() const {
    return "Desktop portal (RemoteDesktop)";
}

void PortalBackend::type(const KeyActions& actions) {
    // Returning before the session is opened keeps an empty string from bringing up the consent
    // dialog.
    if (actions.empty()) {
        return;
    }
    Impl& d = *m_impl;
    // Converted before the session is opened, so an untypeable character throws without asking the
    // user for anything.
    const std::vector<KeyEvent> events = keysymEvents(actions);
    if (d.sessionHandle.isEmpty()) {
        d.startSession();
    }
    const QDBusObjectPath session(d.sessionHandle);
    for (const KeyEvent& e : events) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("NotifyKeyboardKeysym"));
        call.setArguments({QVariant::fromValue(session), QVariantMap(), e.keysym,
                           static_cast<std::uint32_t>(e.down ? 1 : 0)});
        // A portal that has gone away is not started just to receive a key, as a fresh one would
        // not know this session.
        call.setAutoStartService(false);
        // False means the message could not even be queued. Errors the portal returns for single
        // keys are not seen here, because send() does not wait for a reply.
        if (!d.bus.send(call)) {
            d.sessionHandle.clear();
            throw KeysError("Typing stopped: the desktop portal could not be reached.");
        }
    }
    // The bus keeps order: once the portal answers this, it has every key event.
    const QDBusMessage ping = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping"));
    try {
        d.await(ping, "the key events");
    } catch (const KeysError&) {
        d.sessionHandle.clear(); // start a new session next time
        // Replaces the message from await(), which says that nothing was typed: by now some or all
        // keys may have arrived.
        throw KeysError("Typing stopped: the desktop portal did not confirm the key events.");
    }
}

void registerPortalBackend() {
    // Registering only stores the factory; the bus is first contacted when the factory is called
    // and builds a backend with default options.
    setPortalBackendFactory(
        []() -> std::unique_ptr<KeyBackend> { return std::make_unique<PortalBackend>(); });
}
