// Paged reading of tblScanReturn by row id.
#include "ui/table/TranslationTableReader.h"

#include "core/AppError.h"
#include "core/ErrorNumbers.h"
#include "store/Database.h"

#include <algorithm>
#include <iterator>

namespace {

const QString kColumns = QStringLiteral("rowid, ScanValue, ReturnValue, Unit, Descrip");

// The rows of a statement that selects kColumns.
void readEntries(Statement& st, std::vector<TranslationEntry>& rows) {
    while (st.step()) {
        TranslationEntry e;
        e.key = st.column(0).toLongLong();
        e.scanValue = st.column(1);
        e.returnValue = st.column(2);
        e.unit = st.column(3);
        e.descrip = st.column(4);
        rows.push_back(std::move(e));
    }
}

// Runs a one-value query; no value when it gives no row.
std::optional<QVariant> single(Database& db, const QString& sql, const QVariantList& values) {
    Statement st = db.prepare(sql);
    for (int i = 0; i < values.size(); ++i) {
        st.bind(i + 1, values[i]);
    }
    if (!st.step()) {
        return std::nullopt;
    }
    return st.column(0);
}

// Starts a read transaction, so that several reads see one state of the table. On a server
// that takes the snapshot isolation level: at its default each statement would see the
// table as it is when that statement starts.
void beginRead(Database& db) {
    db.execute(db.isServer() ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY")
                             : QStringLiteral("BEGIN"));
}

char16_t foldAscii(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

} // namespace

bool startsWithNoCase(const QString& text, const QString& prefix) {
    if (prefix.size() > text.size()) {
        return false;
    }
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (foldAscii(text[i].unicode()) != foldAscii(prefix[i].unicode())) {
            return false;
        }
    }
    return true;
}

TranslationTableReader::TranslationTableReader(QString path, int pageSize)
    : m_path(std::move(path)), m_server(Database::isServerUri(m_path)),
      m_pageSize(std::max(1, pageSize)) {}

TranslationTableReader::~TranslationTableReader() = default;

Database TranslationTableReader::open() {
    ++m_connections;
    return Database::open(m_path);
}

template <typename Read>
auto TranslationTableReader::withConnection(Read&& read) {
    if (!m_server) {
        Database db = open();
        auto result = read(db);
        db.close();
        return result;
    }
    const bool kept = m_idle != nullptr;
    if (kept) {
        try {
            return read(*m_idle);
        } catch (const AppError& e) {
            m_idle.reset();
            if (e.number != ErrNo::kServerConnection) {
                throw;
            }
        } catch (...) {
            m_idle.reset();
            throw;
        }
    }
    // A server that cannot be reached may take seconds to say so, and the grid asks for
    // every cell it paints: until a while has passed, such a failure is given again at
    // once instead of being waited for again.
    if (m_unreachable && m_unreachableSince.elapsed() < m_reconnectWaitMs) {
        throw *m_unreachable;
    }
    try {
        m_idle = std::make_unique<Database>(open());
        m_unreachable.reset();
    } catch (const AppError& e) {
        if (e.number == ErrNo::kServerConnection) {
            m_unreachable = e;
            m_unreachableSince.start();
        }
        throw;
    }
    try {
        return read(*m_idle);
    } catch (...) {
        m_idle.reset();
        throw;
    }
}

void TranslationTableReader::reload() {
    m_count = 0;
    m_anchors.clear();
    m_pages.clear();
    m_pagesRead = 0;

    withConnection([this](Database& db) {
        m_count = 0;
        m_anchors.clear();
        m_pages.clear();
        // One read transaction, so that the count, both ends and the first page agree; it
        // ends before this returns.
        beginRead(db);
        const long long count =
            single(db, QStringLiteral("SELECT count(*) FROM tblScanReturn"), {})->toLongLong();
        if (count > 0) {
            const auto first = single(
                db, QStringLiteral("SELECT rowid FROM tblScanReturn ORDER BY rowid LIMIT 1"), {});
            const auto last = single(
                db, QStringLiteral("SELECT rowid FROM tblScanReturn ORDER BY rowid DESC LIMIT 1"),
                {});
            if (first && last) {
                m_count = count;
                remember(0, first->toLongLong());
                remember(count - 1, last->toLongLong());
                cachePage(readPage(db, 0, first->toLongLong()));
            }
        }
        db.execute(QStringLiteral("COMMIT"));
        return true;
    });
}

