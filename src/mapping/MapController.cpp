// The mapping window's decisions, remembered choices and long work.
#include "mapping/MapController.h"

#include "mapping/MapWorkEnd.h"

#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "import/SourceFormats.h"
#include "mapping/quickbooks/QuickBooksLink.h"
#include "scan/SharedDatabaseQuestion.h"
#include "store/DatabaseUse.h"
#include "store/ProgramFolder.h"
#include "store/Settings.h"
#include "ui/common/FeatureWindows.h"

#include <QScopeGuard>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

// Turns the user's actions into jobs for the runner and reports them back as signals. A start
// method gathers paths, settings and the QuickBooks link, then gives startWork() a job holding its
// own copies. The job leaves its result in a shared WorkEnd and its progress in a shared
// ProgressRecord, which takeProgress() forwards. When it is over, workFinished() takes the
// WorkEnd, or parks it in m_pending while a question is open. Closing during work only sets
// m_closeAfterWork, and the window is told to close after the outcome has been handled.
const QString kPreparing = QStringLiteral("Preparing To Import File...");
const QString kGettingItems = QStringLiteral("Getting Items From QuickBooks");
const QString kWindowUse = QStringLiteral("the Item Mapping window");

// Gives the right shift that makes a 64-bit maximum fit an int. For 4294967296, one shift gives
// 2147483648, still one too large, and two give 1073741824, so the result is 2. Maximums that
// already fit, 0 included, give 0.
int progressScale(qint64 maximum) {
    int shift = 0;
    while ((maximum >> shift) > std::numeric_limits<int>::max()) {
        ++shift;
    }
    return shift;
}

} // namespace

MapController::MapController(AppContext& context, QObject* parent)
    : QObject(parent), m_context(context) {
    connect(&m_runner, &WorkRunner::progressValueChanged, this, [this] { takeProgress(); });
    // The preview's table lives in the local database; maintenance must not compact it away
    // under an open window.
    m_localUse = std::make_unique<DatabaseUse>(localPath(), kWindowUse);
}

MapController::~MapController() {
    // Waiting here, in the body, keeps the members alive until the job is over. Members go in
    // reverse order of declaration, so without it the database uses would be released before
    // m_runner.
    m_runner.cancelAndWait();
}

QString MapController::accountingSystem() const {
    return FeatureWindows::currentAccountingSystem();
}

QString MapController::accsysPath() {
    return programFolder() + QStringLiteral("/accsys.mdb");
}

QString MapController::localPath() {
    return localDatabasePath();
}

const QString& MapController::appTitle() const {
    return m_context.settings.current().AppTitle;
}

// Deciding the source kind ----------------------------------------------------------------

int MapController::decideSource(const QString& text) {
    // Stays at its defaults when the definitions cannot be read, and the kind is then decided from
    // those.
    AccountingCapabilities caps;
    // Typing must stay possible with definitions that cannot be read: the source then
    // names nothing usable, and Preview or Update Table says so.
    ignoringFailures([&] { caps = readAccountingCapabilities(accsysPath(), accountingSystem()); });
    m_kind = sourceKindOf(text, caps);
    QuickBooksLinkRecord& link = quickBooksLink();
    if (m_kind == SourceKind::kQuickBooks) {
        link.Country = caps.Country;
        link.UseSdk7 = caps.UseQBSDK7;
        link.CompanyFile = text.trimmed();
    } else if (m_kind != SourceKind::kTab && m_kind != SourceKind::kComma) {
        // A tab- or comma-delimited source leaves the link's company as it was; the remaining
        // kinds clear it.
        link.CompanyFile.clear();
    }
    return m_kind;
}

// Remembered choices ----------------------------------------------------------------------

std::optional<SettingsRow> MapController::storedRow() const {
    return m_context.settings.readRow();
}

// The caller picks the column with a pointer to member. A stored empty text still gives a valid
// QVariant, which tells it apart from nothing stored.
QVariant MapController::storedChoice(std::optional<QString> SettingsRow::*field) const {
    const std::optional<SettingsRow> row = storedRow();
    if (!row) {
        return {};
    }
    const std::optional<QString>& value = (*row).*field;
    return value ? QVariant(*value) : QVariant();
}

void MapController::storeChoicesOnUpdate(const QString& source, const QString& scanChoice,
                                         const QString& returnField) {
    std::optional<QString> customScan;
    // Stays without a value for a null choice. An empty choice becomes a single space, and other
    // text is passed on untrimmed.
    if (!scanChoice.isNull()) {
        customScan = scanChoice.isEmpty() ? QStringLiteral(" ") : scanChoice;
    }
    m_context.settings.saveMapChoices(
        {.Source = source, .CustomScan = customScan, .CustomReturn = returnField}, false);
}

