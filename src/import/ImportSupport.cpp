// The field extractor, the import's connection, progress throttling and accsys.mdb lookups.
#include "import/ImportSupport.h"

#include "core/AppError.h"
#include "import/ImportWriter.h"
#include "import/ItemReader.h"
#include "store/ProgramSchemaCopy.h"
#include "store/TextFile.h"

#include <QDir>
#include <QStorageInfo>

#include <cmath>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace import_detail {

QStringView trimSpaces(QStringView s) {
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s[b] == u' ') {
        ++b;
    }
    while (e > b && s[e - 1] == u' ') {
        --e;
    }
    return s.sliced(b, e - b);
}

QStringView extractField(QStringView line, int position, QChar delimiter) {
    if (position <= 0) {
        return {};
    }
    const QChar quote = u'"';
    const QChar quoteDelim[2] = {quote, delimiter};
    const QStringView quoteThenDelimiter(quoteDelim, 2);
    QStringView rest = line;
    qsizetype cut = 1; // 1-based, as the algorithm counts
    for (int i = 1; i <= position; ++i) {
        if (rest.startsWith(quote)) {
            const qsizetype at = rest.indexOf(quoteThenDelimiter);
            cut = at < 0 ? 0 : at + 1 + (i < position ? 1 : 0);
        } else {
            const qsizetype at = rest.indexOf(delimiter);
            cut = at < 0 ? 0 : at + 1;
        }
        if (cut == 0) {
            cut = rest.size() + 1;
        }
        if (i < position) {
            rest = cut - 1 >= rest.size() ? QStringView() : trimSpaces(rest.sliced(cut - 1));
            if (rest.startsWith(delimiter)) {
                rest = rest.sliced(1);
            }
            if (rest.isEmpty()) {
                return {}; // every later field is empty too
            }
        }
    }
    QStringView field = trimSpaces(rest.first(std::min(cut, rest.size())));
    if (field.isEmpty()) {
        return field;
    }
    if (field.size() > 1) {
        // These two tests look for a comma whatever the delimiter is.
        if (field.endsWith(u"\",")) {
            field.chop(2);
        }
        if (field.startsWith(u",\"")) {
            field = field.sliced(2);
        }
    }
    if (field.startsWith(delimiter)) {
        field = field.sliced(1);
    }
    if (field.endsWith(delimiter)) {
        field.chop(1);
    }
    if (field.startsWith(quote) || field.startsWith(u'\'')) {
        field = field.sliced(1);
    }
    if (field.endsWith(quote) || field.endsWith(u'\'')) {
        field.chop(1);
    }
    return trimSpaces(field);
}

qint64 roundHalfEven(double v) {
    return static_cast<qint64>(std::nearbyint(v)); // the default rounding mode: to even
}

bool isOnLocalDisk(const QString& path) {
    if (path.startsWith(u"//") || path.startsWith(u"\\\\")) {
        return false; // a network path
    }
#ifdef Q_OS_WIN
    const QStorageInfo info(path);
    const QString root = QDir::toNativeSeparators(info.rootPath());
    if (root.isEmpty() ||
        GetDriveTypeW(reinterpret_cast<const wchar_t*>(root.utf16())) == DRIVE_REMOTE) {
        return false;
    }
    return true;
#else
    const QStorageInfo info(path);
    if (!info.isValid()) {
        return false;
    }
    const QString type = QString::fromLatin1(info.fileSystemType()).toLower();
    // File systems reached over a network, or through a user-space driver that may be one.
    static const char* const kNetwork[] = {"nfs",    "cifs",      "smb",  "ncp",   "afs",
                                           "9p",     "ceph",      "fuse", "gfs",   "ocfs",
                                           "lustre", "glusterfs", "coda", "davfs", "sshfs"};
    for (const char* n : kNetwork) {
        if (type.startsWith(QLatin1String(n))) {
            return false;
        }
    }
    return !type.isEmpty();
#endif
}

