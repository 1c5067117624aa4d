// The splash window shown for the first seconds of a start: product name, version and
// picture, centred on the screen, without buttons and outside the task bar.
#pragma once

#include <QWidget>

#include <cstdint>

class frmSplash : public QWidget {
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);

    // "Version <major>.<minor>".
    static QString versionText();
};

// Returns when the given number of seconds has elapsed (a monotonic clock: midnight or a
// changed system time do not matter), processing window events all the while.
void WaitSeconds(std::int16_t seconds);
