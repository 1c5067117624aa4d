// Catches the Response signal of one portal request.
#pragma once

#include <QObject>
#include <QVariantMap>

// Keeps the first Response it receives and drops later ones, so the code and results no longer
// change once answered() is true.
class PortalResponse : public QObject {
    Q_OBJECT
public:
    bool answered() const { return m_answered; }
    uint code() const { return m_code; }
    QVariantMap results() const { return m_results; }

public Q_SLOTS:
    void onResponse(uint code, const QVariantMap& results) {
        if (m_answered) {
            return;
        }
        // Everything is stored before the signal goes out, so a loop it ends finds the answer
        // complete.
        m_answered = true;
        m_code = code;
        m_results = results;
        Q_EMIT answered_();
    }

Q_SIGNALS:
    void answered_();

private:
    bool m_answered = false;
    uint m_code = 2;
    QVariantMap m_results;
};
