// orvane-import: builds the translation table from an item file, for scripts and scheduled
// updates, with the same engine as the mapping window.
//
//   orvane-import [--folder DIR] [--accounting NAME] [--scan-field NAME]
//                 [--return-field NAME] [--description-field NAME] [--header]
//                 [--preview] FILE
//
// Exit status: 0 done; 1 the import failed and nothing changed; 2 wrong arguments.
#include "app/CommandLineError.h"
#include "core/AppError.h"
#include "core/AppSettings.h"
#include "import/ImportDriver.h"
#include "import/ImportEngine.h"
#include "import/SourceFormats.h"
#include "mapping/quickbooks/QuickBooksLink.h"
#include "store/Database.h"
#include "store/DatabaseLocator.h"
#include "store/ProgramFolder.h"
#include "store/ServerSchema.h"
#include "store/Settings.h"
#include "store/SettingsStore.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <optional>

#ifdef Q_OS_UNIX
#include <unistd.h>
#else
#include <io.h>
#endif

namespace {

// Turns the command line into one import run and reports it through output and exit status.
// Arguments become an Options record, then run() picks the program folder, loads the settings,
// derives the source kind from the file and the accounting system, and settles the fields or
// columns to read. QuickBooks sources go through the installed reader, other kinds through an
// ItemReader; both either write a preview and print it back, or import into the located database
// and print counts. Results go to stdout, progress and errors to stderr. The failure helpers end
// the process, so code after a check can rely on it having passed.
const char* const kUsage =
    "Usage: orvane-import [--folder DIR] [--accounting NAME] [--scan-field NAME]\n"
    "                     [--return-field NAME] [--description-field NAME] [--header]\n"
    "                     [--preview] FILE\n"
    "Imports an item file into the translation table of Velmora Translator: an IIF item\n"
    "export (.iif), a tab-delimited file (.txt) or a comma-separated file (.csv) of return,\n"
    "scan and description columns, or the item list of a QuickBooks company: a saved company\n"
    "document (.qbxml), or on Windows the company file itself (.qbw) through the QuickBooks\n"
    "SDK. The kind comes from the file's ending and what the accounting system offers. It\n"
    "can run while the program runs: a scan looked up meanwhile sees the table as it was\n"
    "before or as it is after the import.\n"
    "  --folder DIR          the program folder holding dbscan.mdb and accsys.mdb\n"
    "                        (default: the folder the program itself uses)\n"
    "  --accounting NAME     the accounting system (default: the one stored in the settings)\n"
    "  --scan-field NAME     IIF, QuickBooks: the item field that becomes the scan code\n"
    "                        (default: the mapping window's last choice);\n"
    "                        .txt, .csv: the column, by number or name (default: 2)\n"
    "  --return-field NAME   IIF: the item field that becomes the return code\n"
    "                        (default: the mapping window's last choice);\n"
    "                        .txt, .csv: the column, by number or name (default: 1)\n"
    "  --description-field NAME\n"
    "                        .txt, .csv: the description column, by number or name\n"
    "                        (default: 3)\n"
    "  --header              .txt, .csv: the first line names the columns and is not an item\n"
    "  --preview             write nothing to the translation table: print the entries the\n"
    "                        import would write as scan<TAB>return lines, then each line it\n"
    "                        would reject or leave out as #<TAB>reason<TAB>where\n"
    "  --help, --version\n"
    "A field or column that the accounting system or the file does not have is refused\n"
    "with the list of those it has (exit status 2).\n"
    "The import writes to the database the program uses (the shared one when sharing is on)\n"
    "and ends with the line \"added A, updated U, deleted D, rejected R, excluded E\" (R:\n"
    "lines listed in tblImportErrors; E: item lines left out for their kind). Exit status:\n"
    "0 done; 1 the import failed and nothing changed; 2 wrong arguments.\n"
    "\n"
    "orvane-import [--folder DIR] --init-shared URI creates or upgrades tblScanReturn,\n"
    "tblManual, tblAppendStr and tblImportErrors on a PostgreSQL server\n"
    "(postgresql://user@host:port/dbname; the password from ~/.pgpass or PGPASSWORD) from\n"
    "the local dbscan.mdb, in one transaction; tables already there are never emptied.\n";

// The optional members keep "not given" apart from "given but empty", because a missing one falls
// back to a stored or built-in choice. For folder, file and initShared an empty string means not
// given.
struct Options {
    QString folder;
    std::optional<QString> accounting;
    std::optional<QString> scanField;
    std::optional<QString> returnField;
    std::optional<QString> descriptionField;
    bool header = false;
    bool preview = false;
    QString file;
    QString initShared; // --init-shared URI
};

void printOut(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stdout);
}