ImportConnection::ImportConnection(const QString& path, bool sharedDatabase, int busyTimeoutMs)
    : m_use(path, QStringLiteral("an import")), m_db(Database::open(path, busyTimeoutMs)) {
    if (sharedDatabase) {
        requireOnlyProgramObjects(m_db); // before anything is written
    }
    // A bounded cache: large enough that most imports write each page once, small enough
    // that memory does not grow with the file.
    m_db.execute(QStringLiteral("PRAGMA cache_size=-65536"));
    if (!sharedDatabase && isOnLocalDisk(m_db.path())) {
        try {
            Statement mode = m_db.prepare(QStringLiteral("PRAGMA journal_mode=WAL"));
            m_wal =
                mode.step() && mode.column(0).toString().compare(u"wal", Qt::CaseInsensitive) == 0;
        } catch (const AppError&) {
            // A read-only file or folder, or a reader in the way: the import goes on with the
            // rollback journal, and a write that cannot be made fails on its own.
            m_wal = false;
        }
    }
}

ImportConnection::~ImportConnection() {
    if (!m_wal) {
        return;
    }
    // Back to the rollback journal the rest of the program expects. While another
    // connection still reads the file in write-ahead mode this fails at once; the next
    // connection opened after that one closes switches it back.
    try {
        Statement mode = m_db.prepare(QStringLiteral("PRAGMA journal_mode=DELETE"));
        mode.step();
    } catch (...) {
    }
}

void ProgressThrottle::start(const QString& label, qint64 maximum, qint64 position) {
    m_label = label;
    m_maximum = std::max<qint64>(maximum, 0);
    m_position = std::clamp<qint64>(position, 0, m_maximum);
    report();
}

void ProgressThrottle::report() {
    if (!m_callback) {
        return;
    }
    m_nextPosition = m_position + std::max<qint64>(m_maximum / 100, 1);
    m_clock.start();
    m_sinceClock = 0;
    if (!m_callback(ImportProgress{m_position, m_maximum, m_label})) {
        throw AppError(ErrNo::kUserInterrupt,
                       QStringLiteral("The import was cancelled; nothing was changed."));
    }
}

void ProgressThrottle::maybeReport() {
    if (m_position >= m_nextPosition || m_clock.elapsed() >= 100) {
        report();
    }
}

void ProgressThrottle::finish(const QString& label) {
    m_label = label;
    m_position = m_maximum;
    if (m_callback) {
        m_callback(ImportProgress{m_position, m_maximum, m_label});
    }
}

namespace {

int positionOf(Statement& st) {
    const bool found = st.step();
    const QVariant v = found ? st.column(0) : QVariant();
    st.reset();
    return v.isNull() ? 0 : v.toInt();
}

} // namespace

IifLayout readIifLayout(const QString& accsysPath, const IifSource& source) {
    Database acc = Database::open(accsysPath);
    IifLayout layout;
    layout.scanField = source.scanField;
    layout.returnField = source.returnField;
    {
        Statement scan = acc.prepare(QStringLiteral(
            "SELECT Position FROM tblImport WHERE Accounting = ?1 AND Control = 'cmbItemScan0' "
            "AND Field = ?2 ORDER BY rowid LIMIT 1"));
        scan.bind(1, source.accounting);
        scan.bind(2, source.scanField);
        layout.scanPosition = positionOf(scan);
    }
    {
        Statement ret = acc.prepare(QStringLiteral("SELECT Position FROM tblImport WHERE "
                                                   "Accounting = ?1 AND Field = ?2 ORDER BY "
                                                   "rowid LIMIT 1"));
        ret.bind(1, source.accounting);
        ret.bind(2, source.returnField);
        layout.returnPosition = positionOf(ret);
    }
    {
        // Without a description row the description is empty (" "), not the scan code.
        Statement desc = acc.prepare(
            QStringLiteral("SELECT Position, Field FROM tblImport WHERE Accounting = ?1 AND "
                           "Control = 'cmbItemDescrip' ORDER BY rowid LIMIT 1"));
        desc.bind(1, source.accounting);
        if (desc.step()) {
            const QVariant v = desc.column(0);
            layout.descriptionPosition = v.isNull() ? 0 : v.toInt();
            layout.descriptionField = desc.column(1).toString();
        }
    }
    {
        Statement excluded = acc.prepare(
            QStringLiteral("SELECT Code FROM tblExclude WHERE Accounting = ?1 AND Type = "
                           "'Products' AND [Exclude] <> 0 AND Code IS NOT NULL ORDER BY rowid"));
        excluded.bind(1, source.accounting);
        while (excluded.step()) {
            layout.excluded.append(excluded.column(0).toString());
        }
    }
    {
        // Also without exclusions: the kind tells group items and the kinds never imported.
        Statement where = acc.prepare(
            QStringLiteral("SELECT location FROM tblExcludeLocation WHERE accounting = ?1 AND "
                           "type = 'Products' ORDER BY rowid LIMIT 1"));
        where.bind(1, source.accounting);
        layout.kindPosition = positionOf(where);
    }
    return layout;
}

