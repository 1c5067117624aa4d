// The keys tests over both kinds of session: an X server with a keyboard layout and an
// xterm, or a headless Wayland compositor with a native window. Either records every key
// its window receives; a test types a string followed by F12 and compares what arrived
// before F12's mark. KeysFixture drives orvane-sendkeys in a session of either kind.
#pragma once

#include "KeyTestStrings.h"
#include "SwayServer.h"
#include "TargetWindow.h"
#include "WaylandTargetWindow.h"
#include "XvfbServer.h"
#include "keys/WaylandBackend.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <memory>
#include <string>

// What F12 typed after every string leaves in a window of either kind.
inline constexpr const char* kEndKey = "{F12}";

class KeysSession {
public:
    virtual ~KeysSession() = default;

    // Starts the session's server; false with *error when it cannot.
    virtual bool startServer(QString* error) = 0;
    // Whether a server that cannot start here is a reason to skip (outside CI).
    virtual bool mayBeUnavailable() const { return false; }
    // Starts the window that receives the keys, which takes the keyboard focus.
    virtual bool startWindow(QString* error) = 0;

    virtual ChildServer& server() = 0;
    // The window that receives the keys.
    virtual RecordingWindow& window() = 0;
    // How F12 arrives in the window.
    virtual QByteArray endMarker() const = 0;
    // What the window said, for failure messages.
    virtual std::string windowMessages() const { return {}; }
};

// Xvfb with `layout` (and `variant`) and an xterm.
class X11Session : public KeysSession {
public:
    explicit X11Session(QString layout, QString variant = {})
        : m_layout(std::move(layout)), m_variant(std::move(variant)) {}

    bool startServer(QString* error) override;
    bool startWindow(QString* error) override;
    ChildServer& server() override { return m_server; }
    RecordingWindow& window() override { return *m_target; }
    QByteArray endMarker() const override { return "\x1b[24~"; } // what xterm sends for F12

    XvfbServer& x() { return m_server; }
    TargetWindow& target() { return *m_target; }

private:
    QString m_layout;
    QString m_variant;
    XvfbServer m_server;
    std::unique_ptr<TargetWindow> m_target;
};

// Headless sway and a native Wayland window. A virtual keyboard of the test's own stays
// open throughout, as a user's own keyboard would be.
class WaylandSession : public KeysSession {
public:
    bool startServer(QString* error) override { return m_server.start(error); }
    // sway cannot run everywhere (no such program, no unprivileged user).
    bool mayBeUnavailable() const override { return true; }
    bool startWindow(QString* error) override;
    ChildServer& server() override { return m_server; }
    RecordingWindow& window() override { return *m_target; }
    QByteArray endMarker() const override { return "{F12}"; } // as the window writes it
    std::string windowMessages() const override { return m_target->messages().toStdString(); }

    SwayServer& sway() { return m_server; }
    WaylandTargetWindow& target() { return *m_target; }
    WaylandBackend& ownKeyboard() { return *m_ownKeyboard; }

private:
    SwayServer m_server;
    std::unique_ptr<WaylandBackend> m_ownKeyboard;
    std::unique_ptr<WaylandTargetWindow> m_target;
};

QString sendKeysProgram();

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

class KeysFixture : public ::testing::Test {
protected:
    // Starts the session; a failure fails the test, except that a session which cannot
    // run on this machine skips it outside CI (where everything must run).
    void open(std::unique_ptr<KeysSession> session);
    bool isOpen() const { return m_session != nullptr; }

    // orvane-sendkeys [options] -- keys, in the session.
    ToolRun sendKeys(const QByteArray& keys, const QStringList& options = {});
    // Types `keys` followed by the end key and returns what arrived before the end marker.
    QByteArray typed(const QByteArray& keys);
    // What arrived before the end marker; `what` names the keys in a failure.
    QByteArray arrived(const QByteArray& what);
    QByteArray pending() const { return m_session->window().pending(); }

    std::unique_ptr<KeysSession> m_session;
};
