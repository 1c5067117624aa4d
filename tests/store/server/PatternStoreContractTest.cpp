// The named return patterns on both engines: the local SQLite file and a shared database on
// the test cluster. Names with quotes and bars are values, never SQL; names compare without
// regard to the case of A-Z, as SQLite compares them (also on a server whose locale folds
// more letters); the recency ranks move as one.
#include "PgServer.h"
#include "TempProgramFolder.h"
#include "store/Database.h"
#include "store/PatternStore.h"
#include "store/ServerSchema.h"
#include "store/Settings.h"

#include <gtest/gtest.h>

namespace {

// Runs the same pattern tests once on the local SQLite file and once on a PostgreSQL database, so
// that PatternStore must behave alike on both. The parameter is read in SetUp, which leaves in
// m_path either the local file or the address of a newly made server database; the tests then
// build a PatternStore on m_path and do not ask which engine it is. They compare rows(), a sorted
// picture of the table read over its own connection, before and after their changes.
enum class Engine { Sqlite, Server };

class PatternStoreContractTest : public ::testing::TestWithParam<Engine> {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_folder.hasDeliveredDatabases());
        m_path = localDatabasePath();
        if (GetParam() == Engine::Server) {
            PgServer* server = PgServer::shared();
            // Without a server the Server tests fail here, before the pointer is used.
            ASSERT_NE(server, nullptr);
            QString error;
            // The database is named after the running test, for example
            // pattern_choosingapatternmakesitthemostrecent_server, so tests do not share one. A
            // database left by an earlier run is dropped first, as CREATE DATABASE fails on an
            // existing name.
            const QString name =
                QStringLiteral("pattern_") +
                QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name())
                    .toLower()
                    .replace(u'/', u'_');
            // A locale whose case mapping knows more than A-Z.
            ASSERT_TRUE(server->exec(QStringLiteral("postgres"),
                                     QStringLiteral("DROP DATABASE IF EXISTS \"%1\"").arg(name),
                                     &error))
                << error.toStdString();
            // PostgreSQL accepts an encoding and locale that differ from the template's only with
            // template0. The command runs in the postgres database because the new one does not
            // exist yet.
            ASSERT_TRUE(server->exec(QStringLiteral("postgres"),
                                     QStringLiteral("CREATE DATABASE \"%1\" TEMPLATE template0 "
                                                    "ENCODING 'UTF8' LOCALE 'C.utf8'")
                                         .arg(name),
                                     &error))
                << error.toStdString();
            m_path = server->uri(name);
            // m_path already names the server here, so the local file is asked for again as the
            // first argument.
            initSharedServer(localDatabasePath(), m_path);
        }
    }
    // Every pattern as name=string:use, sorted.
    QStringList rows() const {
        Database db = Database::open(m_path);
        // PostgreSQL folds unquoted names to lower case, so its variant has to quote the
        // mixed-case table and columns.
        Statement st = db.prepare(EngineSql{
            QStringLiteral("SELECT Name, String, Use FROM tblAppendStr"),
            QStringLiteral("SELECT \"Name\", \"String\", \"Use\" FROM \"tblAppendStr\"")});
        QStringList out;
        while (st.step()) {
            out.append(st.column(0).toString() + u'=' + st.column(1).toString() + u':' +
                       st.column(2).toString());
        }
        // Sorted here and not by the query, so that the order does not depend on how an engine
        // collates text.
        out.sort();
        return out;
    }

    TempProgramFolder m_folder;
    QString m_path;
};

TEST_P(PatternStoreContractTest, NamesAreValuesComparedWithoutLetterCase) {
    const PatternStore store(m_path);
    const QString longName(255, u'n');
    const QStringList names = {QStringLiteral("it's"),
                               QStringLiteral("A|B's"),
                               QStringLiteral("'|'"),
                               QStringLiteral("x||y"),
                               QStringLiteral("'); DELETE FROM tblAppendStr; --"),
                               longName};
    const QStringList before = rows();
    for (const QString& name : names) {
        SCOPED_TRACE(name.left(40).toStdString());
        EXPECT_FALSE(store.find(name).has_value());
        // The first three characters go into the string too, so quotes and bars are tried there as
        // well: it's is saved with <RetVal>it'.
        store.save(name, QStringLiteral("<RetVal>") + name.left(3));
        // These names hold no letters beyond A-Z, so toUpper changes nothing but the case that the
        // store ignores.
        const std::optional<StoredPattern> found = store.find(name.toUpper());
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->name, name); // the stored spelling
        EXPECT_EQ(found->string, QStringLiteral("<RetVal>") + name.left(3));
    }
    // One new row per name shows that no name was taken for another, and that the DELETE inside
    // one of them was not run.
    EXPECT_EQ(rows().size(), before.size() + names.size());

    // Saved again under another letter case: the string is replaced, the name kept.
    store.save(QStringLiteral("IT'S"), QStringLiteral("<RetVal><Tab>"));
    const std::optional<StoredPattern> replaced = store.find(QStringLiteral("it's"));
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->name, QStringLiteral("it's"));
    EXPECT_EQ(replaced->string, QStringLiteral("<RetVal><Tab>"));
    EXPECT_EQ(rows().size(), before.size() + names.size());

    for (const QString& name : names) {
        // The lower-case spelling removes the pattern, so the second call finds nothing and
        // returns false.
        EXPECT_TRUE(store.remove(name.toLower()));
        EXPECT_FALSE(store.remove(name));
    }
    // The full rows are compared, so saving and removing must also have left the ranks of the
    // delivered patterns alone.
    EXPECT_EQ(rows(), before);
}

