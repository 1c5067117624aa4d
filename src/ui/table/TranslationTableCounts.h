// Counting the translation table off the window's thread: the number of entries and the
// ends of the table, read on a connection of their own through a WorkRunner. One count
// runs at a time; a count asked for while an older one runs makes the older one's result
// go nowhere and starts when it has ended. Qt Core only.
#pragma once

#include "core/WorkRunner.h"
#include "ui/table/TranslationTableReader.h"

#include <QObject>
#include <QString>

#include <optional>

class TranslationTableCounts : public QObject {
    Q_OBJECT
public:
    struct Result {
        TranslationTableReader::Extent extent{};
        QString error; // the failure's message; empty when the table was counted
    };

    explicit TranslationTableCounts(QObject* parent = nullptr);

    // Counts the table in the database at `path`; `counted` tells the result. A count
    // asked for before is no longer waited for.
    void start(const QString& path);
    // Stops waiting for the count under way; its result goes nowhere.
    void cancel();
    // Whether a count is asked for and has not been told yet.
    bool pending() const { return m_pending; }
    // Waits for the count asked for; `counted` has told its result when this returns.
    void wait();

Q_SIGNALS:
    void counted(const TranslationTableCounts::Result& result);

private:
    void launch(const QString& path);

    WorkRunner m_runner;
    std::optional<QString> m_next; // asked for while an older count ran
    bool m_pending = false;
};
