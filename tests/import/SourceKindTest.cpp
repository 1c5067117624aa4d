// The source-kind decision and the accsys.mdb field lists shared by the mapping window and
// orvane-import.
#include "ImportFixture.h"

namespace {

// Checks what is decided before an import starts: the kind of source a path stands for, the fields
// an accounting system offers, whether an IIF file is an item export, and which columns a
// delimited file has. The kind follows from the path's ending together with the capability flags,
// which in use are read from accsys.mdb by the system's name. Column names read from a file's
// first record are then what a user's choice is resolved against. The fixture adds nothing of its
// own to ImportFixture, and the tests do not depend on each other.
class SourceKindTest : public ImportFixture {};

TEST_F(SourceKindTest, EndingAndFlagsDecide) {
    AccountingCapabilities all;
    all.found = true;
    all.UseQBSDK = all.UseIFF = all.UseTDF = all.UseCSV = true;
    // With no flag set even a fitting ending gives kNone: the same .iif ending is kIif under all
    // and kNone here.
    AccountingCapabilities none;
    AccountingCapabilities onlyCsv;
    onlyCsv.UseCSV = true;
    struct Case {
        QString source;
        // A reference, so the capability objects above must outlive the table; the cases share
        // them instead of holding copies.
        const AccountingCapabilities& caps;
        int kind;
    };
    // Letter case in the ending does not matter, and the last ending counts: shop.qbxml.csv is a
    // comma file. A path that is nothing but an ending is no source, so the four characters of
    // .csv give kNone while a.csv gives kComma.
    const Case cases[] = {
        {"/data/Company.QBW", all, SourceKind::kQuickBooks},
        {"/data/items.IIF", all, SourceKind::kIif},
        {"/data/items.iif", none, SourceKind::kNone},
        {"/data/items.Txt", all, SourceKind::kTab},
        {"/data/items.csv", all, SourceKind::kComma},
        {"/data/items.txt", onlyCsv, SourceKind::kNone},
        {"a.csv", onlyCsv, SourceKind::kComma},
        {".csv", all, SourceKind::kNone}, // not longer than four characters
        {"C", all, SourceKind::kNone},
        {"", all, SourceKind::kNone},
        {"/data/items.xls", all, SourceKind::kNone},
        // A saved company document: six characters of ending, QuickBooks' flag.
        {"/data/Shop.QbXml", all, SourceKind::kQuickBooks},
        {"a.qbxml", all, SourceKind::kQuickBooks},
        {".qbxml", all, SourceKind::kNone}, // not longer than six characters
        {"/data/shop.qbxml", onlyCsv, SourceKind::kNone},
        {"/data/shop.qbxml.csv", onlyCsv, SourceKind::kComma},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sourceKindOf(c.source, c.caps), c.kind) << c.source.toStdString();
    }
    EXPECT_EQ(delimiterOfKind(SourceKind::kTab), QChar(u'\t'));
    EXPECT_EQ(delimiterOfKind(SourceKind::kComma), QChar(u','));
    // A null character is the answer for a kind without a column delimiter, so callers have to
    // test for it before they split lines.
    EXPECT_TRUE(delimiterOfKind(SourceKind::kIif).isNull());
}

TEST_F(SourceKindTest, CapabilitiesAndFieldListsOfTheDeliveredSystems) {
    const AccountingCapabilities qb =
        readAccountingCapabilities(accsysPath(), QStringLiteral("quickbooks canada"));
    EXPECT_TRUE(qb.found);
    EXPECT_TRUE(qb.UseQBSDK && qb.UseIFF && qb.UseTDF && qb.UseCSV);
    EXPECT_FALSE(qb.UseQBSDK7);
    EXPECT_EQ(qb.Country, QStringLiteral("CA"));

    const AccountingCapabilities peach =
        readAccountingCapabilities(accsysPath(), QStringLiteral("Peachtree"));
    EXPECT_FALSE(peach.UseQBSDK);
    EXPECT_TRUE(peach.Country.isEmpty());

    // The apostrophe must reach the query as part of the name; pasted into the SQL text it would
    // end the literal early. A name that is not found gives found as false and flags that allow no
    // source.
    const AccountingCapabilities missing =
        readAccountingCapabilities(accsysPath(), QStringLiteral("Nobody's"));
    EXPECT_FALSE(missing.found);
    EXPECT_FALSE(missing.UseIFF || missing.UseCSV);

    const QString qbName = QStringLiteral("QuickBooks");
    EXPECT_EQ(scanFieldChoices(accsysPath(), qbName),
              (QStringList{"CUSTFLD1", "CUSTFLD2", "CUSTFLD3", "CUSTFLD4", "CUSTFLD5", "NAME",
                           "REFNUM"}));
    // The default is one of the listed fields, so it can be preselected in the list as it stands.
    const DescriptionChoices desc = descriptionFieldChoices(accsysPath(), qbName);
    EXPECT_EQ(desc.fields, (QStringList{"DESC", "PURCHASEDESC"}));
    EXPECT_EQ(desc.defaultField, QStringLiteral("DESC"));
    EXPECT_EQ(returnFieldOf(accsysPath(), qbName), QStringLiteral("NAME"));
    // Field names match in any letter case. "Column 1" is a label for a column of a delimited
    // file, not a field of the system, and must be refused.
    EXPECT_TRUE(isFieldOfAccounting(accsysPath(), qbName, QStringLiteral("name")));
    EXPECT_FALSE(isFieldOfAccounting(accsysPath(), qbName, QStringLiteral("Column 1")));
    EXPECT_TRUE(scanFieldChoices(accsysPath(), QStringLiteral("Custom Text File")).isEmpty());
    // Pasted into the query, this name would make its condition true for every row and bring back
    // some system's field; taken as a value it matches no system.
    EXPECT_TRUE(returnFieldOf(accsysPath(), QStringLiteral("x' OR '1'='1")).isEmpty());
}