void printErr(const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stderr);
}

// One line, whatever the description holds.
[[noreturn]] void fail(const QString& message) {
    QString line = message;
    // Pairs go first, so that a CRLF becomes one space and not two.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(u'\r', u' ').replace(u'\n', u' ');
    // Puts results already printed ahead of the error when both streams end up in the same log.
    std::fflush(stdout);
    printErr(QStringLiteral("orvane-import: ") + line + u'\n');
    // Exits without unwinding the stack: destructors of the callers' local objects do not run.
    std::exit(1);
}

// For mistakes in the arguments, including those that show only once the file or the accounting
// system has been read. run() and readQuickBooks() make these checks before they start a preview
// or an import.
[[noreturn]] void usageError(const QString& message) {
    printErr(QStringLiteral("orvane-import: ") + message + u'\n');
    std::fputs("Try 'orvane-import --help'.\n", stderr);
    std::exit(2);
}

// Returns only with a usable set of options; help, version and each refused combination end the
// process here.
Options parseArguments(const QStringList& args) {
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringLiteral("version"));
    const QCommandLineOption folder(QStringLiteral("folder"), QString(), QStringLiteral("DIR"));
    const QCommandLineOption accounting(QStringLiteral("accounting"), QString(),
                                        QStringLiteral("NAME"));
    const QCommandLineOption scanField(QStringLiteral("scan-field"), QString(),
                                       QStringLiteral("NAME"));
    const QCommandLineOption returnField(QStringLiteral("return-field"), QString(),
                                         QStringLiteral("NAME"));
    const QCommandLineOption descriptionField(QStringLiteral("description-field"), QString(),
                                              QStringLiteral("NAME"));
    const QCommandLineOption header(QStringLiteral("header"));
    const QCommandLineOption preview(QStringLiteral("preview"));
    const QCommandLineOption initShared(QStringLiteral("init-shared"), QString(),
                                        QStringLiteral("URI"));
    const QList<QCommandLineOption> options = {help,      version,     folder,           accounting,
                                               scanField, returnField, descriptionField, header,
                                               preview,   initShared};
    QCommandLineParser parser;
    // A single-dash word is one option (-h, or a mistyped -help), never a row of letters.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(options);
    // parse() only reports failure, whereas process() would print its own message and exit with
    // its own status; this way a bad option gets status 2.
    if (!parser.parse(args)) {
        usageError(command_line::parseError(parser, options, args));
    }
    // Comes before the check for FILE, so that --help and --version work alone.
    if (parser.isSet(help)) {
        std::fputs(kUsage, stdout);
        std::exit(0);
    }
    if (parser.isSet(version)) {
        std::printf("orvane-import %s\n", ORVANE_VERSION);
        std::exit(0);
    }
    // A value given twice counts as its last.
    const auto optional = [&parser](const QCommandLineOption& option) -> std::optional<QString> {
        // value() gives an empty string for an option that is absent, which would look the same as
        // one given with an empty value.
        if (!parser.isSet(option)) {
            return std::nullopt;
        }
        return parser.value(option);
    };
    Options o;
    o.folder = parser.value(folder);
    o.accounting = optional(accounting);
    o.scanField = optional(scanField);
    o.returnField = optional(returnField);
    o.descriptionField = optional(descriptionField);
    o.header = parser.isSet(header);
    o.preview = parser.isSet(preview);
    o.initShared = parser.value(initShared);

    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        usageError(QStringLiteral("give exactly one FILE"));
    }
    const bool fileGiven = files.size() == 1;
    if (fileGiven) {
        o.file = files.constFirst();
    }
    if (!o.initShared.isEmpty() && fileGiven) {
        usageError(QStringLiteral("--init-shared takes no FILE"));
    }
    // A name of blanks only counts as no FILE, since run() trims the name before it opens the
    // file.
    if (o.initShared.isEmpty() && (!fileGiven || o.file.trimmed().isEmpty())) {
        usageError(QStringLiteral("no FILE given"));
    }
    // Checked here so that a mistyped folder is reported as a wrong argument instead of failing
    // later when its databases are looked for.
    if (!o.folder.isEmpty() && !QFileInfo(o.folder).isDir()) {
        usageError(QStringLiteral("--folder: no such folder: ") + o.folder);
    }
    return o;
}

