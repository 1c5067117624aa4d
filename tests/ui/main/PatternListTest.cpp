// The return pattern list of the main window and the tray: refilling, selection, the
// recency ranks in tblAppendStr.Use, and changing the pattern while scanning.
#include "MainWindowFixture.h"

#include "core/AppSettings.h"
#include "ui/common/UpdateNames.h"

namespace {

// Checks that the return pattern list in the main window and the tray menu agree with tblAppendStr
// and with the stored active pattern. The fixture writes rows and ranks straight into the table
// with SQL, so Form_Load or fillMenu has to follow before a control shows them. A pick then goes
// through the control, and the tests read back the ranks, the pattern text and the settings. One
// table of cases serves both ways of choosing. The last tests cover a lost table and a pattern
// changed while a scan is running.
class PatternListTest : public MainWindowFixture {
protected:
    // Four patterns none of which is the stored active pattern, so loading selects none.
    void usePatterns() {
        sql("DELETE FROM tblAppendStr");
        sql("INSERT INTO tblAppendStr (Name, String, Use) VALUES "
            "('A', '<RetVal>a', 0), ('B', '<RetVal>b', 0), ('C', '<RetVal>c', 0), "
            "('D', '<RetVal>d', 0)");
        main->Form_Load();
        ASSERT_EQ(find<QComboBox>("CmbApStr")->count(), 4);
        ASSERT_EQ(find<QComboBox>("CmbApStr")->currentIndex(), -1);
    }
    void setUses(const QList<int>& values) {
        // The position in values decides the name, so a list holds at most four ranks and must
        // follow the order A, B, C, D.
        const QStringList names = {"A", "B", "C", "D"};
        for (int i = 0; i < values.size(); ++i) {
            // A negative value is written as NULL, so -1 gives a row without a rank, which is not
            // the same as a stored 0.
            sql(QStringLiteral("UPDATE tblAppendStr SET Use = %1 WHERE Name = '%2'")
                    .arg(values[i] < 0 ? QStringLiteral("NULL") : QString::number(values[i]),
                         names[i]));
        }
    }
    QList<int> usesInOrder() {
        const QMap<QString, int> u = uses();
        return {u.value("A"), u.value("B"), u.value("C"), u.value("D")};
    }
};

struct RecencyCase {
    const char* what;
    QList<int> before; // Use of A, B, C, D (-1: no value)
    const char* chosen;
    QList<int> after;
};

// The newest pick holds rank 6 and the other positive ranks drop by one, stopping at 0. With 6, 5,
// 4, 0 and B chosen, A falls to 5, B rises to 6, C falls to 3 and D stays 0. A pick already at 6
// or above leaves the whole table alone.
const std::vector<RecencyCase> kRecencyCases = {
    {"third of 6, 5, 0", {6, 5, 0, 0}, "C", {5, 4, 6, 0}},
    {"the current one changes nothing", {6, 5, 0, 0}, "A", {6, 5, 0, 0}},
    {"above 6 changes nothing", {8, 5, 0, 0}, "A", {8, 5, 0, 0}},
    {"ranks 1 and 2 drop by one", {1, 2, 0, 0}, "C", {0, 1, 6, 0}},
    {"a rank below 6 is raised", {6, 5, 4, 0}, "B", {5, 6, 3, 0}},
    {"no value counts as not used", {-1, 3, 0, 0}, "A", {6, 2, 0, 0}},
};

TEST_F(PatternListTest, ChoosingInTheMainWindowKeepsTheRecencyRanks) {
    usePatterns();
    for (const RecencyCase& c : kRecencyCases) {
        SCOPED_TRACE(c.what);
        setUses(c.before);
        pickPattern(QString::fromUtf8(c.chosen));
        EXPECT_EQ(usesInOrder(), c.after);
        EXPECT_EQ(find<QComboBox>("CmbApStr")->currentText(), QString::fromUtf8(c.chosen));
        const QString expected = QStringLiteral("<RetVal>") + QString::fromUtf8(c.chosen).toLower();
        EXPECT_EQ(find<QLineEdit>("txtAppend")->text(), expected);
        EXPECT_EQ(find<QLineEdit>("txtAppend")->toolTip(), expected);
        // The settings keep the pattern in braces while the list and the text box use angle
        // brackets, so C is stored as {RetVal}c.
        EXPECT_EQ(appSettings().ActivePattern,
                  QStringLiteral("{RetVal}") + QString::fromUtf8(c.chosen).toLower());
        EXPECT_FALSE(main->isSelectingPattern());
    }
}

TEST_F(PatternListTest, ChoosingInTheTrayRanksOnce) {
    usePatterns();
    for (const RecencyCase& c : kRecencyCases) {
        SCOPED_TRACE(c.what);
        setUses(c.before);
        // C at rank 0 is skipped in two cases, while A at 6, A at 8 and B at 5 go through the
        // menu.
        if (usesInOrder()[QStringLiteral("ABCD").indexOf(QLatin1String(c.chosen))] <= 0) {
            continue; // the tray lists only recently used patterns
        }
        tray->fillMenu();
        QAction* item = nullptr;
        for (int i = 0; i < frmTaskbar::kMaxRecentPatterns; ++i) {
            QAction* a = trayItem(QStringLiteral("MuAS(%1)").arg(i));
            // Visibility is checked as well as the text, since unused entries stay in the menu
            // hidden.
            if (a->isVisible() && a->text() == QString::fromUtf8(c.chosen)) {
                item = a;
            }
        }
        ASSERT_NE(item, nullptr);
        item->trigger();
        EXPECT_EQ(usesInOrder(), c.after);
        EXPECT_EQ(main->currentPatternName(), QString::fromUtf8(c.chosen));
        EXPECT_EQ(find<QLineEdit>("txtAppend")->text(),
                  QStringLiteral("<RetVal>") + QString::fromUtf8(c.chosen).toLower());
    }
}

TEST_F(PatternListTest, NamesWithQuotesAndBarsAreFound) {
    sql("INSERT INTO tblAppendStr (Name, String, Use) VALUES ('Tom''s|Tab', '<RetVal><Tab>x', 0)");
    main->Form_Load();
    pickPattern(QStringLiteral("Tom's|Tab"));
    EXPECT_EQ(uses().value("Tom's|Tab"), 6);
    EXPECT_EQ(find<QLineEdit>("txtAppend")->text(), "<RetVal><Tab>x");
}

TEST_F(PatternListTest, UpdateNamesSelectsTheLastMatchInTableOrder) {
    // Two rows share one string, so the lookup by string has two matches. They follow the four
    // rows already there and therefore take indexes 4 and 5.
    sql("INSERT INTO tblAppendStr (Name, String, Use) VALUES ('Twin 1', '<RetVal>tw', 0), "
        "('Twin 2', '<RetVal>tw', 0)");
    QComboBox list;
    QStringList picks;
    QObject::connect(&list, &QComboBox::activated,
                     [&](int index) { picks << QString::number(index) + list.itemText(index); });
    UpdateNames(&list, QStringLiteral("<RetVal>tw"));
    EXPECT_EQ(list.count(), 6);
    EXPECT_EQ(list.currentText(), "Twin 2");
    // Each match raised the list's own pick, in table order.
    EXPECT_EQ(picks, QStringList({"4Twin 1", "5Twin 2"}));

    picks.clear();
    UpdateNames(&list, QStringLiteral("no such pattern"));
    EXPECT_EQ(list.count(), 6);
    EXPECT_EQ(list.currentIndex(), -1);
    EXPECT_EQ(list.currentText(), "");
    EXPECT_TRUE(picks.isEmpty());
}

// A row without a name cannot be chosen by its name: it is neither listed nor offered,
// and it must not be mistaken for the pattern whose name is empty.
TEST_F(PatternListTest, APatternWithoutANameIsLeftOut) {
    sql("DELETE FROM tblAppendStr");
    // The nameless row has the higher rank and also the stored pattern's string, so it would come
    // first in the tray and be selected in the list if it were not left out.
    sql("INSERT INTO tblAppendStr (Name, String, Use) VALUES ('', '<RetVal>e', 0), "
        "(NULL, '<RetVal><RET>', 2), ('A', '<RetVal>a', 1)");
    main->Form_Load(); // the stored pattern is <RetVal><RET>
    EXPECT_EQ(appSettings().ActivePattern, "{RetVal}~");
    EXPECT_EQ(find<QLineEdit>("txtAppend")->text(), "<RetVal><RET>");
    auto* list = find<QComboBox>("CmbApStr");
    EXPECT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentIndex(), -1);
    tray->fillMenu();
    EXPECT_EQ(trayItem("MuAS(0)")->text(), "A");
    EXPECT_FALSE(trayItem("MuAS(1)")->isVisible());
}

