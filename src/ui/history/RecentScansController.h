// What the recent scans window does, without widgets: which commands the selection allows,
// the text a copy puts on the clipboard, emptying the list after a question and saving it
// as CSV to a file the user chooses. The window forwards the user's clicks and shows the
// result; the questions and the file dialog go through the prompter it is given.
#pragma once

#include <QList>
#include <QString>

struct AppSettingsRecord;
class Prompter;
class ScanHistory;
struct ScanRecord;

class RecentScansController {
public:
    // The message boxes are titled with the settings' program title.
    RecentScansController(ScanHistory& history, Prompter& prompter,
                          const AppSettingsRecord& settings);

    // A copy needs a selected row; Map exactly one complete scan that was not in the table;
    // Clear and Save As a list that is not empty.
    static bool canCopy(const QList<const ScanRecord*>& selected);
    static bool canMap(const QList<const ScanRecord*>& selected);
    bool canClearOrSave() const;

    // The rows as shown: a header line, then one line per row, cells separated by tabs.
    static QString copyText(const QList<const ScanRecord*>& selected);
    // Asks, then empties the list; nothing when it is empty.
    void clear();
    // Asks for a file (RecentScans.csv in the data folder's Exports folder offered) and
    // writes the whole list into it as CSV, all at once. Fails with a message naming the
    // file when it cannot be written; a cancelled dialog does nothing.
    void saveAs();

private:
    ScanHistory& m_history;
    Prompter& m_prompter;
    const AppSettingsRecord& m_settings;
};