// The mapping window's remembered choices of the local settings row.
struct Remembered {
    QString scan;
    QString ret;
};

// A missing settings row and null columns both give empty strings, so callers need to handle only
// "empty".
Remembered rememberedChoices() {
    const std::optional<SettingsRow> row = SettingsStore::instance().readRow();
    Remembered r;
    if (row) {
        r.scan = row->CustomScan.value_or(QString()).trimmed();
        r.ret = row->CustomReturn.value_or(QString());
    }
    return r;
}

// The database the program uses; an unreachable shared one is a failure, not a question.
DatabaseLocation reachableDatabase() {
    const DatabaseLocation where = locateDatabase(appSettings());
    if (!where.reachable()) {
        // fail() does not return, so a location handed back to the caller is reachable.
        fail(QString(where.reason).replace(QStringLiteral("\r\n"), QStringLiteral(" ")) +
             QStringLiteral("; nothing was imported."));
    }
    return where;
}

// Asks about stderr because progress is written there; sending stdout to a file does not switch
// the progress off.
bool stderrIsTerminal() {
#ifdef Q_OS_UNIX
    return ::isatty(STDERR_FILENO) != 0;
#else
    return ::_isatty(_fileno(stderr)) != 0;
#endif
}

ProgressCallback terminalProgress() {
    if (!stderrIsTerminal()) {
        // Without a terminal the callback is empty, which keeps the control characters below out
        // of log files.
        return {};
    }
    return [](const ImportProgress& p) {
        // Position 50 of 200 gives 5000 / 200 = 25 percent; a maximum of zero shows 0 instead of
        // dividing by it.
        const qint64 percent = p.maximum > 0 ? p.position * 100 / p.maximum : 0;
        // The carriage return goes back to the start of the line and the escape sequence clears
        // the rest, so a shorter label leaves nothing of a longer one behind.
        printErr(QStringLiteral("\r%1 %2%\x1b[K").arg(p.label).arg(percent));
        // Only the final label ends the line; what is printed next then starts on a line of its
        // own.
        if (p.label.startsWith(u"Done")) {
            printErr(QStringLiteral("\n"));
        }
        return true;
    };
}