// Two files put the item header on either side of the 1,000-line limit, the last line that counts
// and the first that does not. The rest covers how header lines are matched and how column names
// are read and chosen.
TEST_F(SourceKindTest, FileChecks) {
    // An item export is told by its !INVITEM header among the first 1,000 lines, wherever
    // the lists before it end (an all-lists export names accounts first).
    QByteArray allLists =
        "!HDR\tPROD\tVER\r\nHDR\tQuickBooks Pro\tVersion 6.0D\r\n!ACCNT\tNAME\r\n";
    QByteArray late = "!ACCNT\tNAME\tACCNTTYPE\r\n";
    for (int i = 0; i < 998; ++i) {
        const QByteArray account = "ACCNT\tAccount " + QByteArray::number(i) + "\tBANK\r\n";
        allLists += i < 996 ? account : QByteArray();
        late += account;
    }
    allLists += "!INVITEM\tNAME\tINVITEMTYPE\r\n"; // line 1,000
    late.prepend("!HDR\r\n");
    late += "!INVITEM\tNAME\tINVITEMTYPE\r\n"; // line 1,001
    const struct {
        const char* name;
        QByteArray bytes;
        bool product;
    } cases[] = {
        {"dictionary export", iifFile({}), true},
        {"all lists", allLists, true},
        {"header only", "!INVITEM\r\n", true},
        {"no item header", "!HDR\r\nHDR\r\n!ACCNT\tNAME\r\n!CUSTITEMDICT\r\n", false},
        {"two lines", "!HDR\nHDR\n", false},
        {"another header", "!INVITEMS\tNAME\r\nINVITEM\tx\r\n", false},
        {"header after 1000 lines", late, false},
    };
    // The header's first field must match as a whole: !INVITEM alone on its line is enough, but
    // !INVITEMS is another header.
    for (const auto& c : cases) {
        EXPECT_EQ(isIifProductExport(writeFile(QStringLiteral("x.iif"), c.bytes)), c.product)
            << c.name;
    }

    const QString csv =
        writeFile(QStringLiteral("h.csv"), " Item , Barcode,Description\r\nx,y\r\n");
    // Blanks around a name are dropped, and the second record, shorter than the first, has no
    // effect on the names.
    EXPECT_EQ(delimitedColumnNames(csv, u','), (QStringList{"Item", "Barcode", "Description"}));
    EXPECT_TRUE(delimitedColumnNames(writeFile(QStringLiteral("e.csv"), ""), u',').isEmpty());
    // Names in quotes, as spreadsheets write them, one of them across a line break.
    const QString quoted = writeFile(QStringLiteral("q.csv"),
                                     "\"Item, full name\",\"Bar\r\ncode\",Notes\r\nx,y,z\r\n");
    // A quoted name keeps its comma, and the line break inside it comes back as a single \n, so
    // the first record here covers two lines of the file.
    const QStringList names = delimitedColumnNames(quoted, u',');
    EXPECT_EQ(names, (QStringList{"Item, full name", "Bar\ncode", "Notes"}));
    // Without a header row the choices are numbered labels, as many as the first record has
    // fields; with one they are the names themselves.
    EXPECT_EQ(delimitedColumnChoices(quoted, u',', false),
              (QStringList{"Column 1", "Column 2", "Column 3"}));
    EXPECT_EQ(delimitedColumnChoices(quoted, u',', true), names);
    // Columns count from 1, and 0 means no such column. A choice may be a bare number, a name or a
    // "Column n" label, the last two in any letter case; with three columns, 4 and "Column 4" both
    // give 0.
    const struct {
        const char* choice;
        int column;
    } choices[] = {{"2", 2},        {"Notes", 3},   {"notes", 3}, {"Column 1", 1},
                   {"4", 0},        {"0", 0},       {"Price", 0}, {"Item, full name", 1},
                   {"column 3", 3}, {"Column 4", 0}};
    for (const auto& c : choices) {
        EXPECT_EQ(delimitedColumnOf(names, QString::fromLatin1(c.choice)), c.column) << c.choice;
    }
}

} // namespace