TEST_F(PatternListTest, ADatabaseFailureIsReportedAndTheProgramGoesOn) {
    main->Form_Load();
    // The table goes only after loading, so the failures come from the later rank update and menu
    // fill.
    sql("DROP TABLE tblAppendStr");
    prompts.expectMessage(QStringLiteral("Error # "), PromptAnswer::Ok);
    main->applyStoredPattern(QStringLiteral("<RetVal><Tab>"), QStringLiteral("Value + Tab"));
    EXPECT_EQ(appSettings().ActivePattern, "{RetVal}{Tab}");
    EXPECT_EQ(prompts.pending(), 0u);
    prompts.expectMessage(QStringLiteral("Error # "), PromptAnswer::Ok);
    tray->rightButtonUp(); // filling the menu fails; nothing is shown
    EXPECT_EQ(prompts.pending(), 0u);
}

TEST_F(PatternListTest, ChangingThePatternWhileScanningReopensThePort) {
    useScannerPort();
    main->Form_Load();
    find<QPushButton>("cmdScan")->click();
    ASSERT_TRUE(scan->isScanning());
    ASSERT_TRUE(pty->write("123\r\n"));
    ASSERT_TRUE(waitFor([&] { return keys.sent().size() == 1; }));
    // The line end is dropped and the pattern's <RET> is sent as ~.
    EXPECT_EQ(keys.sent()[0], "123~");

    pickPattern(QStringLiteral("Value + Tab"));
    EXPECT_TRUE(scan->isScanning());
    EXPECT_TRUE(scan->MSComm1().PortOpen());
    EXPECT_EQ(pty->read(1, 300), QByteArray()); // nothing sent while reopening
    ASSERT_TRUE(pty->write("456\r\n"));
    ASSERT_TRUE(waitFor([&] { return keys.sent().size() == 2; }));
    EXPECT_EQ(keys.sent()[1], "456{Tab}");
    scan->ScanTog(false);
}

} // namespace