TranslationTableReader::Extent TranslationTableReader::readExtent(const QString& path) {
    Extent extent;
    Database db = Database::open(path);
    if (!db.isServer()) {
        // The count reads every page of the smallest index once; a cache that keeps reusing
        // a few buffers costs less than one that grows by a fresh buffer for each page read.
        db.execute(QStringLiteral("PRAGMA cache_size = 64"));
    }
    beginRead(db);
    extent.count =
        single(db, QStringLiteral("SELECT count(*) FROM tblScanReturn"), {})->toLongLong();
    if (extent.count > 0) {
        const auto first = single(
            db, QStringLiteral("SELECT rowid FROM tblScanReturn ORDER BY rowid LIMIT 1"), {});
        const auto last = single(
            db, QStringLiteral("SELECT rowid FROM tblScanReturn ORDER BY rowid DESC LIMIT 1"), {});
        if (first && last) {
            extent.firstRowId = first->toLongLong();
            extent.lastRowId = last->toLongLong();
        } else {
            extent.count = 0;
        }
    }
    db.execute(QStringLiteral("COMMIT"));
    db.close();
    return extent;
}

bool TranslationTableReader::readFirstPage() {
    m_count = 0;
    m_anchors.clear();
    m_pages.clear();
    m_pagesRead = 0;

    Page p = withConnection([this](Database& db) {
        Page read;
        Statement st = db.prepare(
            QStringLiteral("SELECT %1 FROM tblScanReturn ORDER BY rowid LIMIT ?1").arg(kColumns));
        st.bind(1, m_pageSize);
        read.rows.reserve(static_cast<std::size_t>(m_pageSize));
        readEntries(st, read.rows);
        return read;
    });
    ++m_pagesRead;
    m_count = static_cast<long long>(p.rows.size());
    if (p.rows.empty()) {
        return true;
    }
    remember(0, p.rows.front().key);
    remember(m_count - 1, p.rows.back().key);
    const bool complete = m_count < m_pageSize;
    cachePage(std::move(p));
    return complete;
}

void TranslationTableReader::setExtent(const Extent& extent) {
    const auto first = m_anchors.find(0);
    const bool sameStart =
        extent.count > 0 && first != m_anchors.end() && first->second == extent.firstRowId;
    if (!sameStart) {
        m_anchors.clear();
        m_pages.clear();
    } else {
        // Only the first page's own rows stay known; its last row may lie elsewhere now.
        m_anchors.erase(std::next(first), m_anchors.end());
        if (!m_pages.empty()) {
            const Page& p = m_pages.front();
            if (!p.rows.empty() && static_cast<long long>(p.rows.size()) <= extent.count) {
                remember(static_cast<long long>(p.rows.size()) - 1, p.rows.back().key);
            } else {
                m_pages.clear();
            }
        }
    }
    m_count = extent.count;
    if (m_count > 0) {
        remember(0, extent.firstRowId);
        remember(m_count - 1, extent.lastRowId);
    }
}

const TranslationEntry* TranslationTableReader::entry(long long row) {
    if (row < 0 || row >= m_count) {
        return nullptr;
    }
    const Page& p = page(row - row % m_pageSize);
    const auto at = static_cast<std::size_t>(row - p.first);
    return at < p.rows.size() ? &p.rows[at] : nullptr;
}

const TranslationTableReader::Page& TranslationTableReader::page(long long first) {
    for (Page& p : m_pages) {
        if (p.first == first) {
            p.lastUse = ++m_uses;
            return p;
        }
    }
    Page fresh = withConnection([this, first](Database& db) {
        const std::optional<qint64> rowId = rowIdOf(db, first);
        Page read;
        read.first = first;
        if (rowId) {
            read = readPage(db, first, *rowId);
        }
        return read;
    });
    return cachePage(std::move(fresh));
}

TranslationTableReader::Page& TranslationTableReader::cachePage(Page p) {
    p.lastUse = ++m_uses;
    if (static_cast<int>(m_pages.size()) < kCachedPages) {
        m_pages.push_back(std::move(p));
        return m_pages.back();
    }
    auto oldest =
        std::min_element(m_pages.begin(), m_pages.end(),
                         [](const Page& a, const Page& b) { return a.lastUse < b.lastUse; });
    *oldest = std::move(p);
    return *oldest;
}