void MapController::storeChoicesOnClose(const QString& source, const QString& scanChoice,
                                        bool firstLineNames) {
    const QString scan = scanChoice.trimmed();
    std::optional<QString> customScan;
    // Null is tested on the choice as given, blank on its trimmed copy: a null choice passes no
    // value, while "" and "   " both pass one space.
    if (!scanChoice.isNull()) {
        customScan = scan.isEmpty() ? QStringLiteral(" ") : scan;
    }
    m_context.settings.saveMapChoices(
        {.Source = source.trimmed().isEmpty() ? QStringLiteral(" ") : source,
         .CustomScan = customScan,
         .CustomReturn = std::nullopt},
        true);
    // write() stores every field, so the current values are read first; otherwise the
    // unit-of-measure choices would fall back to their defaults.
    MapSettings kept = MapSettings::read();
    kept.FirstLineNames = firstLineNames;
    kept.write();
}

// Starting work ---------------------------------------------------------------------------

void MapController::setState(State state) {
    // Set before the signal, so a slot that calls state() or isImport() sees the new state.
    m_state = state;
    Q_EMIT stateChanged(state);
}

// No other work may be running, since m_progress is replaced here. The job shares ownership of its
// WorkEnd and ProgressRecord and gets no pointer to the controller; only the completion uses it.
void MapController::startWork(State state, bool quickBooks, Job job) {
    auto end = std::make_shared<WorkEnd>();
    end->quickBooks = quickBooks;
    auto record = std::make_shared<ProgressRecord>();
    m_progress = record;
    m_runner.start<void>(
        [end, record, job = std::move(job)](QPromise<void>& promise) {
            WorkProgress progress(promise, *record);
            try {
                end->outcome = job(progress, *end) ? Outcome::Done : Outcome::Stopped;
            } catch (...) {
                // Must be called inside the handler, while the exception is still current. The
                // failure travels in the WorkEnd, so the completion handles it like other
                // outcomes.
                end->failure = currentErrorAsAppError();
                end->outcome = Outcome::Failed;
            }
        },
        [this, end](const QFuture<void>&) { workFinished(end); });
    setState(state);
}

void MapController::holdDatabase(const QString& path) {
    m_dataUse = std::make_unique<DatabaseUse>(path, kWindowUse);
    m_lastDataPath = path;
    // The old counts belong to an earlier update, so they go before the new one starts;
    // finishImport() sets them again only on success.
    m_lastCounts.reset();
}

// Taken by value because the database path and the shared flag are filled in here, before the job
// copies the request.
void MapController::startImport(ImportRequest request) {
    // Asked here, on the window's thread: a lost shared database asks Retry/Cancel.
    request.dataPath = DatabasePath();
    request.shared = m_context.settings.current().IsDBShared;
    holdDatabase(request.dataPath);
    startWork(State::Importing, false, [request](WorkProgress& progress, WorkEnd& end) {
        return runImport(request, progress, end.counts);
    });
    Q_EMIT stepShown(kPreparing);
}

// Needs no holdDatabase(): the preview table is in the local database, which m_localUse holds for
// the controller's whole life.
void MapController::startPreview(const ImportRequest& request) {
    startWork(State::Previewing, false, [request](WorkProgress& progress, WorkEnd&) {
        return buildPreview(request, progress);
    });
    Q_EMIT stepShown(request.kind == SourceKind::kIif
                         ? QStringLiteral("Loading Import File for Preview")
                         : kPreparing);
}

QuickBooksWork MapController::quickBooksWork() const {
    // The link is copied, so a source named later through decideSource() does not change the
    // company of a running job. The reader is passed by address and must outlive the job.
    return QuickBooksWork{
        .reader = &quickBooksReader(), .link = quickBooksLink(), .appName = appTitle()};
}

void MapController::startQuickBooksRead(bool update, const QString& choice) {
    const QuickBooksWork work = quickBooksWork();
    QbReadRequest rq;
    rq.update = update;
    rq.choice = choice;
    rq.accsysPath = accsysPath();
    rq.accounting = accountingSystem();
    rq.localDatabasePath = localPath();
    // Only an update has a target database to hold; for a preview the target keeps its defaults.
    if (update) {
        // Asked here, on the window's thread: a lost shared database asks Retry/Cancel.
        rq.target.databasePath = DatabasePath();
        rq.target.accsysPath = rq.accsysPath;
        rq.target.sharedDatabase = m_context.settings.current().IsDBShared;
        holdDatabase(rq.target.databasePath);
    }
    // The true flag makes finishWork() look at the QuickBooks result as well, because a job can
    // end normally and still carry a failure status.
    startWork(update ? State::Importing : State::Previewing, true,
              [work, rq](WorkProgress& progress, WorkEnd& end) {
                  return readQuickBooks(work, rq, progress, end.qbResult);
              });
    Q_EMIT progressed(0, 4);
    Q_EMIT stepShown(kGettingItems);
}

