// Every window and dialog of the program: no two of its controls, and no two items of one
// of its menus, answer to the same Alt+letter, so that each accelerator reaches its
// control.
#include "MainWindowFixture.h"

#include "mapping/frmMap.h"
#include "mapping/frmPreview.h"
#include "mapping/frmRejectedLines.h"
#include "store/SettingsStore.h"
#include "ui/common/AppContext.h"
#include "ui/common/frmMessage.h"
#include "ui/history/frmMapScan.h"
#include "ui/history/frmRecentScans.h"
#include "ui/main/frmAbout.h"
#include "ui/settings/frmCmdKeys.h"
#include "ui/settings/frmSetup.h"
#include "ui/settings/frmSetupScanner.h"
#include "ui/table/frmDataEntry.h"
#include "ui/table/frmEditEntry.h"
#include "ui/table/frmProg.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabBar>

#include <map>

namespace {

// The Alt+letter of a caption, empty when it has none.
QString accelerator(const QString& caption) {
    // The "&" marks the letter: "H&ide" yields "ALT+I". Upper-casing gives captions that differ
    // only in case one key.
    return QKeySequence::mnemonic(caption).toString().toUpper();
}

// Alt+letter → the captions that claim it, among `captions`.
using Claims = std::map<QString, QStringList>;

// Captions without a mnemonic are left out; otherwise they would all gather under the empty key
// and be reported as a clash.
void claim(Claims& claims, const QString& caption) {
    const QString key = accelerator(caption);
    if (!key.isEmpty()) {
        claims[key] << caption;
    }
}

// EXPECT rather than ASSERT, so one run lists every clash of a window along with the captions
// involved.
void expectOnePerLetter(const Claims& claims, const QString& where) {
    for (const auto& [key, captions] : claims) {
        EXPECT_EQ(captions.size(), 1) << where.toStdString() << ": " << key.toStdString() << " for "
                                      << captions.join(u'|').toStdString();
    }
}

// The controls of `window` itself (not of its own tool windows) and each of its menus.
void checkWindow(QWidget* window) {
    SCOPED_TRACE(window->metaObject()->className());
    Claims claims;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        // findChildren also descends into dialogs and popup menus parented to the window. Those
        // are windows of their own, so their letters do not compete with the controls here.
        if (w->window() != window) {
            continue;
        }
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // Labels claim a letter only when they have a buddy, because without one the mnemonic
            // has no control to move the focus to.
            claim(claims, b->text());
        } else if (auto* l = qobject_cast<QLabel*>(w); l != nullptr && l->buddy() != nullptr) {
            claim(claims, l->text());
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            claim(claims, g->title());
        } else if (auto* t = qobject_cast<QTabBar*>(w)) {
            for (int i = 0; i < t->count(); ++i) {
                claim(claims, t->tabText(i));
            }
        } else if (auto* bar = qobject_cast<QMenuBar*>(w)) {
            // The titles on the menu bar answer to Alt+letter alongside the window's controls, so
            // they share one set of claims.
            for (QAction* a : bar->actions()) {
                claim(claims, a->text());
            }
        }
    }
    expectOnePerLetter(claims, window->objectName());
    for (QMenu* menu : window->findChildren<QMenu*>()) {
        // Each menu starts with a fresh set, since its items' letters count only while it is open:
        // an item may reuse the X of an "E&xit" button. Separators without text claim nothing.
        Claims items;
        for (QAction* a : menu->actions()) {
            claim(items, a->text());
        }
        expectOnePerLetter(items, window->objectName() + QStringLiteral(" menu ") + menu->title());
    }
}

class AcceleratorTest : public MainWindowFixture {};

TEST_F(AcceleratorTest, EveryWindowHasOneAcceleratorPerLetter) {
    frmSetup setup({}, context);
    setup.Form_Load();
    frmCmdKeys commandKeys([](const QString&) {}, context, nullptr);
    commandKeys.Form_Load();
    frmSetupScanner scanner(context);
    frmAbout about(appSettings().AppTitle);
    frmMessage message;
    frmDataEntry table;
    frmProg progress;
    TranslationEntry entry;
    entry.key = 1;
    entry.scanValue = QStringLiteral("123");
    frmEditEntry edit(entry, {},
                      [](const TranslationEntry&, const frmEditEntry::Values&) { return true; });
    frmRecentScans recent(scan->history());
    frmMapScan mapScan(QStringLiteral("123"));
    frmMap map(context);
    frmPreview preview(0, false);
    frmRejectedLines rejected(dbPath());
    // Only windows listed here are checked, so a new one must be added. The element type is
    // spelled out because the pointers are of different classes, from which no common type would
    // be deduced.
    for (QWidget* window : std::initializer_list<QWidget*>{
             main.get(), tray.get(), &setup, &commandKeys, &scanner, &about, &message, &table,
             &progress, &edit, &recent, &mapScan, &map, &preview, &rejected}) {
        checkWindow(window);
    }
}

} // namespace