TEST_P(PatternStoreContractTest, OnlyTheCaseOfAToZIsIgnoredInANameEverywhere) {
    const PatternStore store(m_path);
    const QString stored = QStringLiteral("Caf\u00e9");
    store.save(stored, QStringLiteral("<RetVal>"));
    const QStringList before = rows();
    struct Case {
        QString typed;
        bool same;
    };
    const Case cases[] = {{QStringLiteral("CAF\u00e9"), true},
                          {QStringLiteral("caf\u00e9"), true},
                          {QStringLiteral("Caf\u00c9"), false},
                          {QStringLiteral("CAF\u00c9"), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const std::optional<StoredPattern> found = store.find(c.typed);
        ASSERT_EQ(found.has_value(), c.same);
        if (c.same) {
            EXPECT_EQ(found->name, stored);
        }
        // Choosing it ranks the stored pattern, and only that one.
        EXPECT_EQ(store.selectStoredPattern(c.typed, {}), c.same);
        // Saved under that name: the same pattern gets the string, another one is added.
        store.save(c.typed, QStringLiteral("<RetVal><Tab>"));
        EXPECT_EQ(rows().size(), before.size() + (c.same ? 0 : 1));
        EXPECT_EQ(store.find(stored)->string,
                  c.same ? QStringLiteral("<RetVal><Tab>") : QStringLiteral("<RetVal>"));
        if (!c.same) {
            EXPECT_TRUE(store.remove(c.typed));
            EXPECT_EQ(store.find(stored)->name, stored);
        }
        // Puts the first string back, since a matching case has just replaced it and the next case
        // expects to start from <RetVal>.
        store.save(stored, QStringLiteral("<RetVal>"));
    }
    // Asked while the stored pattern still exists, so false means that the name did not match, not
    // that the table had nothing to remove.
    EXPECT_FALSE(store.remove(QStringLiteral("CAF\u00c9")));
    EXPECT_TRUE(store.remove(QStringLiteral("cAF\u00e9")));
}

TEST_P(PatternStoreContractTest, ChoosingAPatternMakesItTheMostRecent) {
    const PatternStore store(m_path);
    QString applied;
    // For an unknown name the callback must not run; FAIL turns a call into a test failure.
    EXPECT_FALSE(store.selectStoredPattern(QStringLiteral("no such"),
                                           [&](const QString&, const QString&) { FAIL(); }));
    // A choice sets the pattern to 6 and lowers the other ranks by one, but not below 0. Value
    // Only thus goes 6, 5, 4, 3, while Value + Tab goes 6, 5 and back to 6, leaving Value + Enter
    // at 5.
    for (const char* name : {"value only", "Value + Tab", "VALUE + ENTER", "Value + Tab"}) {
        ASSERT_TRUE(store.selectStoredPattern(QString::fromLatin1(name),
                                              [&](const QString& string, const QString& stored) {
                                                  applied = stored + u'=' + string;
                                              }));
    }
    EXPECT_EQ(applied, QStringLiteral("Value + Tab=<RetVal><Tab>"));
    // In the order of rows(): a space sorts before an equals sign, so the longer Value + Tab +
    // Unit + Enter precedes Value + Tab.
    const QStringList ranked = {
        QStringLiteral("Value + Enter=<RetVal><RET>:5"),
        QStringLiteral("Value + Tab + Unit + Enter=<RetVal><Tab><UoM><RET>:0"),
        QStringLiteral("Value + Tab=<RetVal><Tab>:6"), QStringLiteral("Value Only=<RetVal>:3")};
    EXPECT_EQ(rows(), ranked);
    // Chosen again while it is the most recent one: nothing moves.
    ASSERT_TRUE(store.selectStoredPattern(QStringLiteral("value + tab"), {}));
    // If choosing the top pattern again still lowered the others, Value + Enter would now be at 4.
    EXPECT_EQ(rows(), ranked);
    // Highest rank first; the pattern with rank 0 is not listed as recent, though the full list
    // below still has it.
    EXPECT_EQ(store.recentPatternNames(),
              (QStringList{QStringLiteral("Value + Tab"), QStringLiteral("Value + Enter"),
                           QStringLiteral("Value Only")}));
    EXPECT_EQ(store.readStoredPatterns().size(), 4);
}

// The suffix becomes part of the test name, and through SetUp, in lower case, of the database
// name. GoogleTest wants these suffixes unique and made of letters, digits and underscores, so a
// further engine needs a name of its own here.
INSTANTIATE_TEST_SUITE_P(Engines, PatternStoreContractTest,
                         ::testing::Values(Engine::Sqlite, Engine::Server),
                         [](const ::testing::TestParamInfo<Engine>& engine) {
                             return engine.param == Engine::Sqlite ? "Sqlite" : "Server";
                         });

} // namespace
