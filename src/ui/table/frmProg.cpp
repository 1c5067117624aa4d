// The progress window of the translation table.
#include "ui/table/frmProg.h"

#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

frmProg::frmProg(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName(QStringLiteral("frmProg"));
    setWindowTitle(kCaption);
    setAccessibleName(kCaption);
    m_lblProgress = new QLabel(this);
    m_lblProgress->setObjectName(QStringLiteral("lblProgress"));
    m_PBarmap = new QProgressBar(this);
    m_PBarmap->setObjectName(QStringLiteral("PBarmap"));
    m_PBarmap->setAccessibleName(QStringLiteral("Progress"));
    m_PBarmap->setTextVisible(false);
    m_PBarmap->setMinimumWidth(m_PBarmap->fontMetrics().horizontalAdvance(u'M') * 24);
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_lblProgress);
    column->addWidget(m_PBarmap);
    column->setSizeConstraint(QLayout::SetFixedSize);
}
