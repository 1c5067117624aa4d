// Reading the item lines of an IIF export.
#include "import/IifItemReader.h"

#include "import/ImportSupport.h"
#include "store/TextFile.h"

#include <QHash>

using namespace import_detail;

namespace {

// Turns the lines of an IIF export into skipped, rejected or entry records for a sink. open() has
// to run before read(), since it creates the line reader and loads the layout that read() uses.
// read() goes through the file once and carries two things from line to line: the columns in
// force, which an INVITEM header replaces, and whether the line lies inside a group. Field values
// are views into the current line or into a store beside it, so they last only until the next line
// is read.
constexpr QChar kTab = u'\t';
constexpr int kIifScanLimit = 100;
constexpr int kIifReturnLimit = 160;
constexpr int kIifDescriptionLimit = 253;

// An IIF value: trimmed of spaces; in double quotes at both ends it loses them and a
// doubled quote inside is one quote. A lone quote or apostrophe at one end stays.
QStringView iifValue(QStringView raw, QString& storage) {
    QStringView v = trimSpaces(raw);
    // The size test keeps a lone quote from counting as both ends: one quote character stays as it
    // is, two become an empty value.
    if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"') {
        v = v.sliced(1, v.size() - 2);
        // Only a value with doubled quotes is copied: "6"" pipe" becomes 6" pipe in `storage`. The
        // result then points into `storage`, which must outlive it.
        if (v.contains(u"\"\"")) {
            storage = v.toString();
            storage.replace(QStringLiteral("\"\""), QStringLiteral("\""));
            return storage;
        }
    }
    return v;
}

// The columns of one IIF header: each name at its first column (1-based).
class IifHeader {
public:
    void read(QStringView line) {
        m_columns.clear();
        int column = 0;
        for (QStringView name : line.split(kTab)) {
            // Counted before the blank test, so a nameless column still takes its place: with
            // NAME, a blank and DESC after the keyword, NAME is 2 and DESC is 4.
            ++column;
            const QString key = trimSpaces(name).toString().toUpper();
            if (!key.isEmpty() && !m_columns.contains(key)) {
                m_columns.insert(key, column);
            }
        }
    }
    // The column of a name, else the stored position.
    int columnOf(const QString& name, int fallback) const {
        const QString key = name.trimmed().toUpper();
        return key.isEmpty() ? fallback : m_columns.value(key, fallback);
    }

private:
    QHash<QString, int> m_columns;
};

} // namespace

namespace import_detail {

bool isIifRecord(QStringView line, QLatin1String keyword) {
    // The prefix and size tests come first so that the index stays in range. "ENDGRP" alone
    // matches, "ENDGRPS" does not.
    return line.startsWith(keyword) &&
           (line.size() == keyword.size() || line[keyword.size()] == kTab ||
            line[keyword.size()] == u' ');
}

} // namespace import_detail

IifItemReader::IifItemReader(IifSource source, QString accsysPath)
    : m_source(std::move(source)), m_accsysPath(std::move(accsysPath)) {}

// Defined here because the header only forward-declares TextLineReader, and unique_ptr needs the
// complete type to delete it.
IifItemReader::~IifItemReader() = default;

ProgressPlan IifItemReader::open(bool preview) {
    m_lines = std::make_unique<TextLineReader>(m_source.path);
    m_lines->setMaxLineBytes(kMaxLineBytes);
    m_layout =
        readIifLayout(m_accsysPath, m_source.accounting, m_source.scanField, m_source.returnField);
    ProgressPlan plan;
    if (!preview) {
        plan.preparing = QStringLiteral("Preparing To Import File...");
    }
    plan.working = preview ? QStringLiteral("Loading Import File for Preview")
                           : QStringLiteral("Importing File...");
    // The maximum is in lines because read() reports line numbers as its progress.
    plan.maximum = m_lines->lineCount();
    // A progress start above the line count (a large table, a small file) is clamped.
    plan.startAtEntries = !preview;
    plan.done = QStringLiteral("Done!");
    return plan;
}

