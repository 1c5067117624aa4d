// Saving the recency of a return pattern when the disk will not take it: a program folder
// that became read-only, a disk that is full. The save must fail with a message that says
// so, and tblAppendStr must read afterwards exactly as before.
#include "ExpectAppError.h"
#include "store/PatternStore.h"

#include "DiskFaults.h"
#include "TempProgramFolder.h"
#include "core/AppError.h"
#include "store/Database.h"

#include <QFile>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <optional>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Every pattern with its Use, as stored.
QStringList storedUses(const QString& file) {
    Database db = Database::open(file);
    Recordset rs =
        db.openRecordset(QStringLiteral("SELECT Name, Use FROM tblAppendStr ORDER BY Name"),
                         RecordsetType::Snapshot);
    QStringList rows;
    while (!rs.atEOF()) {
        rows.append(rs.value(QStringLiteral("Name")).toString() + u'=' +
                    rs.value(QStringLiteral("Use")).toString());
        rs.MoveNext();
    }
    return rows;
}

TEST(PatternStoreFaultTest, RecencyThatCannotBeSavedFailsClearlyAndLosesNothing) {
    TempProgramFolder folder;
    ASSERT_TRUE(folder.hasDeliveredDatabases()) << "build the delivered databases first";
    const QString file = folder.filePath(QStringLiteral("dbscan.mdb"));
    const PatternStore patterns(file);
    patterns.recordPatternUse(QStringLiteral("Value Only"));
    patterns.recordPatternUse(QStringLiteral("Value + Enter"));
    const QStringList before = storedUses(file);
    ASSERT_TRUE(before.contains(QStringLiteral("Value + Enter=6")))
        << before.join(u'|').toStdString();

    struct Case {
        const char* name;
        std::function<bool(const std::function<void()>&)> underFault; // false: no fault here
        int number;
        QString says;
    };
    const Case cases[] = {
        {"disk full",
         [](const std::function<void()>& f) {
             FileSizeLimit full;
             if (full.active()) {
                 f();
             }
             return full.active();
         },
         ErrNo::kEngine, QStringLiteral("is full")},
        {"read-only program folder",
         [&](const std::function<void()>& f) {
             ReadOnlyFolder readOnly(folder.path());
             if (readOnly.active()) {
                 f();
             }
             return readOnly.active();
         },
         ErrNo::kNotUpdatable, QStringLiteral("read-only")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<AppError> failure;
        const bool faulted = c.underFault([&] {
            failure =
                expectAppError([&] { patterns.recordPatternUse(QStringLiteral("Value + Tab")); });
        });
        if (!faulted) {
            ADD_FAILURE() << "the fault could not be set up here";
            continue;
        }
        const AppError& e = *failure;
        EXPECT_EQ(e.number, c.number) << e.description.toStdString();
        EXPECT_TRUE(e.description.contains(c.says)) << e.description.toStdString();
        EXPECT_TRUE(e.description.contains(file)) << e.description.toStdString();
        EXPECT_EQ(storedUses(file), before);
    }

    // With room again the same save goes through.
    patterns.recordPatternUse(QStringLiteral("Value + Tab"));
    EXPECT_TRUE(storedUses(file).contains(QStringLiteral("Value + Tab=6")));
}

} // namespace
