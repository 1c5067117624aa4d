// The item source formats the program reads.
#include "import/SourceFormats.h"

#include "import/DelimitedItemReader.h"
#include "import/IifItemReader.h"
#include "store/TextFile.h"

#include <utility>

namespace {

// Holds the table of item source formats and answers questions from it: the kind a file name
// belongs to, the dialog filter, whether a chosen file is acceptable, and the reader for it. The
// table is built at the first call of sourceFormats and stays unchanged, so pointers into it
// remain valid. A format counts for a name or for the filter only when the accounting system's
// flag offers it. Its place in the table decides both the order in the dialog and which format
// wins a name.
std::unique_ptr<ItemReader> iifReader(const SourceRequest& r) {
    return std::make_unique<IifItemReader>(IifSource{.path = r.path,
                                                     .accounting = r.accounting,
                                                     .scanField = r.scanField,
                                                     .returnField = r.returnField},
                                           r.accsysPath);
}

std::unique_ptr<ItemReader> tabReader(const SourceRequest& r) {
    // The delimiter given here has to match the one makeFormats sets for this kind, which is what
    // delimiterOfKind answers.
    return std::make_unique<DelimitedItemReader>(r.path, u'\t', r.columns);
}

std::unique_ptr<ItemReader> commaReader(const SourceRequest& r) {
    return std::make_unique<DelimitedItemReader>(r.path, u',', r.columns);
}

// offeredBy must not be null, since SourceFormat::offered reads the flag through it without a
// test.
SourceFormat format(int kind, QStringList endings, bool AccountingCapabilities::*offeredBy,
                    QString dialogFilter,
                    std::unique_ptr<ItemReader> (*makeReader)(const SourceRequest&)) {
    SourceFormat f;
    f.kind = kind;
    f.endings = std::move(endings);
    f.offeredBy = offeredBy;
    f.dialogFilter = std::move(dialogFilter);
    f.makeReader = makeReader;
    return f;
}

QList<SourceFormat> makeFormats() {
    QList<SourceFormat> formats;
    // A saved company document is QuickBooks' own answer to the item query.
    formats.append(format(SourceKind::kQuickBooks,
                          {QStringLiteral(".qbw"), QStringLiteral(".qbxml")},
                          &AccountingCapabilities::UseQBSDK,
                          QStringLiteral("|QuickBooks Company File(*.qbw)|*.QBW "
                                         "|QuickBooks Company Document(*.qbxml)|*.QBXML"),
                          nullptr));
    SourceFormat iif =
        format(SourceKind::kIif, {QStringLiteral(".iif")}, &AccountingCapabilities::UseIFF,
               QStringLiteral("|IIF File(*.iif)|*.IIF"), iifReader);
    // Sends a chosen .iif file on to the content test in checkChosenSource instead of accepting it
    // by its name.
    iif.checkedAsItemExport = true;
    // The IIF preview shows its first row without the unit.
    iif.previewShowsUnit = false;
    // append stores a copy, so the flags have to be set before this line.
    formats.append(iif);
    SourceFormat tab =
        format(SourceKind::kTab, {QStringLiteral(".txt")}, &AccountingCapabilities::UseTDF,
               QStringLiteral("|Tab Delimited File(*.txt)|*.TXT"), tabReader);
    tab.delimiter = u'\t';
    formats.append(tab);
    SourceFormat comma =
        format(SourceKind::kComma, {QStringLiteral(".csv")}, &AccountingCapabilities::UseCSV,
               QStringLiteral("|Comma Separated Values File(*.csv)|*.CSV"), commaReader);
    comma.delimiter = u',';
    formats.append(comma);
    return formats;
}

// Whether a name ends in `ending` and holds more than it (".csv" alone names no file).
bool endsIn(const QString& source, const QString& ending) {
    return source.size() > ending.size() && source.endsWith(ending, Qt::CaseInsensitive);
}

} // namespace

const QList<SourceFormat>& sourceFormats() {
    // Built once, on first use; later calls return the same list.
    static const QList<SourceFormat> formats = makeFormats();
    return formats;
}

const SourceFormat* sourceFormat(int kind) {
    for (const SourceFormat& f : sourceFormats()) {
        if (f.kind == kind) {
            // Points into the static list, so the caller must not delete it.
            return &f;
        }
    }
    return nullptr;
}

int sourceKindOf(const QString& source, const AccountingCapabilities& caps) {
    for (const SourceFormat& f : sourceFormats()) {
        // An ending of a format that is not offered counts as unknown: without UseCSV, items.csv
        // gives kNone.
        if (!f.offered(caps)) {
            continue;
        }
        for (const QString& ending : f.endings) {
            if (endsIn(source, ending)) {
                return f.kind;
            }
        }
    }
    return SourceKind::kNone;
}

QChar delimiterOfKind(int kind) {
    const SourceFormat* f = sourceFormat(kind);
    return f ? f->delimiter : QChar();
}

QString sourceDialogFilter(const AccountingCapabilities& caps) {
    QString filter = QStringLiteral("All Files (*.*)|*.*");
    for (const SourceFormat& f : sourceFormats()) {
        if (f.offered(caps)) {
            // Each part begins with its own bar, so it can be added directly after the pattern
            // before it.
            filter += f.dialogFilter;
        }
    }
    return filter;
}

ChosenSource checkChosenSource(const QString& path, const AccountingCapabilities& caps,
                               const QString& accounting) {
    const int kind = sourceKindOf(path, caps);
    const SourceFormat* f = sourceFormat(kind);
    // f is null for a name that no offered format claims. Such a file, say items.dat, goes on to
    // the IIF tests below, as an .iif file does.
    if (f && !f->checkedAsItemExport) {
        return ChosenSource::Accepted;
    }
    // Never null, because makeFormats always adds the IIF format.
    const SourceFormat* iif = sourceFormat(SourceKind::kIif);
    if (!iif->offered(caps)) {
        return ChosenSource::WrongType;
    }
    // For Peachtree the file is not opened here, so its content is not tested.
    if (accounting != u"Peachtree" && !isIifProductExport(path)) {
        return ChosenSource::NotItemExport;
    }
    return ChosenSource::Accepted;
}

std::unique_ptr<ItemReader> makeSourceReader(int kind, const SourceRequest& request) {
    const SourceFormat* f = sourceFormat(kind);
    // Two cases give null: an unknown kind, and a known one without a reader function, such as
    // QuickBooks.
    return f && f->makeReader ? f->makeReader(request) : nullptr;
}

bool isIifProductExport(const QString& path) {
    TextLineReader reader(path);
    // Set before the first line is read, so that the limit holds for all of them.
    reader.setMaxLineBytes(64 * 1024);
    QString line;
    for (int i = 0; i < 1000 && reader.next(line); ++i) {
        if (import_detail::isIifRecord(line, QLatin1String("!INVITEM"))) {
            return true;
        }
    }
    return false;
}
