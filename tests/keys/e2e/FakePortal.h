// A stand-in for the desktop portal's RemoteDesktop interface on a private bus: it answers
// each request with the Response signal as the real portal does (or declines, or never
// answers), records the calls with their options, and records every keysym event.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <utility>
#include <vector>

// Plays the portal's side of a RemoteDesktop session so that a test can steer the consent answer
// and then read what the client did. A client goes through CreateSession, SelectDevices and Start,
// and each call returns a request path whose outcome follows as a signal. SelectDevices stores the
// session path that Start and NotifyKeyboardKeysym compare against, so it has to come before them.
// Responses are sent from a timer, so the thread this object lives in must run an event loop.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.RemoteDesktop")
public:
    enum class Consent { Grant, Decline, Never };

    // Read when Start is called, so a test sets it before the client gets that far.
    Consent consent = Consent::Grant;
    QString nextToken = QStringLiteral("token-1");
    QStringList calls;
    std::vector<std::pair<int, uint>> keys; // keysym, 1 pressed / 0 released

    explicit FakePortal(const QString& busAddress)
        : m_bus(QDBusConnection::connectToBus(busAddress, QStringLiteral("fake-portal"))) {}
    ~FakePortal() override { QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal")); }

    // The && chain stops at the first failure, so false means the bus, the service name or the
    // object path was not available. ExportAllSlots puts the public slots on the bus; keyText and
    // listen are not slots and stay local.
    bool listen() {
        return m_bus.isConnected() &&
               m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")) &&
               m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                    QDBusConnection::ExportAllSlots);
    }

    // "0x61+ 0x61- ..." in order.
    QString keyText() const {
        QStringList out;
        for (const auto& [sym, state] : keys) {
            out << QStringLiteral("0x%1").arg(sym, 0, 16) + (state == 1 ? u'+' : u'-');
        }
        return out.join(u' ');
    }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& message) {
        calls << QStringLiteral("CreateSession");
        return respond(
            message, options, 0,
            {{QStringLiteral("session_handle"),
              QStringLiteral("/org/freedesktop/portal/desktop/session/s/%1")
                  .arg(options.value(QStringLiteral("session_handle_token")).toString())}});
    }

    QDBusObjectPath SelectDevices(const QDBusObjectPath& session, const QVariantMap& options,
                                  const QDBusMessage& message) {
        // An option the client left out is recorded as 0 or as empty text, for example "types=1
        // persist=0 restore=".
        calls << QStringLiteral("SelectDevices types=%1 persist=%2 restore=%3")
                     .arg(options.value(QStringLiteral("types")).toUInt())
                     .arg(options.value(QStringLiteral("persist_mode")).toUInt())
                     .arg(options.value(QStringLiteral("restore_token")).toString());
        m_session = session.path();
        return respond(message, options, 0, {});
    }

    QDBusObjectPath Start(const QDBusObjectPath& session, const QString& /*parent*/,
                          const QVariantMap& options, const QDBusMessage& message) {
        calls << QStringLiteral("Start");
        if (session.path() != m_session) {
            // In the portal protocol, response code 0 is success, 1 is cancelled by the user and 2
            // is ended in some other way.
            return respond(message, options, 2, {});
        }
        switch (consent) {
        case Consent::Grant:
            return respond(message, options, 0,
                           {{QStringLiteral("devices"), QVariant::fromValue(uint{1})},
                            {QStringLiteral("restore_token"), nextToken}});
        case Consent::Decline:
            return respond(message, options, 1, {});
        case Consent::Never:
            // The caller gets its request path but no Response is scheduled, so only its own
            // timeout can end the wait.
            return requestPath(message, options);
        }
        return {};
    }

    void NotifyKeyboardKeysym(const QDBusObjectPath& session, const QVariantMap& /*options*/,
                              int keysym, uint state) {
        if (session.path() == m_session) {
            keys.emplace_back(keysym, state);
        }
    }

private:
    static QDBusObjectPath requestPath(const QDBusMessage& message, const QVariantMap& options) {
        // The path follows the portal's convention, which lets a client subscribe before it calls:
        // sender ":1.42" with handle_token "t" gives ".../request/1_42/t".
        QString sender = message.service();
        sender.remove(0, 1);
        sender.replace(u'.', u'_');
        return QDBusObjectPath(
            QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                .arg(sender, options.value(QStringLiteral("handle_token")).toString()));
    }

    // Replies with the request's path at once, and sends its Response right after.
    QDBusObjectPath respond(const QDBusMessage& message, const QVariantMap& options, uint code,
                            const QVariantMap& results) {
        const QDBusObjectPath path = requestPath(message, options);
        // The zero timer fires only after the slot has returned, so the reply carrying the path
        // goes out before the signal. The captures are copies because the referenced arguments may
        // be gone by then, and passing this as context cancels the timer if the portal is
        // destroyed.
        QTimer::singleShot(0, this, [this, path, code, results] {
            QDBusMessage signal = QDBusMessage::createSignal(
                path.path(), QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"));
            signal << code << results;
            m_bus.send(signal);
        });
        return path;
    }

    QDBusConnection m_bus;
    QString m_session;
};
