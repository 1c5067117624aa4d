// An import that fails changes nothing: whatever stops it (a full disk, a read-only folder,
// a lock held by another connection, a cancellation, a line it refuses, a file it cannot
// read), tblScanReturn and tblImportErrors read afterwards exactly as before, and the failure
// is an AppError that says what happened.
#include "DiskFaults.h"
#include "ExpectAppError.h"
#include "ImportFixture.h"

#include <QDir>

#include <functional>

namespace {

// Makes the IIF and custom file imports fail in many ways, over tables that already hold rows, and
// compares the tables with copies taken before the first run. SetUp stores one entry and one error
// row, writes an input file for each import and then takes the copies; the failing tests call
// expectUnchanged after each failure. The copies are taken once per test, so a case that did
// change a table would also fail the cases after it. The last test works the other way: its odd
// inputs must import without an error, and it checks the rejected count against the stored error
// rows.
class RollbackTest : public ImportFixture {
protected:
    void SetUp() override {
        ImportFixture::SetUp();
        // Scan value 1 also occurs in both input files, so an import that got through would
        // overwrite this row as well as add new ones. The rollback has to bring back 'Before', not
        // merely remove additions.
        exec(QStringLiteral("INSERT INTO tblScanReturn (ScanValue, ReturnValue, Descrip, Unit) "
                            "VALUES ('1', 'Before', 'b', 7)"));
        // An import starts its error list afresh, so this earlier row shows whether that clearing
        // is undone too.
        exec(QStringLiteral("INSERT INTO tblImportErrors (ErrorDescription, ScanCode, "
                            "ReturnCode, Unit) VALUES ('earlier', 'x', 'y', 1)"));
        QList<QByteArray> items;
        for (int i = 0; i < 2000; ++i) {
            items << item("Item " + QByteArray::number(i), QByteArray::number(i), "desc");
        }
        // An entry without a scan code is rejected into tblImportErrors, so a run to the end of
        // the file would write to both tables.
        items << item("No scan", "");
        m_iif = writeFile(QStringLiteral("items.iif"), iifFile(items));
        QByteArray csv;
        for (int i = 0; i < 2000; ++i) {
            csv += "R" + QByteArray::number(i) + "," + QByteArray::number(i) + "\r\n";
        }
        csv += "no scan,\r\n";
        m_csv = writeFile(QStringLiteral("items.csv"), csv);
        // The copies must come after the two inserts above; taken earlier, they would differ from
        // the tables before any import had run.
        m_entries = entries();
        m_errors = importErrors();
    }
    // The checks are EXPECT, not ASSERT, so a difference in the entries does not hide one in the
    // error rows. The name tells which case of a loop failed.
    void expectUnchanged(const char* name) const {
        EXPECT_EQ(entries(), m_entries) << name;
        EXPECT_EQ(importErrors(), m_errors) << name;
    }