void MapController::offerQuickBooksNames() {
    const QuickBooksWork work = quickBooksWork();
    if (isWorking()) {
        return; // the names are asked again for the company then named
    }
    // Without a company file the call is made right here, with no change of state and no message.
    if (!FileExists(work.link.CompanyFile)) {
        QuickBooksNames names;
        fetchQuickBooksNames(work, names);
        Q_EMIT namesArrived(names.names);
        return;
    }
    // finishNames() compares this with the link's company when the answer comes. If another
    // company was named meanwhile, the answer is dropped and the names are asked for again.
    m_namesFor = work.link.CompanyFile;
    Q_EMIT namesMessageShown(true);
    startWork(State::FetchingNames, false, [work](WorkProgress&, WorkEnd& end) {
        return fetchQuickBooksNames(work, end.names);
    });
}

// While work runs -------------------------------------------------------------------------

void MapController::takeProgress() {
    // finishWork() drops the record, so a progress signal that arrives after it finds nothing to
    // show.
    if (!m_progress) {
        return;
    }
    const std::optional<WorkProgressState> state = m_progress->take();
    // Nothing new was recorded since the last take; several reports may have been covered by one.
    if (!state) {
        return;
    }
    const int shift = progressScale(state->maximum);
    // Value and maximum are shifted alike, which keeps their ratio. A maximum of 0 becomes 1, so
    // the range sent is never empty.
    const int maximum = std::max(static_cast<int>(state->maximum >> shift), 1);
    // A start above the end (a small file into a large table) shows a full bar.
    Q_EMIT progressed(std::clamp(static_cast<int>(state->value >> shift), 0, maximum), maximum);
    // While stopping, the bar may still move but the label keeps saying "Stopping...".
    if (!state->step.isEmpty() && !isStopping()) {
        Q_EMIT stepShown(state->step);
    }
}

void MapController::cancelRequested() {
    // m_asking keeps a second question from opening over the first.
    if (!isWorking() || isStopping() || m_asking || m_state == State::FetchingNames) {
        return;
    }
    const QString question = isImport()
                                 ? QStringLiteral("Stop the import? The translation table stays as "
                                                  "it was before the import.")
                                 : QStringLiteral("Stop building the preview?");
    if (askToStop(question)) {
        stop();
    }
}

bool MapController::askToStop(const QString& question) {
    m_asking = true;
    // Stays No unless the prompt delivers an answer, so a prompt that fails stops nothing.
    PromptAnswer answer = PromptAnswer::No;
    {
        // Clears the flag however the block is left. If it stayed set, later outcomes would be
        // parked in m_pending and never shown.
        const auto done = qScopeGuard([this] { m_asking = false; });
        runHandler([&] {
            answer = m_context.prompter.message(question, appTitle(), PromptIcon::Question,
                                                PromptButtons::YesNo);
        });
    }
    if (m_pending) {
        // The work ended while the question was open: its outcome is shown once the caller
        // has acted on the answer.
        QTimer::singleShot(0, this, [this] {
            // Emptied before finishWork() runs, so the outcome is handled once even if its message
            // boxes let other events in.
            if (const std::shared_ptr<WorkEnd> end = std::exchange(m_pending, nullptr)) {
                finishWork(*end);
            }
        });
    }
    return answer == PromptAnswer::Yes;
}

void MapController::stop() {
    if (!isWorking()) {
        return;
    }
    // This only requests the stop. The job learns of it when a progress update returns false, and
    // may still finish first, in which case the outcome is Done.
    m_runner.cancel();
    // The stopping states still tell an import from a preview, which finishWork() needs to choose
    // the ending.
    setState(isImport() ? State::StoppingImport : State::StoppingPreview);
    Q_EMIT stepShown(QStringLiteral("Stopping..."));
}

bool MapController::closeRequested() {
    if (!isWorking()) {
        return true;
    }
    // A further click on the close box changes nothing while a question is open or closing is
    // already arranged.
    if (m_closeAfterWork || m_asking) {
        return false;
    }
    if (m_state == State::FetchingNames) {
        // Only names are being asked for: the window closes once they have come.
        m_closeAfterWork = true;
        return false;
    }
    const QString question =
        isImport() ? QStringLiteral("An import is running. Stop it and close the window? The "
                                    "translation table stays as it was before the import.")
                   : QStringLiteral("A preview is being built. Stop it and close the window?");
    if (!askToStop(question)) {
        return false;
    }
    // When the work ended while the question was open, its outcome is shown first and the
    // window closes after it.
    m_closeAfterWork = true;
    // Does nothing when the work has already ended; the parked outcome then leads to closeNow()
    // through finishWork().
    stop();
    return false;
}