QString iifKindExclusion(QStringView kind, const QStringList& excluded) {
    // Subtotals, sales tax items and groups, and payments are lines of an invoice that the
    // accounting program computes or books; no one sells them over the counter.
    static const char* const kNeverItems[] = {"SUBT",    "COMPTAX", "STAX",
                                              "STAXGRP", "PMT",     "PAYMENT"};
    for (const char* code : kNeverItems) {
        if (kind == QLatin1String(code)) {
            return QStringLiteral("Item Kind %1 Is Not Imported").arg(kind);
        }
    }
    for (const QString& code : excluded) {
        if (kind == code || (kind == u"GRP" && code == u"GROUP")) {
            return QStringLiteral("Item Kind %1 Is Excluded").arg(kind);
        }
    }
    return {};
}

void offerEntry(ItemRecordSink& out, QStringView scan, QStringView ret, QStringView description,
                qint64 where) {
    if (const QString nul = nulCharacterError(scan, ret, description); !nul.isEmpty()) {
        offerRejected(out, {nul}, scan, ret, where);
        return;
    }
    ItemRecord r;
    r.kind = ItemRecord::Kind::Entry;
    r.scan = scan;
    r.ret = ret;
    r.description = description;
    r.where = where;
    out.record(r);
}

void offerRejected(ItemRecordSink& out, const QStringList& reasons, QStringView scan,
                   QStringView ret, qint64 where) {
    ItemRecord r;
    r.kind = ItemRecord::Kind::Rejected;
    r.reasons = reasons;
    r.scan = scan;
    r.ret = ret;
    r.where = where;
    out.record(r);
}

void offerSkipped(ItemRecordSink& out, const QString& reason, bool excluded, qint64 where) {
    ItemRecord r;
    r.kind = ItemRecord::Kind::Skipped;
    r.reasons = QStringList{reason};
    r.excluded = excluded;
    r.where = where;
    out.record(r);
}

AppError lineTooLong(const QString& path, qint64 lineNumber) {
    return AppError(ErrNo::kPathFileAccessError,
                    QStringLiteral("Line %1 of %2 is longer than %3 bytes: this is not an item "
                                   "list. Nothing was imported.")
                        .arg(lineNumber)
                        .arg(path)
                        .arg(kMaxLineBytes));
}

void expectWholeFileRead(const TextLineReader& reader, const QString& path) {
    if (reader.position() != reader.size()) {
        throw AppError(ErrNo::kDeviceIoError,
                       QStringLiteral("The file %1 changed while it was read. Nothing was "
                                      "imported.")
                           .arg(path));
    }
}

int textFieldSize(const Database& db, const QString& table, const QString& field) {
    for (const FieldInfo& f : db.fields(table)) {
        if (f.name.compare(field, Qt::CaseInsensitive) == 0) {
            return f.type == FieldType::kText ? f.size : 0;
        }
    }
    return 0;
}

} // namespace import_detail