    QString m_iif;
    QString m_csv;
    QStringList m_entries;
    QStringList m_errors;
};

using ImportRun = std::function<void(const ImportTarget&, const ProgressCallback&)>;

// Each case runs its import inside underFault and checks the tables only after that call has
// returned. The guard objects are locals of the fault lambdas, so they are gone by the time
// expectUnchanged reads.
TEST_F(RollbackTest, AnyFailureRollsBackEverything) {
    const ImportRun iif = [this](const ImportTarget& t, const ProgressCallback& p) {
        ImportIifFile(iifSource(m_iif), t, p);
    };
    const ImportRun csv = [this](const ImportTarget& t, const ProgressCallback& p) {
        ImportCustomFile(m_csv, u',', t, p);
    };
    // Returning false cancels the import. A report with a maximum of 0 has to go on, because 0 < 0
    // is false and would cancel at once. With a maximum of 2001 the half is 1000: position 999
    // goes on and 1000 stops.
    const auto stopHalfWay = [](const ImportProgress& p) {
        return p.maximum == 0 || p.position < p.maximum / 2;
    };
    struct Case {
        const char* name;
        ImportRun run;
        // Takes the import as a callback, so that the fault lasts exactly as long as the import
        // runs.
        std::function<bool(const std::function<void()>&)> underFault; // false: no fault here
        ProgressCallback progress;
        // 0 means that no particular number is expected; the check then only asks for something
        // other than kNone.
        int number;
    };
    const auto plain = [](const std::function<void()>& f) {
        f();
        return true;
    };
    const auto diskFull = [](const std::function<void()>& f) {
        FileSizeLimit full;
        if (!full.active()) {
            return false;
        }
        // f has to run while the guard above is still in scope; the return value only says that
        // the fault was in place, not how the import ended.
        f();
        return true;
    };
    const auto readOnlyFolder = [this](const std::function<void()>& f) {
        ReadOnlyFolder ro(m_folder.path());
        if (!ro.active()) {
            return false;
        }
        f();
        return true;
    };
    const auto lockedByAnother = [this](const std::function<void()>& f) {
        Database other = Database::open(dbPath());
        Database::Transaction hold(other);
        // The write makes this connection hold SQLite's write lock until the transaction ends,
        // whether or not a row is deleted. It touches a table that expectUnchanged does not
        // compare, and it is never committed.
        other.execute(EngineSql{QStringLiteral("DELETE FROM tblManual"), {}});
        f();
        return true;
    };
    const Case cases[] = {
        {"iif cancelled", iif, plain, stopHalfWay, ErrNo::kUserInterrupt},
        {"csv cancelled", csv, plain, stopHalfWay, ErrNo::kUserInterrupt},
        {"iif disk full", iif, diskFull, {}, 0},
        {"csv disk full", csv, diskFull, {}, 0},
        {"iif read-only folder", iif, readOnlyFolder, {}, 0},
        {"csv locked by another connection", csv, lockedByAnother, {}, ErrNo::kDatabaseLocked},
        {"iif locked by another connection", iif, lockedByAnother, {}, ErrNo::kDatabaseLocked},
    };
    for (const Case& c : cases) {
        ImportTarget t = target();
        // The other connection keeps its lock until the import has returned, so waiting for it
        // could only cost time.
        t.busyTimeoutMs = 0; // a lock fails at once
        // Declared out here because underFault returns only whether the fault was made; the inner
        // lambda hands the error out through this variable.
        AppError e(ErrNo::kNone, {});
        const bool faulted =
            c.underFault([&] { e = expectAppError([&] { c.run(t, c.progress); }); });
        if (!faulted) {
            continue; // this machine cannot make the fault
        }
        if (c.number != 0) {
            EXPECT_EQ(e.number, c.number) << c.name << ": " << e.what();
        } else {
            EXPECT_NE(e.number, ErrNo::kNone) << c.name;
        }
        expectUnchanged(c.name);
    }
}

TEST_F(RollbackTest, SourcesThatCannotBeReadChangeNothing) {
    // A folder with a file's name exists but cannot be read as a file, so it must be reported as
    // an access error and not as a missing file.
    QDir(m_folder.path()).mkdir(QStringLiteral("folder.iif"));
    // A good item comes before the line that is refused, so the failure arrives when the file has
    // already yielded an entry.
    QByteArray huge = iifFile({item("A", "1")});
    huge += item(QByteArray(2 << 20, 'x'), "2") + "\r\n"; // a 2 MB item line
    const QString hugeFile = writeFile(QStringLiteral("huge.iif"), huge);
    struct Case {
        const char* name;
        QString path;
        QString database;
        int number;
    };
    const Case cases[] = {
        {"missing file", m_folder.filePath(QStringLiteral("missing.iif")), dbPath(),
         ErrNo::kFileNotFound},
        {"a folder", m_folder.filePath(QStringLiteral("folder.iif")), dbPath(),
         ErrNo::kPathFileAccessError},
        {"a line too long", hugeFile, dbPath(), ErrNo::kPathFileAccessError},
        {"no database", m_iif, m_folder.filePath(QStringLiteral("nowhere/dbscan.mdb")),
         ErrNo::kDatabaseNotFound},
    };
    for (const Case& c : cases) {
        ImportTarget t = target();
        // Only the database path differs between the cases; the one that names a missing database
        // reads a good file, so the source cannot be the cause.
        t.databasePath = c.database;
        const AppError iifError = expectAppError([&] { ImportIifFile(iifSource(c.path), t); });
        EXPECT_EQ(iifError.number, c.number) << c.name << ": " << iifError.what();
        const AppError csvError = expectAppError([&] { ImportCustomFile(c.path, u'\t', t); });
        EXPECT_EQ(csvError.number, c.number) << c.name << ": " << csvError.what();
        expectUnchanged(c.name);
    }
    // The long line is appended to iifFile's text for one item, which makes it the seventh line;
    // the message must give that number.
    const AppError e = expectAppError([&] { ImportIifFile(iifSource(hugeFile), target()); });
    EXPECT_TRUE(e.description.contains(QStringLiteral("Line 7 of"))) << e.what();
}

} // namespace