// The built-in field choices of a QuickBooks item (any letter case).
bool isBuiltInQbChoice(const QString& choice) {
    for (const char* builtIn : {"product code", "fullname", "desc", "manufacturerpartnumber"}) {
        // Compares the whole name: "Product Code" matches, "product" does not.
        if (choice.compare(QLatin1String(builtIn), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

void printCounts(const ImportResult& r) {
    printOut(importCountsText(r) + u'\n');
}

// The preview as it stands in tblPreview, one row at a time: the entries as scan<TAB>return,
// then the lines not imported as #<TAB>reason<TAB>where.
void printPreview(const QString& localDatabase) {
    forEachPreviewRow(localDatabase, [](const PreviewRow& row) {
        // A unit of 0 marks a line that is not imported; its scan then holds the reason and its
        // returnValue the place.
        if (row.unit == 0.0) {
            printOut(QStringLiteral("#\t") + row.scan + u'\t' + row.returnValue + u'\n');
        } else {
            printOut(row.scan + u'\t' + row.returnValue + u'\n');
        }
    });
}

// Refuses a field name, naming the known ones (exit status 2).
[[noreturn]] void refuseField(const QString& option, const QString& given, const QStringList& known,
                              const QString& whose) {
    // All four texts go into one arg() call, so a name typed as "%4" is printed as it is and not
    // filled in as a placeholder.
    usageError(
        QStringLiteral("%1: \"%2\" is not a field of %3; known: %4")
            .arg(option, given, whose,
                 known.isEmpty() ? QStringLiteral("none") : known.join(QStringLiteral(", "))));
}

// Refuses a field name that is not among the known ones (any letter case).
void expectKnown(const QString& option, const QString& given, const QStringList& known,
                 const QString& whose) {
    if (!known.contains(given, Qt::CaseInsensitive)) {
        refuseField(option, given, known, whose);
    }
}

// The company's items, as the mapping window reads them. The scan field is --scan-field,
// else the mapping window's last choice when the company offers it (or it is a built-in
// choice), else the first custom field name the company offers; a company without custom
// fields is refused (exit 1) rather than read with every item rejected.
int readQuickBooks(const Options& o, const QString& file, const QString& accounting,
                   const QString& accsys, const AccountingCapabilities& caps,
                   const ProgressCallback& progress) {
    QuickBooksReader& reader = quickBooksReader();
    const QuickBooksLinkRecord link{
        .CompanyFile = file, .Country = caps.Country, .UseSdk7 = caps.UseQBSDK7};
    const QString appName = appSettings().AppTitle;

    // The option is only checked, in any letter case; its value is not passed on to the reader.
    if (o.returnField) {
        // The return code of a QuickBooks item is always its full name.
        expectKnown(QStringLiteral("--return-field"), *o.returnField, {QStringLiteral("FullName")},
                    QStringLiteral("a QuickBooks item"));
    }
    QString choice;
    if (o.scanField) {
        QStringList known = {QStringLiteral("product code"), QStringLiteral("fullname"),
                             QStringLiteral("desc"), QStringLiteral("manufacturerpartnumber")};
        // A built-in choice needs no look at the company, so the custom field names are fetched
        // only for other names.
        if (!isBuiltInQbChoice(*o.scanField)) {
            QStringList names;
            // The call returns a failure text, or nothing when it worked and names has been
            // filled.
            if (const std::optional<QString> failure =
                    reader.GetCustomFieldNames(link, appName, names)) {
                fail(*failure);
            }
            // Blank entries would let an empty --scan-field match and would show up as gaps in the
            // list of known names.
            names.removeAll(QString());
            // Custom field names are exact, as the reader compares them.
            if (!names.contains(*o.scanField)) {
                refuseField(QStringLiteral("--scan-field"), *o.scanField, known + names,
                            QStringLiteral("the company in ") + o.file);
            }
        }
        choice = *o.scanField;
    } else {
        QStringList names;
        if (const std::optional<QString> failure =
                reader.GetCustomFieldNames(link, appName, names)) {
            fail(*failure);
        }
        // The newer path offers the part number in the first place: a choice, not a
        // custom field.
        QStringList customFields = link.UseSdk7 ? names.mid(1) : names;
        customFields.removeAll(QString());
        const QString remembered = rememberedChoices().scan;
        // The remembered choice may come from another company file, so it counts only if this
        // company offers it by exactly that name or it is built in.
        if (!remembered.isEmpty() &&
            (customFields.contains(remembered) || isBuiltInQbChoice(remembered))) {
            choice = remembered;
        } else if (!customFields.isEmpty()) {
            choice = customFields.first();
        } else {
            fail(QStringLiteral("The company in ") + o.file +
                 QStringLiteral(" offers no custom item field: name the scan field with "
                                "--scan-field (for example \"product code\")."));
        }
    }

    QbReadRequest request;
    // For a preview the target below stays unset and the shared database is not looked up, so a
    // preview works even while that database cannot be reached.
    request.update = !o.preview;
    request.choice = choice;
    request.accsysPath = accsys;
    request.accounting = accounting;
    request.localDatabasePath = localDatabasePath();
    if (request.update) {
        const DatabaseLocation where = reachableDatabase();
        request.target.databasePath = where.path;
        request.target.accsysPath = accsys;
        request.target.sharedDatabase = where.status == DatabaseLocation::Status::Shared;
    }
    const QbReadResult result = reader.ReadQuickBooksItems(link, appName, request, progress);
    if (result.outcome != QbReadResult::Outcome::Stored) {
        // Any status but success, "nothing found" included: nothing was changed.
        fail(result.message);
    }
    if (o.preview) {
        // The reader leaves its preview rows in the local database, which is why the same path is
        // used to print them.
        printPreview(request.localDatabasePath);
        return 0;
    }
    printCounts(result.counts);
    return 0;
}

// The order matters: folders first, then settings, then the source kind, then fields, and the
// target database last. Each step uses what the earlier ones found, and a wrong field name is
// refused before the database is located.
int run(const Options& o) {
    // Must come before anything that asks for a path: localDatabasePath(), LoadSettings() and
    // programFolder() below are meant to see this folder. A relative DIR is made absolute first.
    if (!o.folder.isEmpty()) {
        const QString dir = QDir(o.folder).absolutePath();
        setProgramFolders(dir, dir);
    }
    // Setting up the server is a run of its own: it returns before the settings are loaded, and
    // import options given with it have no effect.
    if (!o.initShared.isEmpty()) {
        initSharedServer(localDatabasePath(), o.initShared);
        printOut(QStringLiteral("The shared tables are on %1.\n")
                     .arg(Database::displayPath(o.initShared)));
        return 0;
    }
    LoadSettings();
    AppSettingsRecord& s = appSettings();
    // The option holds for this run only; the accounting name in the settings record is not
    // changed here.
    const QString accounting = o.accounting.value_or(s.Accounting);
    const QString accsys = programFolder() + QStringLiteral("/accsys.mdb");

    // The trimmed name is used to open the file, while messages quote the name as it was typed.
    const QString file = o.file.trimmed();
    if (!FileExists(file)) {
        fail(QStringLiteral("Import File ") + o.file + QStringLiteral(" can not be found."));
    }
    const AccountingCapabilities caps = readAccountingCapabilities(accsys, accounting);
    const int kind = sourceKindOf(file, caps);
    if (kind == SourceKind::kNone) {
        fail(QStringLiteral("Import File ") + o.file +
             QStringLiteral(" is not a valid file for the accounting system \"%1\".")
                 .arg(accounting));
    }

    // kNone has been refused above, so kind stands for a real format here and the result can be
    // dereferenced at once.
    const SourceFormat& format = *sourceFormat(kind);
    const bool delimited = format.delimited();
    // Whether these options fit depends on the kind of file, so parseArguments() could not refuse
    // them.
    if (!delimited && (o.header || o.descriptionField)) {
        usageError(QStringLiteral("--header and --description-field apply to .txt and .csv "
                                  "files only"));
    }
    DelimitedColumns columns;
    if (delimited) {
        columns.header = o.header;
        // The first record is read only when a column is named.
        QStringList choices;
        // Left empty when no column option is given; the lambda below then returns its fallback
        // without looking at it.
        if (o.returnField || o.scanField || o.descriptionField) {
            choices = delimitedColumnChoices(file, format.delimiter, o.header);
        }
        const auto column = [&](const char* option, const std::optional<QString>& given,
                                int fallback) {
            if (!given) {
                return fallback;
            }
            // Columns count from 1, which leaves 0 free to mean that neither a number nor a name
            // matched.
            const int n = delimitedColumnOf(choices, *given);
            if (n == 0) {
                refuseField(QLatin1String(option), *given, choices, QStringLiteral("the file"));
            }
            return n;
        };
        // The value already in columns serves as the fallback, so without options the defaults of
        // DelimitedColumns stay in force.
        columns.returnColumn = column("--return-field", o.returnField, columns.returnColumn);
        columns.scanColumn = column("--scan-field", o.scanField, columns.scanColumn);
        columns.descriptionColumn =
            column("--description-field", o.descriptionField, columns.descriptionColumn);
    }

    // Its two field names are filled in for IIF only. For delimited files they stay empty and the
    // choice travels in columns.
    IifSource iif{file, accounting, QString(), QString()};
    if (kind == SourceKind::kIif) {
        const Remembered r = rememberedChoices();
        // As the mapping window shows them: a remembered scan field that the system does
        // not offer gives its first choice; a remembered return field that is not one of
        // its fields (a custom file's "Column 1") gives the system's return field.
        if (o.scanField) {
            expectKnown(QStringLiteral("--scan-field"), *o.scanField,
                        scanFieldChoices(accsys, accounting),
                        QStringLiteral("\"%1\" to scan").arg(accounting));
            iif.scanField = *o.scanField;
        } else {
            const QStringList choices = scanFieldChoices(accsys, accounting);
            // If the system offers A and B and the remembered field is C, A is taken. With no
            // choices at all the remembered name is kept, because first() must not be called on an
            // empty list.
            iif.scanField = choices.contains(r.scan, Qt::CaseInsensitive) || choices.isEmpty()
                                ? r.scan
                                : choices.first();
        }
        if (o.returnField) {
            expectKnown(QStringLiteral("--return-field"), *o.returnField,
                        fieldsOfAccounting(accsys, accounting),
                        QStringLiteral("\"%1\"").arg(accounting));
            // Passed on in the user's spelling, which may differ in letter case from the name that
            // expectKnown() matched.
            iif.returnField = *o.returnField;
        } else if (isFieldOfAccounting(accsys, accounting, r.ret)) {
            iif.returnField = r.ret;
        } else {
            iif.returnField = returnFieldOf(accsys, accounting);
        }
    }

    const ProgressCallback progress = terminalProgress();
    // Leaves here because the QuickBooks reader fetches and stores the items itself and needs no
    // ItemReader.
    if (kind == SourceKind::kQuickBooks) {
        return readQuickBooks(o, file, accounting, accsys, caps, progress);
    }
    SourceRequest request{.path = file,
                          .accounting = accounting,
                          .scanField = iif.scanField,
                          .returnField = iif.returnField,
                          .accsysPath = accsys,
                          .columns = columns};
    const std::unique_ptr<ItemReader> reader = makeSourceReader(kind, request);
    if (o.preview) {
        const QString local = localDatabasePath();
        // Writes the rows to the local database; printPreview() then reads them back from the same
        // path, so the two calls must keep this order.
        previewItems(*reader, local, progress);
        printPreview(local);
        return 0;
    }

    // Looked up only for a real import, after the source has been accepted.
    const DatabaseLocation where = reachableDatabase();
    ImportTarget target;
    target.databasePath = where.path;
    target.accsysPath = accsys;
    target.sharedDatabase = where.status == DatabaseLocation::Status::Shared;

    const ImportResult r = importItems(*reader, target, progress);
    printCounts(r);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Must exist before QCoreApplication::arguments() is called below.
    QCoreApplication app(argc, argv);
    // The program's name: it names the per-user data folder of an installed program.
    QCoreApplication::setApplicationName(QStringLiteral("Velmora Translator"));
    // Has to be installed before run(), since readQuickBooks() gets its reader through
    // quickBooksReader().
    setQuickBooksReader(std::make_unique<QbxmlQuickBooksReader>());
    const Options o = parseArguments(QCoreApplication::arguments());
    try {
        const int status = run(o);
        std::fflush(stdout);
        return status;
    } catch (const AppError& e) {
        // Both handlers turn an exception into a single error line and exit status 1. No return is
        // needed after them because fail() does not come back.
        fail(e.description);
    } catch (const std::exception& e) {
        fail(QString::fromLocal8Bit(e.what()));
    }
}
