// The named keys of CmdKeys.mdb that the command keys dialog offers.
#pragma once

#include <QList>
#include <QString>

#include <optional>

struct CommandKey {
    QString Name;
    QString ToolTip;
    QString Value;            // the return-pattern token the key inserts
    std::optional<int> Ascii; // the key's virtual-key code; none when the row has none
};

// At most `limit` keys of the Keys table of the database at `path`, in the order of their
// Index. A field without a value reads as empty text. Fails on a missing or damaged
// database, table or field.
QList<CommandKey> readCommandKeys(const QString& path, int limit);
