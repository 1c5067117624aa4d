// The timed message window.
#include "ui/common/frmMessage.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include <cmath>

namespace {
// Label font of the design: 8.25 points.
constexpr double kLabelPointSize = 8.25;
// Distance in twips of the frame and the label from the window's sides; at 96 dpi it rounds to 1
// pixel.
constexpr double kInsetTw = 10.0;
// Height in twips that SetMessageText keeps free above and below the label together.
constexpr double kGrowMarginTw = 400.0;
} // namespace

frmMessage::frmMessage(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), m_owner(owner) {
    setObjectName(QStringLiteral("frmMessage"));
    // Never shown (no caption bar); distinct from the main window's caption.
    setWindowTitle(QStringLiteral("Message"));
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setAutoFillBackground(true);

    m_shape = new QFrame(this);
    m_shape->setObjectName(QStringLiteral("Shape1"));
    m_shape->setFrameShape(QFrame::Box);
    m_shape->setFrameShadow(QFrame::Plain);
    m_shape->setLineWidth(2);
    m_shape->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_label = new QLabel(QStringLiteral("Enter Message Here"), this);
    m_label->setObjectName(QStringLiteral("lbMessage"));
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    QFont f = m_label->font();
    f.setPointSizeF(kLabelPointSize);
    m_label->setFont(f);
    // A click on the label counts as a click on the window.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Allows 30 twips per point of font size, which is one and a half times the 20 twips of a
    // point: 8.25 * 30 = 247.5 twips for one line.
    m_labelHeightTw = kLabelPointSize * 30.0;

    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &frmMessage::onTick);
    applyGeometry();
}

// Rounds to the nearest pixel. At 96 dpi the design size of 3675 by 735 twips becomes 245 by 49
// pixels.
int frmMessage::twipsToPixels(double twips, double dpi) {
    return static_cast<int>(std::lround(twips * dpi / kTwipsPerInch));
}

double frmMessage::dpi() const {
    const QScreen* s = screen();
    if (!s) {
        s = QGuiApplication::primaryScreen();
    }
    return s ? s->logicalDotsPerInchY() : 96.0;
}

void frmMessage::SetMessageText(const QString& text, std::int16_t lines) {
    const double h = m_label->font().pointSizeF() * 30.0 * lines;
    m_labelHeightTw = h;
    // One line needs 247.5 twips, fits below 735 - 400 = 335 and leaves the height alone. Two
    // lines need 495, so the window grows to 895. It never shrinks again: a shorter message later
    // is centred in the larger window.
    if (h > m_heightTw - kGrowMarginTw) {
        m_heightTw = h + kGrowMarginTw;
    }
    applyGeometry();
    m_label->setText(text);
}

// The count is not reset here but in showEvent. A value of 1 or less closes the window at the
// first tick, and 30 gives about three seconds.
void frmMessage::SetTimeOut(std::int32_t ticks) {
    m_timeOut = ticks;
    m_timer.start();
}

// Works out each pixel value afresh from the twips, so rounding does not add up over repeated
// calls. The size is set before placeOnOwner, which centres by the current width and height.
void frmMessage::applyGeometry() {
    const double d = dpi();
    setFixedSize(twipsToPixels(m_widthTw, d), twipsToPixels(m_heightTw, d));
    m_shape->setGeometry(twipsToPixels(kInsetTw, d), twipsToPixels(kInsetTw, d),
                         twipsToPixels(m_widthTw - 2 * kInsetTw, d),
                         twipsToPixels(m_heightTw - 2 * kInsetTw, d));
    m_label->setGeometry(twipsToPixels(kInsetTw, d), twipsToPixels(labelTopTwips(), d),
                         twipsToPixels(m_widthTw - 2 * kInsetTw, d),
                         twipsToPixels(m_labelHeightTw, d));
    if (isVisible()) {
        placeOnOwner();
    }
}

void frmMessage::placeOnOwner() {
    QRect area;
    if (m_owner && m_owner->isVisible()) {
        // Uses the owner's top-level window with its frame, so an owner embedded in a larger
        // window still gets the notice in the middle of the whole.
        area = m_owner->window()->frameGeometry();
    } else if (const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen()) {
        area = s->availableGeometry();
    }
    // Without an owner in view or a screen the rectangle stays invalid and the window keeps its
    // position.
    if (area.isValid()) {
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
}

void frmMessage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    placeOnOwner();
    // The count starts when the window appears; the timer runs only when a time-out was
    // set.
    m_ticks = 0;
    // Setting the interval of a running timer starts its current period again, so the first tick
    // comes a full 100 ms after the window appears. A stopped timer stays stopped.
    m_timer.setInterval(kTickMs);
}

void frmMessage::onTick() {
    ++m_ticks;
    if (m_ticks >= m_timeOut) {
        // close() by itself only hides the window, so a timer left running would go on ticking
        // behind it.
        m_timer.stop();
        close();
    }
}

void frmMessage::mouseReleaseEvent(QMouseEvent* e) {
    QWidget::mouseReleaseEvent(e);
    // A button pressed on the window but released outside it does not count as a click.
    if (!rect().contains(e->position().toPoint())) {
        return;
    }
    if (m_timer.isActive()) {
        m_timer.stop();
        close();
    } else {
        // Without a time-out the caller closes the window; a click only gets it out of
        // the way.
        hide();
    }
}
