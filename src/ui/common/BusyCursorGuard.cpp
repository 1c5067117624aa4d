// The hourglass pointer guard.
#include "ui/common/BusyCursorGuard.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>

BusyCursorGuard::BusyCursorGuard() {
    // Without a GUI application (command-line tools, core tests) there is no pointer.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        m_active = true;
    }
}

BusyCursorGuard::~BusyCursorGuard() {
    restore();
}

void BusyCursorGuard::restore() {
    if (m_active) {
        m_active = false;
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QGuiApplication::restoreOverrideCursor();
        }
    }
}
