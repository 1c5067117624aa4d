// "Start When I Log In" in the system settings: the user's autostart entry is written and
// removed at once, apart from Save and the unsaved-change state, and the box always shows
// what is really there.
#include "DiskFaults.h"
#include "MainWindowFixture.h"

#include "store/Autostart.h"
#include "ui/settings/SettingsWindows.h"
#include "ui/settings/frmSetup.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

class StartAtLogInTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        ASSERT_TRUE(m_config.isValid());
        m_savedConfigHome = qgetenv("XDG_CONFIG_HOME");
        m_hadConfigHome = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_config.path()));
        holder = std::make_unique<MainSetupDialog>(SetupLinks{}, context);
        main->refreshFeatureItems();
        main->Form_Load();
    }
    void TearDown() override {
        holder.reset();
        if (m_hadConfigHome) {
            qputenv("XDG_CONFIG_HOME", m_savedConfigHome);
        } else {
            qunsetenv("XDG_CONFIG_HOME");
        }
        MainWindowFixture::TearDown();
    }

    frmSetup* openFromMenu() {
        main->findChild<QAction*>(QStringLiteral("mnuFSettings"))->trigger();
        frmSetup* dialog = &holder->dialog();
        EXPECT_TRUE(dialog->isVisible());
        dialog->Form_Activate();
        return dialog;
    }
    QCheckBox* box(frmSetup* dialog) {
        auto* b = dialog->findChild<QCheckBox*>(QStringLiteral("chkLogIn"));
        EXPECT_NE(b, nullptr);
        return b;
    }
    void clickBox(frmSetup* dialog) { QTest::mouseClick(box(dialog), Qt::LeftButton); }
    QString entryPath() const {
        return m_config.filePath(QStringLiteral("autostart/org.velmora.orvane.desktop"));
    }
    QByteArray entry() const {
        QFile f(entryPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir m_config;
    QByteArray m_savedConfigHome;
    bool m_hadConfigHome = false;
    std::unique_ptr<MainSetupDialog> holder;
};

TEST_F(StartAtLogInTest, TheBoxWritesAndRemovesTheEntryAtOnceAndIsNoUnsavedChange) {
    frmSetup* dialog = openFromMenu();
    QCheckBox* b = box(dialog);
    EXPECT_EQ(b->text(), QStringLiteral("Start When I &Log In"));
    EXPECT_EQ(b->accessibleName(), QStringLiteral("Start When I Log In"));
    EXPECT_FALSE(b->isChecked());
    EXPECT_EQ(autostartEntryPath(), entryPath());

    clickBox(dialog);
    EXPECT_TRUE(b->isChecked());
    const QByteArray text = entry();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
    const QByteArray exe = QCoreApplication::applicationFilePath().toUtf8();
    EXPECT_TRUE(text.contains("\nExec=\"" + exe + "\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nTryExec=" + exe + "\n")) << text.toStdString();
    EXPECT_TRUE(dialog->IsSaved());

    // Cancel reverts nothing, Close asks nothing: the entry is not a setting to save.
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdCancel")), Qt::LeftButton);
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cmdExit")), Qt::LeftButton);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(holder->isLoaded());
    EXPECT_TRUE(prompts.shown().empty());
    EXPECT_TRUE(QFileInfo::exists(entryPath()));

    dialog = openFromMenu();
    EXPECT_TRUE(box(dialog)->isChecked());
    clickBox(dialog);
    EXPECT_FALSE(box(dialog)->isChecked());
    EXPECT_FALSE(QFileInfo::exists(entryPath()));
    EXPECT_TRUE(dialog->IsSaved());
    // A change the user did make is still the only unsaved one.
    QTest::mouseClick(dialog->findChild<QCheckBox*>(QStringLiteral("chkAutoStart")),
                      Qt::LeftButton);
    EXPECT_FALSE(dialog->IsSaved());
    clickBox(dialog);
    EXPECT_FALSE(dialog->IsSaved());
}

TEST_F(StartAtLogInTest, AnEntryChangedElsewhereShowsOnTheNextActivation) {
    frmSetup* dialog = openFromMenu();
    EXPECT_FALSE(box(dialog)->isChecked());
    setAutostart(true, QStringLiteral("/opt/orvane/bin/orvane"));
    dialog->Form_Activate();
    EXPECT_TRUE(box(dialog)->isChecked());

    // The desktop's own settings may switch an entry off with Hidden=true.
    QFile f(entryPath());
    ASSERT_TRUE(f.open(QIODevice::Append));
    f.write("Hidden=true\n");
    f.close();
    dialog->Form_Activate();
    EXPECT_FALSE(box(dialog)->isChecked());
    // Ticking it again writes an entry that is on.
    clickBox(dialog);
    EXPECT_TRUE(isAutostartOn());
    EXPECT_FALSE(entry().contains("Hidden=true"));
}

TEST_F(StartAtLogInTest, AnEntryThatCannotBeChangedIsReportedAndTheBoxShowsTheTruth) {
    frmSetup* dialog = openFromMenu();
    // A file where the autostart folder should be.
    QFile blocker(m_config.filePath(QStringLiteral("autostart")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    prompts.expectMessage(QStringLiteral("Error # 75\r\nPath/File access error: "),
                          PromptAnswer::Ok);
    clickBox(dialog);
    EXPECT_FALSE(box(dialog)->isChecked());
    EXPECT_TRUE(dialog->IsSaved());
    ASSERT_TRUE(blocker.remove());

    // An entry in a folder nobody may write to stays, and so does the tick.
    clickBox(dialog);
    ASSERT_TRUE(box(dialog)->isChecked());
    {
        const ReadOnlyFolder readOnly(m_config.filePath(QStringLiteral("autostart")));
        ASSERT_TRUE(readOnly.active());
        prompts.expectMessage(QStringLiteral("Error # 75\r\nPath/File access error: "),
                              PromptAnswer::Ok);
        clickBox(dialog);
    }
    EXPECT_TRUE(box(dialog)->isChecked());
    EXPECT_TRUE(QFileInfo::exists(entryPath()));
    EXPECT_TRUE(prompts.shown().size() == 2);
}

} // namespace
