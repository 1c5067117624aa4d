// A keystroke output for tests and benchmarks: checks each keystroke string as the real
// one does (a malformed string or an unknown key name fails and is not kept), then keeps
// it instead of typing it. Can be told to fail.
#pragma once

#include "scan/KeystrokeOutput.h"

#include <QStringList>

class RecordingKeystrokeOutput : public KeystrokeOutput {
public:
    void send(const QString& keys) override;

    // Every string handed over, in order.
    const QStringList& sent() const { return m_sent; }
    void clear() { m_sent.clear(); }

    // The next `count` sends fail with the keystroke error and this description and keep
    // nothing; a negative count makes every send fail until told otherwise.
    void failNext(int count, const QString& why = QStringLiteral("the keyboard is not available"));

private:
    QStringList m_sent;
    int m_failures = 0;
    QString m_failWhy;
};