namespace {

TEST_F(RollbackTest, FileCutShortWhileReadChangesNothing) {
    // Both imports read the file once before they write (encoding, line count) and then
    // stream it: a file cut short in between is noticed, not taken as a shorter list.
    QByteArray csv;
    // Both size calls are made before the row is appended, so its two numbers agree, and the
    // growing size keeps rows distinct: R0,S0 takes 7 bytes with its line break, so R7,S7 follows.
    while (csv.size() < 3 * (1 << 20)) {
        csv +=
            "R" + QByteArray::number(csv.size()) + ",S" + QByteArray::number(csv.size()) + "\r\n";
    }
    QList<QByteArray> items;
    for (int i = 0; i < 30000; ++i) {
        items << item("Item " + QByteArray::number(i), QByteArray::number(i));
    }
    const QByteArray iif = iifFile(items);
    // The file has to be large enough that part of it is still unread when it is cut; otherwise
    // the reader could already hold it all and would have nothing to notice.
    ASSERT_GT(iif.size(), 1 << 20);
    const struct {
        const char* name;
        QByteArray bytes;
        std::function<void(const QString&, const ProgressCallback&)> run;
    } cases[] = {
        {"csv", csv,
         [this](const QString& path, const ProgressCallback& p) {
             ImportCustomFile(path, u',', target(), p);
         }},
        {"iif", iif,
         [this](const QString& path, const ProgressCallback& p) {
             ImportIifFile(iifSource(path), target(), p);
         }},
    };
    for (const auto& c : cases) {
        // Written anew for each case, since the case before left the file cut short.
        const QString path = writeFile(QStringLiteral("big.txt"), c.bytes);
        bool cut = false;
        const AppError e = expectAppError([&] {
            c.run(path, [&](const ImportProgress& p) {
                // Cuts once, at the first report past the half. A resize that fails leaves cut
                // false and is tried again at the next report, and the assertion below tells a cut
                // that never happened from one that went unnoticed.
                if (!cut && p.position > p.maximum / 2) {
                    QFile f(path);
                    cut = f.resize(100);
                }
                // The callback never cancels, so the error can only come from the import itself.
                return true;
            });
        });
        ASSERT_TRUE(cut) << c.name;
        EXPECT_EQ(e.number, ErrNo::kDeviceIoError) << c.name;
        EXPECT_TRUE(e.description.contains(QStringLiteral("changed while it was read")))
            << c.name << ": " << e.what();
        expectUnchanged(c.name);
    }
}

TEST_F(RollbackTest, BadInputEndsInAResultOrAClearErrorNeverHalfway) {
    QByteArray binary;
    for (int i = 0; i < 4096; ++i) {
        // 7919 is odd, so its multiples run through all 256 byte values before they repeat, and
        // 4096 bytes make 16 rounds: 0, 239, 222 and so on. NUL, quotes, tabs and line breaks are
        // therefore all among them.
        binary += static_cast<char>((i * 7919) & 0xFF);
    }
    // Two characters on each side of 296 make exactly 300.
    const QByteArray v300 = "'|" + QByteArray(296, 'v') + "|'";
    const struct {
        const char* name;
        // The input with NUL bytes passes its length, 32, because a QByteArray built from a plain
        // C string ends at the first NUL.
        QByteArray bytes;
    } inputs[] = {
        {"binary", binary},
        {"NUL bytes", QByteArray("INVITEM\tA\0B\t\t\tINVENTORY\r\nR\0,S\0\r\n", 32)},
        {"quotes and delimiters everywhere", "\"\",\"\t,\"'\t\"\r\n,,,\t\t\t\"\r\n'\"\"'\r\n"},
        {"300-character values with apostrophes and bars",
         item(v300, v300, v300) + "\r\n" + v300 + "," + v300 + "," + v300 + "\r\n"},
    };
    for (const auto& input : inputs) {
        const QString path = writeFile(QStringLiteral("bad.txt"), input.bytes);
        for (const QChar delimiter : {QChar(u'\t'), QChar(u',')}) {
            try {
                const ImportResult r = ImportCustomFile(path, delimiter, target());
                // Each run replaces the error rows of the one before, so their number is that of
                // this run alone, although the entries of earlier runs stay in the table.
                EXPECT_EQ(importErrors().size(), r.rejected) << input.name;
            } catch (const AppError& e) {
                ADD_FAILURE() << input.name << ": " << e.what();
            }
            try {
                const ImportResult r = ImportIifFile(iifSource(path), target());
                EXPECT_EQ(importErrors().size(), r.rejected) << input.name;
            } catch (const AppError& e) {
                ADD_FAILURE() << input.name << ": " << e.what();
            }
        }
    }
    // The IIF import refused the 300-character codes; the custom import cut them.
    EXPECT_EQ(rows(QStringLiteral("SELECT length(ScanValue), length(ReturnValue), "
                                  "length(Descrip) FROM tblScanReturn WHERE ScanValue LIKE "
                                  "'''|vvv%'"),
                   3),
              QStringList{"100|160|254"});
}

} // namespace
