// Request sets in qbXML, the accounting program's request language: the country edition
// and version of the set, what happens after an error, and the queries the item reader
// sends (the item list with public custom fields, the custom field definitions of items).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

enum class QbQueryKind { ItemQuery, DataExtDefQuery };

// The values the SDK's message-set request takes, as numbers.
namespace QbOnError {
constexpr int kStop = 0;
constexpr int kContinue = 1;
constexpr int kRollback = 2;
} // namespace QbOnError
namespace QbAssignTo {
constexpr int kItem = 18;
} // namespace QbAssignTo

struct QbQuery {
    QbQueryKind kind = QbQueryKind::ItemQuery;
    QStringList ownerIds;       // item query: whose data extensions come with each item
    QList<int> assignToObjects; // definition query: the object types (QbAssignTo)
};

struct QbRequestSet {
    QString country; // the country edition: "US" (or empty), "CA", "UK"
    int majorVersion = 2;
    int minorVersion = 0;
    int onError = QbOnError::kStop;
    QList<QbQuery> queries;
};

// The version text of a set: the country's prefix ("CA", "UK"; none for the US edition)
// before "<major>.<minor>". A country that is not two or three letters throws
// ErrNo::kQuickBooks, so that it never reaches the document's processing instruction.
QString qbxmlVersionText(const QbRequestSet& set);

// The request set as a qbXML document (UTF-8 text). Throws ErrNo::kQuickBooks for values
// that have no qbXML spelling.
QString qbxmlRequestText(const QbRequestSet& set);

// The name of the response element that answers a query ("ItemQueryRs", "DataExtDefQueryRs").
QString qbxmlResponseName(QbQueryKind kind);
