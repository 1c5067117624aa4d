// Paged reading of tblScanReturn by row id.
#include "ui/table/TranslationTableReader.h"

#include <algorithm>
#include <iterator>

// Turns row numbers into table entries while holding at most kCachedPages pages of them. A row is
// rounded down to the start of its page; a page not cached is read from the row id of its first
// row, worked out from the known pairs of row and row id in m_anchors. Reading a page adds its
// ends to those pairs, so later lookups start closer. Lookups rest on m_count and the anchors, so
// reload(), or readFirstPage() followed by setExtent(), comes before them.
TranslationTableReader::TranslationTableReader(QString path, int pageSize)
    : m_connection(std::move(path)), m_pageSize(std::max(1, pageSize)) {}

TranslationTableReader::~TranslationTableReader() = default;

void TranslationTableReader::reload() {
    m_count = 0;
    m_anchors.clear();
    m_pages.clear();
    m_pagesRead = 0;

    // The callable clears the members itself too, so that a run of it starts from nothing,
    // whatever an earlier run has left in them.
    m_connection.run([this](Database& db) {
        m_count = 0;
        m_anchors.clear();
        m_pages.clear();
        // One read transaction, so that the count, both ends and the first page agree; it
        // ends before this returns.
        TranslationTableStore table(db);
        table.beginReads();
        const long long count = table.count();
        if (count > 0) {
            const std::optional<qint64> first = table.firstRowId();
            const std::optional<qint64> last = table.lastRowId();
            if (first && last) {
                // Set before readPage(), which limits the rows it asks for by m_count; with a
                // count of 0 it would ask for none.
                m_count = count;
                remember(0, *first);
                remember(count - 1, *last);
                cachePage(readPage(table, 0, *first));
            }
        }
        table.endReads();
        return true;
    });
}

TranslationTableReader::Extent TranslationTableReader::readExtent(const QString& path) {
    Database db = Database::open(path);
    const Extent extent = TranslationTableStore(db).extent(true);
    db.close();
    return extent;
}

// Takes the number of rows read as the count for now. With pages of 256, a result of 200 rows is
// the whole table and gives true; 256 rows give false, since the table may end there or go on.
bool TranslationTableReader::readFirstPage() {
    m_count = 0;
    m_anchors.clear();
    m_pages.clear();
    m_pagesRead = 0;

    Page p = m_connection.run([this](Database& db) {
        Page read;
        read.rows = TranslationTableStore(db).firstEntries(m_pageSize);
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
    // The first row id tells whether the rows read still fit: if row 0 has another id now, the
    // rows have shifted and nothing is kept. An extent of no rows counts as a change as well.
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
    // With pages of 256, row 600 lies in the page that starts at 600 - 88 = 512, at index 88. The
    // page may hold fewer rows than were counted, hence the check against its size.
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
    Page fresh = m_connection.run([this, first](Database& db) {
        TranslationTableStore table(db);
        const std::optional<qint64> rowId = rowIdOf(table, first);
        Page read;
        read.first = first;
        // Without a row id the page stays empty but is cached all the same, so its rows give null
        // until the page is replaced or forgotten.
        if (rowId) {
            read = readPage(table, first, *rowId);
        }
        return read;
    });
    return cachePage(std::move(fresh));
}

// m_uses grows with each use, so the lowest lastUse marks the page left unused the longest. Once
// kCachedPages pages are held, that one is overwritten in place, which ends the life of pointers
// into it.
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

TranslationTableReader::Page TranslationTableReader::readPage(TranslationTableStore& table,
                                                              long long first, qint64 firstRowId) {
    Page p;
    p.first = first;
    // The last page is cut to what is left: with 600 rows and pages of 256, the page at 512 asks
    // for 88.
    const long long wanted = std::min<long long>(m_pageSize, m_count - first);
    p.rows = table.entriesFrom(firstRowId, wanted);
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

std::optional<qint64> TranslationTableReader::rowIdOf(TranslationTableStore& table, long long row) {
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
        // With row 0 at id 10 and row 90 at id 100, both differences are 90, so row 30 has id 40.
        // This holds because row ids are distinct and rise with the row.
        return lo->second + (row - lo->first);
    }
    // Steps from the nearer side; the last argument is how many ids to pass over. Row 500 between
    // known rows 400 and 900 passes over 99 ids after row 400, as the 100th is the one wanted.
    const std::optional<qint64> found = row - lo->first <= hi->first - row
                                            ? table.rowIdAfter(lo->second, row - lo->first - 1)
                                            : table.rowIdBefore(hi->second, hi->first - row - 1);
    if (found) {
        remember(row, *found);
    }
    return found;
}

std::optional<long long> TranslationTableReader::rowOfKey(qint64 key) {
    if (m_count <= 0) {
        return std::nullopt;
    }
    return m_connection.run([this, key](Database& db) {
        TranslationTableStore table(db);
        return rowOfKey(table, key);
    });
}

std::optional<long long> TranslationTableReader::rowOfKey(TranslationTableStore& table,
                                                          qint64 key) {
    if (m_count <= 0) {
        return std::nullopt;
    }
    if (!table.holdsRowId(key)) {
        return std::nullopt;
    }
    // The known rows on either side of the key.
    std::optional<std::pair<long long, qint64>> lo;
    std::optional<std::pair<long long, qint64>> hi;
    // The map runs in row order and so in row id order: lo ends as the closest known row below the
    // key, hi is the first one above it.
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
        // The count leaves out both ends, so the key's own row adds 1: with row 4 known below and
        // 3 rows between, the key is in row 4 + 1 + 3 = 8.
        row = lo->first + 1 + table.countBetween(lo->second, key);
    } else if (hi) {
        row = hi->first - 1 - table.countBetween(key, hi->second);
    } else {
        // With no known row on either side, the number of smaller row ids is the row itself, as
        // rows count from 0.
        row = table.countBelow(key);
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
    return m_connection.run([this, &prefix](Database& db) -> std::optional<long long> {
        TranslationTableStore table(db);
        const std::optional<qint64> key = table.findScanValuePrefix(prefix);
        return key ? rowOfKey(table, *key) : std::nullopt;
    });
}

std::optional<long long> TranslationTableReader::findReturnValuePrefix(const QString& prefix) {
    if (prefix.isEmpty()) {
        return std::nullopt;
    }
    return m_connection.run([this, &prefix](Database& db) -> std::optional<long long> {
        TranslationTableStore table(db);
        const std::optional<qint64> key = table.findReturnValuePrefix(prefix);
        return key ? rowOfKey(table, *key) : std::nullopt;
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
    // From here m_count is the new count and the last row is m_count - 1. After deleting row 9 of
    // 10, the count is 9 and row 8 has to be known as the end.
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
    m_connection.runApart([&](Database& db) {
        TranslationTableStore table(db);
        if (!firstKnown) {
            const std::optional<qint64> id =
                idKnown ? table.rowIdAfter(removedId, 0) : table.firstRowId();
            if (id) {
                remember(0, *id);
            }
        }
        if (!lastKnown) {
            const std::optional<qint64> id =
                idKnown ? table.rowIdBefore(removedId, 0) : table.lastRowId();
            if (id) {
                remember(m_count - 1, *id);
            }
        }
        return true;
    });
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