TranslationTableReader::Page TranslationTableReader::readPage(Database& db, long long first,
                                                              qint64 firstRowId) {
    Page p;
    p.first = first;
    const long long wanted = std::min<long long>(m_pageSize, m_count - first);
    Statement st = db.prepare(QStringLiteral("SELECT %1 FROM tblScanReturn WHERE rowid >= ?1 "
                                             "ORDER BY rowid LIMIT ?2")
                                  .arg(kColumns));
    st.bind(1, firstRowId);
    st.bind(2, wanted);
    p.rows.reserve(static_cast<std::size_t>(std::max<long long>(wanted, 0)));
    readEntries(st, p.rows);
    ++m_pagesRead;
    if (!p.rows.empty()) {
        remember(first, p.rows.front().key);
        remember(first + static_cast<long long>(p.rows.size()) - 1, p.rows.back().key);
    }
    return p;
}

void TranslationTableReader::remember(long long row, qint64 rowId) {
    m_anchors[row] = rowId;
}

std::optional<qint64> TranslationTableReader::rowIdOf(Database& db, long long row) {
    if (row < 0 || row >= m_count || m_anchors.empty()) {
        return std::nullopt;
    }
    auto hi = m_anchors.lower_bound(row);
    if (hi != m_anchors.end() && hi->first == row) {
        return hi->second;
    }
    if (hi == m_anchors.end() || hi == m_anchors.begin()) {
        return std::nullopt; // the ends of the table are always known
    }
    const auto lo = std::prev(hi);
    // No gap between the two known rows: the row ids count the rows.
    if (hi->first - lo->first == hi->second - lo->second) {
        return lo->second + (row - lo->first);
    }
    std::optional<QVariant> found;
    if (row - lo->first <= hi->first - row) {
        found = single(db,
                       QStringLiteral("SELECT rowid FROM tblScanReturn WHERE rowid > ?1 ORDER BY "
                                      "rowid LIMIT 1 OFFSET ?2"),
                       {lo->second, row - lo->first - 1});
    } else {
        found = single(db,
                       QStringLiteral("SELECT rowid FROM tblScanReturn WHERE rowid < ?1 ORDER BY "
                                      "rowid DESC LIMIT 1 OFFSET ?2"),
                       {hi->second, hi->first - row - 1});
    }
    if (!found) {
        return std::nullopt;
    }
    remember(row, found->toLongLong());
    return found->toLongLong();
}

std::optional<long long> TranslationTableReader::rowOfKey(qint64 key) {
    if (m_count <= 0) {
        return std::nullopt;
    }
    return withConnection([this, key](Database& db) { return rowOfKey(db, key); });
}

std::optional<long long> TranslationTableReader::rowOfKey(Database& db, qint64 key) {
    if (m_count <= 0) {
        return std::nullopt;
    }
    if (!single(db, QStringLiteral("SELECT 1 FROM tblScanReturn WHERE rowid = ?1"), {key})) {
        return std::nullopt;
    }
    // The known rows on either side of the key.
    std::optional<std::pair<long long, qint64>> lo;
    std::optional<std::pair<long long, qint64>> hi;
    for (const auto& [row, id] : m_anchors) {
        if (id == key) {
            return row;
        }
        if (id < key) {
            lo = std::make_pair(row, id);
        } else if (!hi) {
            hi = std::make_pair(row, id);
        }
    }
    long long row = -1;
    if (lo && hi && hi->first - lo->first == hi->second - lo->second) {
        row = lo->first + (key - lo->second);
    } else if (lo && (!hi || key - lo->second <= hi->second - key)) {
        const auto between = single(db,
                                    QStringLiteral("SELECT count(*) FROM tblScanReturn WHERE "
                                                   "rowid > ?1 AND rowid < ?2"),
                                    {lo->second, key});
        row = lo->first + 1 + between->toLongLong();
    } else if (hi) {
        const auto between = single(db,
                                    QStringLiteral("SELECT count(*) FROM tblScanReturn WHERE "
                                                   "rowid > ?1 AND rowid < ?2"),
                                    {key, hi->second});
        row = hi->first - 1 - between->toLongLong();
    } else {
        const auto before = single(
            db, QStringLiteral("SELECT count(*) FROM tblScanReturn WHERE rowid < ?1"), {key});
        row = before->toLongLong();
    }
    if (row < 0 || row >= m_count) {
        return std::nullopt; // the table has changed since it was counted
    }
    remember(row, key);
    return row;
}

