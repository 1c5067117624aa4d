// A small borderless notice without buttons, shown while the program is busy or to pass on
// a short message; it can close itself after a number of 100 ms ticks. Sizes follow the
// window's design in twips (1/1440 inch) and are turned into pixels with the screen's
// logical resolution.
#pragma once

#include <QTimer>
#include <QWidget>

#include <cstdint>

class QFrame;
class QLabel;

class frmMessage : public QWidget {
    Q_OBJECT
public:
    static constexpr double kTwipsPerInch = 1440.0;
    static constexpr double kDesignWidth = 3675.0;
    static constexpr double kDesignHeight = 735.0;
    static constexpr int kTickMs = 100;

    // Centred on the owner when it is visible, else on the screen. The window is not
    // deleted when it closes unless the caller asks for it (Qt::WA_DeleteOnClose).
    explicit frmMessage(QWidget* owner = nullptr);

    // Sets the message and makes room for the given number of lines.
    void SetMessageText(const QString& text, std::int16_t lines);
    // Enables the timer: the window closes itself after `ticks` ticks of 100 ms, counted
    // from its activation.
    void SetTimeOut(std::int32_t ticks);

    // The design geometry in twips.
    double widthTwips() const { return m_widthTw; }
    double heightTwips() const { return m_heightTw; }
    double labelHeightTwips() const { return m_labelHeightTw; }
    double labelTopTwips() const { return (m_heightTw - m_labelHeightTw) / 2.0; }
    bool timerEnabled() const { return m_timer.isActive(); }
    int tickCount() const { return m_ticks; }

    // Twips to whole pixels at a resolution in dots per inch.
    static int twipsToPixels(double twips, double dpi);
    // The logical resolution the window uses.
    double dpi() const;

protected:
    void showEvent(QShowEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    void applyGeometry();
    void onTick();
    void placeOnOwner();

    QLabel* m_label = nullptr;
    QFrame* m_shape = nullptr;
    QTimer m_timer;
    QWidget* m_owner = nullptr;
    double m_widthTw = kDesignWidth;
    double m_heightTw = kDesignHeight;
    double m_labelHeightTw = 0.0;
    int m_ticks = 0;
    std::int32_t m_timeOut = 0;
};
