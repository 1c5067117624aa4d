// The end of the mapping window's work: what the user is told and shown of its outcome.
#include "mapping/MapController.h"

#include "core/AppSettings.h"
#include "core/ErrorReport.h"
#include "core/Prompter.h"
#include "mapping/MapWorkEnd.h"
#include "mapping/quickbooks/QuickBooksLink.h"
#include "store/DatabaseUse.h"

namespace {

const QString kUpdated = QStringLiteral("The Translation Table Updated Successfully");

} // namespace

// The end of work -------------------------------------------------------------------------

void MapController::workFinished(const std::shared_ptr<WorkEnd>& end) {
    takeProgress();
    if (m_asking) {
        // A question about stopping is still open: its answer no longer matters, but the
        // outcome is shown once it is gone.
        m_pending = end;
        return;
    }
    finishWork(*end);
}

void MapController::finishWork(const WorkEnd& end) {
    const State state = m_state;
    const bool import = isImport();
    m_progress.reset();
    m_dataUse.reset();
    setState(State::Idle);
    const Outcome outcome = end.outcome;
    runHandler([&] {
        if (state == State::FetchingNames) {
            finishNames(end);
            return;
        }
        if (end.quickBooks) {
            // QuickBooks' own outcome first: its status box, or the failure of the call.
            const bool read = quickBooksRead(end);
            if (import) {
                if (read) {
                    finishImport(outcome, &end.qbResult.counts);
                } else {
                    finishImport(outcome == Outcome::Stopped ? outcome : Outcome::Failed, nullptr);
                    Q_EMIT closeButtonFocused();
                }
            } else {
                finishPreview(read || outcome == Outcome::Stopped ? outcome : Outcome::Failed);
            }
            return;
        }
        if (outcome == Outcome::Failed && end.failure) {
            // The work undid everything; the failure is told as any other.
            reportError(*end.failure);
        }
        if (import) {
            finishImport(outcome, &end.counts);
        } else {
            finishPreview(outcome);
        }
    });
    Q_EMIT workEnded(outcome);
    if (m_closeAfterWork) {
        Q_EMIT closeNow();
    }
}

void MapController::finishNames(const WorkEnd& end) {
    Q_EMIT namesMessageShown(false);
    if (m_closeAfterWork) {
        return;
    }
    if (m_kind != SourceKind::kQuickBooks) {
        return; // the source changed to another kind meanwhile
    }
    if (quickBooksLink().CompanyFile != m_namesFor) {
        offerQuickBooksNames(); // another company was named meanwhile
        return;
    }
    Q_EMIT namesArrived(end.names.names);
    if (end.outcome == Outcome::Failed && end.failure) {
        m_context.prompter.message(end.failure->description, QStringLiteral("Error"),
                                   PromptIcon::Warning, PromptButtons::Ok);
    } else if (end.names.failure) {
        m_context.prompter.message(*end.names.failure, kQbMessageTitle, PromptIcon::Warning,
                                   PromptButtons::Ok);
    }
}

// Whether the items were read and stored; otherwise the user has been told why (a failure
// status of QuickBooks, or the failure of the call).
bool MapController::quickBooksRead(const WorkEnd& end) {
    if (end.outcome == Outcome::Failed && end.failure) {
        m_context.prompter.message(end.failure->description, QStringLiteral("Error"),
                                   PromptIcon::Warning, PromptButtons::Ok);
        return false;
    }
    if (end.outcome != Outcome::Done) {
        return false;
    }
    switch (end.qbResult.outcome) {
    case QbReadResult::Outcome::Stored:
        return true;
    case QbReadResult::Outcome::NothingFound:
        m_context.prompter.message(end.qbResult.message, kQbMessageTitle, PromptIcon::Information,
                                   PromptButtons::Ok);
        return false;
    case QbReadResult::Outcome::Failed:
        m_context.prompter.message(end.qbResult.message, kQbMessageTitle, PromptIcon::Warning,
                                   PromptButtons::Ok);
        return false;
    }
    return false;
}

void MapController::finishImport(Outcome outcome, const ImportResult* counts) {
    if (outcome == Outcome::Done && counts) {
        m_lastCounts = *counts;
        // Also when a stop came too late: the table was updated, and the user is told.
        m_context.prompter.message(kUpdated + QStringLiteral("\r\n") + countsText(*counts),
                                   appTitle(), PromptIcon::Information, PromptButtons::Ok);
        Q_EMIT resultShown(countsText(*counts), true, counts->rejected > 0);
        Q_EMIT closeButtonFocused();
        return;
    }
    Q_EMIT resultShown(outcome == Outcome::Stopped
                           ? QStringLiteral("Import cancelled: the translation table is unchanged.")
                           : QStringLiteral("Import failed: the translation table is unchanged."),
                       true, false);
}

void MapController::finishPreview(Outcome outcome) {
    if (outcome == Outcome::Stopped || m_closeAfterWork) {
        Q_EMIT resultShown(QStringLiteral("Preview cancelled."), !m_closeAfterWork, false);
        return;
    }
    // A failed build shows the empty preview, as an unreadable file always did.
    Q_EMIT previewReady(outcome == Outcome::Done);
}