std::optional<long long> TranslationTableReader::findScanValuePrefix(const QString& prefix) {
    if (prefix.isEmpty()) {
        return std::nullopt;
    }
    return withConnection([this, &prefix](Database& db) -> std::optional<long long> {
        // Whether a value starts with the prefix is decided by the engine, which folds
        // letter case as its key does (each use of the prefix a parameter of its own, so
        // that the server types each by where it stands).
        const QString startsWith =
            QStringLiteral("lower(substr(ScanValue, 1, length(?%1))) = lower(?%2)");
        // The index keeps the values in case-blind order, so with a collation that orders
        // text by its characters alone every value that starts with the prefix lies in one
        // stretch beginning at the prefix itself.
        Statement st = db.prepare(
            QStringLiteral("SELECT rowid, CASE WHEN %1 THEN 1 ELSE 0 END FROM tblScanReturn "
                           "WHERE ScanValue >= ?3 ORDER BY ScanValue LIMIT 1")
                .arg(startsWith.arg(1).arg(2)));
        for (int i = 1; i <= 3; ++i) {
            st.bind(i, prefix);
        }
        std::optional<QVariant> key;
        if (st.step() && st.column(1).toLongLong() == 1) {
            key = st.column(0);
        } else if (db.isServer()) {
            // A server's language-aware collation may weigh punctuation and spaces less
            // than letters, and so place other values inside that stretch.
            key = single(db,
                         QStringLiteral("SELECT rowid FROM tblScanReturn WHERE %1 ORDER BY "
                                        "ScanValue LIMIT 1")
                             .arg(startsWith.arg(1).arg(2)),
                         {prefix, prefix});
        }
        return key ? rowOfKey(db, key->toLongLong()) : std::nullopt;
    });
}

std::optional<long long> TranslationTableReader::findReturnValuePrefix(const QString& prefix) {
    if (prefix.isEmpty()) {
        return std::nullopt;
    }
    return withConnection([this, &prefix](Database& db) -> std::optional<long long> {
        // lower() folds letters as the case-blind comparison of either engine does; a
        // collation written into the text would be dropped on a server, where it would
        // then compare with regard to case.
        const auto key = single(db,
                                QStringLiteral("SELECT rowid FROM tblScanReturn WHERE "
                                               "lower(substr(ReturnValue, 1, length(?1))) = "
                                               "lower(?2) ORDER BY rowid LIMIT 1"),
                                {prefix, prefix});
        return key ? rowOfKey(db, key->toLongLong()) : std::nullopt;
    });
}

void TranslationTableReader::rowRemoved(long long row) {
    if (row < 0 || row >= m_count) {
        return;
    }
    m_pages.clear();
    const auto at = m_anchors.find(row);
    const bool idKnown = at != m_anchors.end();
    const qint64 removedId = idKnown ? at->second : 0;
    // The rows after it keep their row ids one row further up.
    std::map<long long, qint64> moved;
    for (const auto& [r, id] : m_anchors) {
        if (r < row) {
            moved.emplace(r, id);
        } else if (r > row) {
            moved.emplace(r - 1, id);
        }
    }
    m_anchors = std::move(moved);
    --m_count;
    if (m_count <= 0) {
        m_count = 0;
        m_anchors.clear();
        return;
    }
    const bool firstKnown = m_anchors.count(0) > 0;
    const bool lastKnown = m_anchors.count(m_count - 1) > 0;
    if (firstKnown && lastKnown) {
        return;
    }
    // An end was removed: the row next to it is the new end.
    Database db = open();
    if (!firstKnown) {
        const auto id =
            idKnown
                ? single(db,
                         QStringLiteral("SELECT rowid FROM tblScanReturn WHERE rowid > ?1 "
                                        "ORDER BY rowid LIMIT 1"),
                         {removedId})
                : single(db,
                         QStringLiteral("SELECT rowid FROM tblScanReturn ORDER BY rowid LIMIT 1"),
                         {});
        if (id) {
            remember(0, id->toLongLong());
        }
    }
    if (!lastKnown) {
        const auto id =
            idKnown ? single(db,
                             QStringLiteral("SELECT rowid FROM tblScanReturn WHERE rowid < ?1 "
                                            "ORDER BY rowid DESC LIMIT 1"),
                             {removedId})
                    : single(db,
                             QStringLiteral(
                                 "SELECT rowid FROM tblScanReturn ORDER BY rowid DESC LIMIT 1"),
                             {});
        if (id) {
            remember(m_count - 1, id->toLongLong());
        }
    }
    db.close();
}

void TranslationTableReader::forgetPages() {
    m_pages.clear();
}

std::optional<TranslationTableReader::Extent> TranslationTableReader::knownExtent() const {
    if (m_count <= 0) {
        return std::nullopt;
    }
    const auto first = m_anchors.find(0);
    const auto last = m_anchors.find(m_count - 1);
    if (first == m_anchors.end() || last == m_anchors.end()) {
        return std::nullopt;
    }
    return Extent{m_count, first->second, last->second};
}
