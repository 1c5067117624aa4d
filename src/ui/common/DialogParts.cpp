// Controls and the command row shared by the settings dialogs.
#include "ui/common/DialogParts.h"

#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>

// Builds dialog controls, wires a Save/Cancel/Close row and decides whether a dialog with unsaved
// changes may close. Every control gets its dialog or given parent as Qt parent, which deletes it.
// The caller supplies the save, cancel and close handlers, and its close handling can ask
// mayCloseWithChanges, which runs the question and the save through runHandler.
QPushButton* makeButton(const QString& name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    // remove() edits in place, so it works on a copy: "Cl&ose" is shown with its mnemonic but read
    // out as "Close".
    b->setAccessibleName(QString(caption).remove(u'&'));
    // In a QDialog, buttons are auto-default unless told otherwise, and Enter in a text field
    // could then press one.
    b->setAutoDefault(false);
    return b;
}

QCheckBox* makeCheckBox(const QString& name, const QString& caption, QWidget* parent) {
    auto* c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    c->setAccessibleName(caption);
    return c;
}

QLabel* makeLabel(const QString& name, const QString& caption, QWidget* buddy, QWidget* parent) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    l->setBuddy(buddy);
    // The buddy is dereferenced here, so it must not be null.
    buddy->setAccessibleName(caption);
    return l;
}

bool mayCloseAfterAsking(bool saved, const std::function<bool()>& save) {
    if (saved) {
        return true;
    }
    const PromptAnswer a =
        prompter().message(QStringLiteral("Would you like to save your changes?"),
                           appSettings().AppTitle, PromptIcon::Question, PromptButtons::YesNo);
    // save runs only after Yes, and its result decides; No gives true without saving.
    return a != PromptAnswer::Yes || save();
}

bool mayCloseWithChanges(bool saved, const std::function<bool()>& save) {
    bool may = saved;
    if (!saved) {
        // If asking or saving throws, the assignment is skipped and may stays false.
        runHandler([&] { may = mayCloseAfterAsking(false, save); });
    }
    return may;
}

SaveCancelClose makeSaveCancelClose(QWidget* dialog, const std::function<void()>& save,
                                    const std::function<void()>& cancel,
                                    const std::function<void()>& close) {
    SaveCancelClose row;
    row.save = makeButton(QStringLiteral("cmdSave"), QStringLiteral("&Save"), dialog);
    row.cancel = makeButton(QStringLiteral("cmdCancel"), QStringLiteral("&Cancel"), dialog);
    row.close = makeButton(QStringLiteral("cmdExit"), QStringLiteral("Cl&ose"), dialog);
    // Created without a parent: the caller must add it to the dialog's layout.
    row.buttons = new QHBoxLayout;
    row.buttons->addStretch();
    row.buttons->addWidget(row.save);
    row.buttons->addWidget(row.cancel);
    row.buttons->addWidget(row.close);

    row.menuBar = new QMenuBar(dialog);
    row.menuBar->setObjectName(QStringLiteral("mnuBar"));
    QMenu* file = row.menuBar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("mnuFile"));
    const auto command = [dialog, file](const QString& name, const QString& caption,
                                        QPushButton* button, const std::function<void()>& run) {
        QAction* a = file->addAction(caption);
        a->setObjectName(name);
        // Each connection keeps its own copy of run, and ends when dialog is destroyed.
        QObject::connect(a, &QAction::triggered, dialog, run);
        QObject::connect(button, &QPushButton::clicked, dialog, run);
    };
    command(QStringLiteral("mnuFCancel"), QStringLiteral("&Cancel"), row.cancel, cancel);
    command(QStringLiteral("mnuFSave"), QStringLiteral("&Save"), row.save, save);
    command(QStringLiteral("mnuFClose"), QStringLiteral("Cl&ose"), row.close, close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), dialog);
    escape->setObjectName(QStringLiteral("escClose"));
    QObject::connect(escape, &QShortcut::activated, dialog, close);
    return row;
}
