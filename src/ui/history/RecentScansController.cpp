// The recent scans window's commands.
#include "ui/history/RecentScansController.h"

#include "core/AppError.h"
#include "core/AppSettings.h"
#include "core/ErrorNumbers.h"
#include "core/Prompter.h"
#include "scan/ScanHistory.h"
#include "store/ProgramFolder.h"
#include "ui/history/RecentScansModel.h"

#include <QDir>
#include <QSaveFile>
#include <QStringList>

#include <optional>

// Decides which commands a selection allows and carries out copying, clearing and saving for the
// recent scans. Copying works only on the records passed in, while clearing and saving use the
// whole history. The column texts come from RecentScansModel, so a copy matches the table. The
// history, prompter and settings are held by reference and must outlive this object.
RecentScansController::RecentScansController(ScanHistory& history, Prompter& prompter,
                                             const AppSettingsRecord& settings)
    : m_history(history), m_prompter(prompter), m_settings(settings) {}

bool RecentScansController::canCopy(const QList<const ScanRecord*>& selected) {
    return !selected.isEmpty();
}

bool RecentScansController::canMap(const QList<const ScanRecord*>& selected) {
    // The size is tested first because front() must not be called on an empty list.
    return selected.size() == 1 && selected.front()->outcome == ScanHistoryOutcome::NotInTable &&
           selected.front()->scanComplete();
}

bool RecentScansController::canClearOrSave() const {
    return !m_history.isEmpty();
}

// The pointers must not be null, and the lines keep the order of the list. An empty selection
// gives an empty text without the header line.
QString RecentScansController::copyText(const QList<const ScanRecord*>& selected) {
    if (selected.isEmpty()) {
        return {};
    }
    QStringList lines;
    QStringList header;
    for (int c = 0; c < RecentScansModel::ColumnCount; ++c) {
        header << RecentScansModel::headerText(c);
    }
    lines << header.join(u'\t');
    for (const ScanRecord* r : selected) {
        QStringList cells;
        for (int c = 0; c < RecentScansModel::ColumnCount; ++c) {
            cells << RecentScansModel::cellText(*r, c);
        }
        lines << cells.join(u'\t');
    }
    return lines.join(u'\n') + u'\n';
}

void RecentScansController::clear() {
    // Comes before the question, so the user is not asked about a list that has nothing in it.
    if (m_history.isEmpty()) {
        return;
    }
    if (m_prompter.message(QStringLiteral("Clear the list of recent scans?"), m_settings.AppTitle,
                           PromptIcon::Question, PromptButtons::YesNo) == PromptAnswer::Yes) {
        m_history.clear();
    }
}

void RecentScansController::saveAs() {
    const QString folder = QDir(dataFolder()).filePath(QStringLiteral("Exports"));
    const std::optional<QString> chosen =
        m_prompter.saveFileName(QStringLiteral("Save Recent Scans"),
                                QDir(folder).filePath(QStringLiteral("RecentScans.csv")),
                                QStringLiteral("CSV Files (*.csv)|*.csv|All (*.*)|*.*"));
    // A name of blanks only is treated like a cancelled dialog.
    if (!chosen || chosen->trimmed().isEmpty()) {
        return;
    }
    // Taken when the file is chosen: scans that arrive meanwhile go into the next one.
    const QByteArray csv = recentScansCsv(m_history);
    // QSaveFile writes to a temporary file and puts it in place of the chosen one only in
    // commit(). If a step fails, a file that was there before keeps its contents.
    QSaveFile file(*chosen);
    // The steps run from left to right and stop at the first failure. A write of fewer bytes than
    // the text holds counts as one too, and the error text then comes from the step that failed.
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
        throw AppError(ErrNo::kPathFileAccessError,
                       QStringLiteral("The recent scans could not be saved in %1: %2")
                           .arg(QDir::toNativeSeparators(*chosen), file.errorString()));
    }
}
