// The splash window shown for the first seconds of a start: product name, version and
// picture, centred on the screen, without buttons and outside the task bar.
#pragma once

#include <QWidget>

class frmSplash : public QWidget {
    Q_OBJECT
public:
    explicit frmSplash(QWidget* parent = nullptr);

    // "Version <major>.<minor>".
    static QString versionText();
};
