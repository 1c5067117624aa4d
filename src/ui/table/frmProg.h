// The small progress window shown while the translation table is opened: a label and a
// progress bar, driven by its caller; it has no behaviour of its own.
#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

class frmProg : public QWidget {
    Q_OBJECT
public:
    static inline const QString kCaption = QStringLiteral("Velmora Translator");

    explicit frmProg(QWidget* parent = nullptr);

    QLabel* lblProgress() const { return m_lblProgress; }
    QProgressBar* PBarmap() const { return m_PBarmap; }

private:
    QLabel* m_lblProgress = nullptr;
    QProgressBar* m_PBarmap = nullptr;
};
