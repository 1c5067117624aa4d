// Reads the translation table tblScanReturn page by page, for a grid that shows tables of
// any size without holding them in memory. Rows keep the order of their row ids; a page is
// found by its key (the first row id of the page), never by reading the rows before it.
// Between reads no statement, transaction or lock is held (see ReadConnection), so another
// program or PC may write meanwhile. No widgets: the grid's model sits on top of this.
#pragma once

#include "store/ReadConnection.h"
#include "store/TranslationTableStore.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

class TranslationTableReader {
public:
    static constexpr int kDefaultPageSize = 256;
    static constexpr int kCachedPages = 8;
    static constexpr int kReconnectWaitMs = ReadConnection::kReconnectWaitMs;

    explicit TranslationTableReader(QString path, int pageSize = kDefaultPageSize);
    ~TranslationTableReader();
    TranslationTableReader(const TranslationTableReader&) = delete;
    TranslationTableReader& operator=(const TranslationTableReader&) = delete;

    const QString& path() const { return m_connection.path(); }
    int pageSize() const { return m_pageSize; }

    // Counts the rows and reads the first page, forgetting everything read before. Fails
    // with the engine's error (missing file or table, damaged or locked database).
    void reload();
    long long count() const { return m_count; }

    // The number of rows and the row ids at both ends of the table, read in one read
    // transaction on a connection of its own. Touches nothing of a reader, so it may run
    // on another thread while the first page is read and shown.
    using Extent = TranslationExtent;
    static Extent readExtent(const QString& path);

    // The quick half of reload(): forgets everything read before and reads the first page
    // alone, without counting. Returns whether the count is known now, which it is when
    // the page holds less than a page of rows; otherwise count() holds the rows of the
    // first page until setExtent() gives the true number. Fails as reload() does.
    bool readFirstPage();
    // Sets the count and the ends of the table read by readExtent(). When the table has
    // changed since the first page was read, the rows read so far are forgotten.
    void setExtent(const Extent& extent);

    // Row `row` (0-based, below count()), read with its page when that page is not cached.
    // Null when the table has fewer rows now than when it was counted. Fails with the
    // engine's error. The pointer stays valid until the next call.
    const TranslationEntry* entry(long long row);
    // The row that holds the entry with this key; none when no row holds it now.
    std::optional<long long> rowOfKey(qint64 key);

    // The first row, in the order of the PrimaryKey index, whose ScanValue starts with
    // `prefix`, letters compared without regard to case as the index compares them. Found
    // through the index; on a server whose collation does not keep the values that share a
    // prefix together, failing that, by reading the table. An empty prefix finds nothing.
    std::optional<long long> findScanValuePrefix(const QString& prefix);
    // The first row, in table order, whose ReturnValue starts with `prefix` (letter case
    // ignored as above). Reads the table from its start; an empty prefix finds nothing.
    std::optional<long long> findReturnValuePrefix(const QString& prefix);

    // How many pages have been read from the database since the last reload, the first
    // page included (tests and the benchmark).
    int pagesRead() const { return m_pagesRead; }
    int cachedPages() const { return static_cast<int>(m_pages.size()); }
    // How many connections the reader has opened or tried to open since it was made (tests).
    int connectionsOpened() const { return m_connection.connectionsOpened(); }
    // How long a server that could not be reached is not tried again.
    void setReconnectWait(int ms) { m_connection.setReconnectWait(ms); }

    // After this program deleted the entry in row `row`: the rows after it move up by one
    // and the count drops by one; the pages read are forgotten, so that rows are read
    // again as they are shown. When the row was an end of the table and its neighbour's
    // row id is not known, the new end is read. Fails with the engine's error.
    void rowRemoved(long long row);
    // Forgets the pages read, keeping the count and the row ids known (after this program
    // changed the values of an entry, which moves no row).
    void forgetPages();
    // The count and the row ids at both ends as this reader knows them; none when the
    // table is empty or an end is not known.
    std::optional<Extent> knownExtent() const;

private:
    struct Page {
        long long first = 0;
        std::vector<TranslationEntry> rows;
        quint64 lastUse = 0;
    };

    const Page& page(long long first);
    Page& cachePage(Page p);
    // The row id of row `row`, found from the nearest rows whose row ids are known.
    std::optional<qint64> rowIdOf(TranslationTableStore& table, long long row);
    void remember(long long row, qint64 rowId);
    std::optional<long long> rowOfKey(TranslationTableStore& table, qint64 key);
    Page readPage(TranslationTableStore& table, long long first, qint64 firstRowId);

    ReadConnection m_connection;
    int m_pageSize;
    long long m_count = 0;
    // Rows whose row ids are known: the first and last row of the table and of every page
    // read since the last reload. Between two of them whose rows lie as far apart as their
    // row ids there is no gap, and a row is found by arithmetic; elsewhere by stepping
    // over row ids alone from the nearer one.
    std::map<long long, qint64> m_anchors;
    std::vector<Page> m_pages;
    quint64 m_uses = 0;
    int m_pagesRead = 0;
};
