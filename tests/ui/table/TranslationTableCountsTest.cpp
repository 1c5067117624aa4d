// Counting the table on a runner, without a display: one result for the latest count asked
// for, none after a cancel, a failure told in the program's words.
#include "ui/table/TranslationTableCounts.h"
#include "EventWait.h"
#include "TableRows.h"
#include "TempProgramFolder.h"

#include <QFile>
#include <gtest/gtest.h>

#include <vector>

namespace {

class TranslationTableCountsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.hasDeliveredDatabases()) << "build the delivered databases first";
        big = folder.filePath(QStringLiteral("dbscan.mdb"));
        small = folder.filePath(QStringLiteral("small.mdb"));
        ASSERT_TRUE(QFile::copy(big, small));
        tablerows::fill(big, 3000);
        tablerows::fill(small, 5);
        QObject::connect(&counts, &TranslationTableCounts::counted,
                         [this](const TranslationTableCounts::Result& r) { told.push_back(r); });
    }

    TempProgramFolder folder;
    QString big;
    QString small;
    TranslationTableCounts counts;
    std::vector<TranslationTableCounts::Result> told;
};

TEST_F(TranslationTableCountsTest, OnlyTheLatestCountAskedForIsTold) {
    counts.start(big);
    counts.start(small);
    EXPECT_TRUE(told.empty()) << "counted off the calling thread";
    EXPECT_TRUE(counts.pending());
    ASSERT_TRUE(waitUntil([this] { return !counts.pending(); }));
    runEvents(50);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].error.isEmpty()) << told[0].error.toStdString();
    EXPECT_EQ(told[0].extent.count, 5);

    // Waiting gives the count at once; a cancelled one is never told.
    counts.start(big);
    counts.wait();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].extent.count, 3000);
    counts.start(small);
    counts.cancel();
    EXPECT_FALSE(counts.pending());
    counts.wait();
    runEvents(50);
    EXPECT_EQ(told.size(), 2u);
}

TEST_F(TranslationTableCountsTest, AFailedCountIsToldWithItsMessage) {
    counts.start(folder.filePath(QStringLiteral("missing.mdb")));
    counts.wait();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_FALSE(told[0].error.isEmpty());
    EXPECT_FALSE(counts.pending());
}

} // namespace
