// The splash window.
#include "app/frmSplash.h"

#include "ui/tray/StatusIcons.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

// Builds the whole splash in the constructor: a boxed frame with the picture on the left and three
// lines of text on the right, placed in the middle of the primary screen. It has no timer and does
// not close itself, so its owner decides how long it stays.
frmSplash::frmSplash(QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("frmSplash"));
    // Not the main window's caption: a second start looks for that one only.
    setWindowTitle(QStringLiteral("Starting"));

    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setFrameShape(QFrame::Box);
    frame->setLineWidth(1);

    auto* picture = new QLabel(frame);
    picture->setObjectName(QStringLiteral("imgLogo"));
    picture->setPixmap(drawProductPicture(128));

    auto* product = new QLabel(QStringLiteral("Velmora Translator"), frame);
    product->setObjectName(QStringLiteral("lblProductName"));
    QFont productFont(QStringLiteral("Arial"));
    productFont.setPointSize(18);
    productFont.setBold(true);
    product->setFont(productFont);

    auto* version = new QLabel(versionText(), frame);
    version->setObjectName(QStringLiteral("lblVersion"));
    version->setAlignment(Qt::AlignRight);
    auto* platform = new QLabel(QStringLiteral("Serial barcode scanner to keyboard"), frame);
    platform->setObjectName(QStringLiteral("lblPlatform"));
    platform->setAlignment(Qt::AlignRight);

    // Created without a parent; inner takes it over in addLayout. The stretches at both ends keep
    // the three labels vertically centred beside the picture.
    auto* text = new QVBoxLayout;
    text->addStretch(1);
    text->addWidget(product);
    text->addWidget(platform);
    text->addWidget(version);
    text->addStretch(1);
    auto* inner = new QHBoxLayout(frame);
    inner->setContentsMargins(24, 24, 24, 24);
    inner->setSpacing(24);
    inner->addWidget(picture);
    inner->addLayout(text);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    // Holds the window at the layout's size hint, so it cannot be resized.
    outer->setSizeConstraint(QLayout::SetFixedSize);

    // The size must be settled before the move, which uses it: a 400 by 180 window goes 200 left
    // of and 90 above the centre.
    adjustSize();
    if (const QScreen* s = QGuiApplication::primaryScreen()) {
        move(s->availableGeometry().center() - QPoint(width() / 2, height() / 2));
    }
}

QString frmSplash::versionText() {
    return QStringLiteral("Version %1.%2").arg(ORVANE_VERSION_MAJOR).arg(ORVANE_VERSION_MINOR);
}
