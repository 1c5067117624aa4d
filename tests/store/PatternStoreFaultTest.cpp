// Saving the recency of a return pattern when the disk will not take it: a program folder
// that became read-only, a disk that is full. The save must fail with a message that says
// so, and tblAppendStr must read afterwards exactly as before.
#include "ExpectAppError.h"
#include "store/PatternStore.h"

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

// A disk that is full: no file of this process may grow beyond its size now. The signal
// the kernel would send is ignored, so a write simply fails as on a full disk.
class FileSizeLimit {
public:
    FileSizeLimit() {
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        rlimit none = m_saved;
        none.rlim_cur = 0;
        m_active = ::setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    void (*m_oldHandler)(int) = SIG_DFL;
    bool m_active = false;
};

// A program folder nobody may write to. Folder permissions do not bind a superuser, so
// this thread also gives up the capabilities that override them while the fault lasts.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const QString& path) : m_path(QFile::encodeName(path)) {
        ::chmod(m_path.constData(), 0555);
        if (::syscall(SYS_capget, &m_header, m_saved) == 0) {
            __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
            reduced[0].effective &=
                ~((1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH) | (1U << CAP_FOWNER));
            m_capsChanged = ::syscall(SYS_capset, &m_header, reduced) == 0;
        }
    }
    ~ReadOnlyFolder() {
        if (m_capsChanged) {
            ::syscall(SYS_capset, &m_header, m_saved);
        }
        ::chmod(m_path.constData(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    // Whether the fault holds: no new file (such as a rollback journal) can be made here.
    bool active() const {
        const QByteArray probe = m_path + "/probe";
        const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) {
            return true;
        }
        ::close(fd);
        ::unlink(probe.constData());
        return false;
    }

private:
    QByteArray m_path;
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_capsChanged = false;
};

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
    recordPatternUse(QStringLiteral("Value Only"));
    recordPatternUse(QStringLiteral("Value + Enter"));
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
            failure = expectAppError([] { recordPatternUse(QStringLiteral("Value + Tab")); });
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
    recordPatternUse(QStringLiteral("Value + Tab"));
    EXPECT_TRUE(storedUses(file).contains(QStringLiteral("Value + Tab=6")));
}

} // namespace
