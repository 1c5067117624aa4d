// The progress window of the translation table.
#include "ui/table/frmProg.h"

#include "ui_frmProg.h"

#include <QProgressBar>

// Builds a fixed-size window with a title but no close button, and keeps pointers to the form's
// label and bar.
frmProg::frmProg(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmProg"));
    setWindowTitle(kCaption);
    setAccessibleName(kCaption);
    Ui::frmProg ui;
    ui.setupUi(this);
    m_lblProgress = ui.lblProgress;
    m_PBarmap = ui.PBarmap;
    // Measured in the bar's own font, so the minimum grows with it.
    m_PBarmap->setMinimumWidth(m_PBarmap->fontMetrics().horizontalAdvance(u'M') * 24);
}