void IifItemReader::read(const EntryFieldSizes& sizes, ItemRecordSink& out) {
    TextLineReader& reader = *m_lines;
    const IifLayout& layout = m_layout;
    const int scanLimit = within(kIifScanLimit, sizes.scan);
    const int returnLimit = within(kIifReturnLimit, sizes.ret);
    const int descriptionLimit = within(kIifDescriptionLimit, sizes.description);
    struct Columns {
        int scan, ret, description, kind;
    };
    const auto columnsOf = [&layout](const IifHeader* header) {
        if (!header) {
            return Columns{layout.scanPosition, layout.returnPosition, layout.descriptionPosition,
                           layout.kindPosition};
        }
        // Each name falls back on its own, so a header lacking just the description name still
        // places the other columns.
        return Columns{header->columnOf(layout.scanField, layout.scanPosition),
                       header->columnOf(layout.returnField, layout.returnPosition),
                       header->columnOf(layout.descriptionField, layout.descriptionPosition),
                       header->columnOf(QStringLiteral("INVITEMTYPE"), layout.kindPosition)};
    };
    IifHeader header;
    Columns columns = columnsOf(nullptr);
    QString line;
    QList<QStringView> fields;
    // One store for each column: with a shared one, unquoting the return code would overwrite the
    // scan code that a view still points to.
    QString scanStore, retStore, descriptionStore, kindStore;
    qint64 lineNumber = 0;
    bool inGroup = false;
    QString group;
    while (reader.next(line)) {
        ++lineNumber;
        // A header line of whatever keyword ends an open group, but only an INVITEM header changes
        // the columns.
        if (line.startsWith(u'!')) {
            if (isIifRecord(line, QLatin1String("!INVITEM"))) {
                header.read(line);
                columns = columnsOf(&header);
            }
            inGroup = false;
        } else if (isIifRecord(line, QLatin1String("ENDGRP"))) {
            inGroup = false;
        } else if (line.startsWith(QLatin1String("INVITEM"))) {
            // A cut item line stops the read, because its last fields would be incomplete or
            // absent.
            if (reader.lastLineCut()) {
                throw lineTooLong(m_source.path, lineNumber);
            }
            fields = QStringView(line).split(kTab);
            // A line with fewer fields than the column number gives an empty value, which for a
            // scan or return code leads to rejection.
            const auto value = [&fields](int column, QString& storage) {
                return column >= 1 && column <= fields.size()
                           ? iifValue(fields.at(column - 1), storage)
                           : QStringView();
            };
            const QStringView scan = value(columns.scan, scanStore);
            const QStringView ret = value(columns.ret, retStore);
            const QStringView kind = value(columns.kind, kindStore);
            // Tested before the kind, so a component of an excluded kind is reported as part of
            // its group and not as excluded.
            if (inGroup) {
                offerSkipped(out, QStringLiteral("Part of Group %1").arg(group), false, lineNumber);
            } else if (const QString why = iifKindExclusion(kind, layout.excluded);
                       !why.isEmpty()) {
                offerSkipped(out, why, true, lineNumber);
                // An excluded group still opens a group; otherwise its components would be
                // imported as items of their own.
                inGroup = kind == u"GRP";
                group = ret.toString();
            } else {
                // The group opens before its codes are checked, so the components of a rejected
                // group are skipped too. The name is copied because `ret` views a line that is
                // about to be replaced.
                if (kind == u"GRP") {
                    inGroup = true;
                    group = ret.toString();
                }
                QStringList problems;
                if (scan.isEmpty() || ret.isEmpty()) {
                    if (scan.isEmpty()) {
                        problems << QStringLiteral("Scan Code is blank");
                    }
                    if (ret.isEmpty()) {
                        problems << QStringLiteral("Return Code is blank");
                    }
                } else {
                    if (scan.size() > scanLimit) {
                        problems << QStringLiteral("Scan Code is longer than %1 characters")
                                        .arg(scanLimit);
                    }
                    if (ret.size() > returnLimit) {
                        problems << QStringLiteral("Return Code is longer than %1 characters")
                                        .arg(returnLimit);
                    }
                }
                if (!problems.isEmpty()) {
                    offerRejected(out, problems, scan, ret, lineNumber);
                } else {
                    // Unlike the codes, a description that is too long is cut and the entry kept.
                    const QStringView description = value(columns.description, descriptionStore);
                    offerEntry(out, scan, ret, orBlank(description.left(descriptionLimit)),
                               lineNumber);
                }
            }
        }
        out.progressed(lineNumber);
    }
    // The loop ends on the first false from next(), whatever the cause, so this check must follow
    // it and precede the caller's commit.
    expectWholeFileRead(reader, m_source.path);
}
