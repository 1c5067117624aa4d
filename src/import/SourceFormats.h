// The registry of item source formats: for each kind of source the file endings that name
// it, the accounting system's flag that offers it, its part of the file dialog's filter, and
// the reader of its files. The mapping window, the preview and orvane-import ask here instead
// of knowing the kinds themselves.
#pragma once

#include "import/ImportEngine.h"
#include "import/ItemReader.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// What a reader of a file needs, whatever its kind.
struct SourceRequest {
    QString path;             // the file
    QString accounting;       // the accounting system
    QString scanField;        // IIF: the scan field
    QString returnField;      // IIF: the return field
    QString accsysPath;       // accsys.mdb
    DelimitedColumns columns; // delimited kinds: the columns read
};

struct SourceFormat {
    int kind = SourceKind::kNone;
    QStringList endings;                               // lower case, with the dot
    bool AccountingCapabilities::*offeredBy = nullptr; // the flag that offers the kind
    QString dialogFilter;             // its part of the file dialog's filter, "|Name(*.x)|*.X"
    QChar delimiter;                  // delimited kinds: the field delimiter; else null
    bool checkedAsItemExport = false; // a chosen file must be an item export (IIF)
    bool previewShowsUnit = true;     // the preview's first row shows its unit
    // A reader of a file of this kind; null for QuickBooks, which is read through its link
    // (QuickBooks is asked first, and may answer that it has nothing).
    std::unique_ptr<ItemReader> (*makeReader)(const SourceRequest&) = nullptr;

    bool delimited() const { return !delimiter.isNull(); }
    bool offered(const AccountingCapabilities& caps) const { return caps.*offeredBy; }
};

// Every format, in the order the file dialog lists them.
const QList<SourceFormat>& sourceFormats();

// The format of a kind; null for SourceKind::kNone or an unknown kind.
const SourceFormat* sourceFormat(int kind);

// The file dialog's filter for an accounting system: all files, then each format it offers.
QString sourceDialogFilter(const AccountingCapabilities& caps);

// What Browse makes of a chosen file.
enum class ChosenSource {
    Accepted,
    WrongType,     // the accounting system reads no such file
    NotItemExport, // an IIF file that holds no item list
};
// A file of a kind the system offers is accepted by its name; any other file only as an IIF
// item export when the system reads IIF (a system other than Peachtree checks its content).
// Throws AppError when the content check cannot read the file.
ChosenSource checkChosenSource(const QString& path, const AccountingCapabilities& caps,
                               const QString& accounting);

// A reader of the source the request names, for a kind with files of its own; null for
// QuickBooks and kNone.
std::unique_ptr<ItemReader> makeSourceReader(int kind, const SourceRequest& request);
