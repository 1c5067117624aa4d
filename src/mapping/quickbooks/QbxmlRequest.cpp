// Request sets written with Qt's XML writer, so that every value is escaped.
#include "mapping/quickbooks/QbxmlRequest.h"

#include "core/AppError.h"

#include <QRegularExpression>
#include <QXmlStreamWriter>

namespace {

// Turns a request set into qbXML text. qbxmlRequestText gets the version from qbxmlVersionText and
// the on-error word from onErrorText, then writes one request element per query in list order. A
// setting without a spelling throws, so the caller never receives partial text. qbxmlResponseName
// names the element the response reader looks for, so it has to stay in step with requestName.
QString onErrorText(int onError) {
    switch (onError) {
    case QbOnError::kStop:
        return QStringLiteral("stopOnError");
    case QbOnError::kContinue:
        return QStringLiteral("continueOnError");
    case QbOnError::kRollback:
        return QStringLiteral("rollbackOnError");
    default:
        throw AppError(
            ErrNo::kQuickBooks,
            QStringLiteral("Unknown on-error setting %1 for a QuickBooks request").arg(onError));
    }
}

QString assignToText(int object) {
    if (object == QbAssignTo::kItem) {
        return QStringLiteral("Item");
    }
    throw AppError(ErrNo::kQuickBooks,
                   QStringLiteral("Unknown object type %1 for a QuickBooks request").arg(object));
}

// A kind other than ItemQuery counts as the definition query. A third kind would need its own
// branch here, in qbxmlResponseName and in the loop of qbxmlRequestText.
QString requestName(QbQueryKind kind) {
    return kind == QbQueryKind::ItemQuery ? QStringLiteral("ItemQueryRq")
                                          : QStringLiteral("DataExtDefQueryRq");
}

} // namespace

QString qbxmlVersionText(const QbRequestSet& set) {
    const QString country = set.country.trimmed().toUpper();
    static const QRegularExpression kCountry(QStringLiteral("^[A-Z]{2,3}$"));
    if (!country.isEmpty() && !kCountry.match(country).hasMatch()) {
        throw AppError(
            ErrNo::kQuickBooks,
            QStringLiteral("\"%1\" is not a QuickBooks country edition").arg(set.country));
    }
    // "US" and an empty country give the same text, such as "2.0", while " ca " with version 3.0
    // gives "CA3.0". The prefix holds letters alone by now, so the chained arg() calls find no
    // stray place marker in it.
    const QString prefix = country == QLatin1String("US") ? QString() : country;
    return QStringLiteral("%1%2.%3").arg(prefix).arg(set.majorVersion).arg(set.minorVersion);
}

QString qbxmlResponseName(QbQueryKind kind) {
    return kind == QbQueryKind::ItemQuery ? QStringLiteral("ItemQueryRs")
                                          : QStringLiteral("DataExtDefQueryRs");
}

QString qbxmlRequestText(const QbRequestSet& set) {
    const QString version = qbxmlVersionText(set);
    const QString onError = onErrorText(set.onError);
    QString text;
    QXmlStreamWriter w(&text);
    w.setAutoFormatting(true);
    w.writeStartDocument();
    w.writeProcessingInstruction(QStringLiteral("qbxml"),
                                 QStringLiteral("version=\"%1\"").arg(version));
    w.writeStartElement(QStringLiteral("QBXML"));
    w.writeStartElement(QStringLiteral("QBXMLMsgsRq"));
    w.writeAttribute(QStringLiteral("onError"), onError);
    int requestId = 0;
    for (const QbQuery& q : set.queries) {
        w.writeStartElement(requestName(q.kind));
        // Ids follow the position in the list, starting at 1: the third query gets "3".
        w.writeAttribute(QStringLiteral("requestID"), QString::number(++requestId));
        // Only the list that belongs to the kind is written; values in the other list are ignored
        // without an error.
        if (q.kind == QbQueryKind::ItemQuery) {
            for (const QString& owner : q.ownerIds) {
                w.writeTextElement(QStringLiteral("OwnerID"), owner);
            }
        } else {
            for (int object : q.assignToObjects) {
                w.writeTextElement(QStringLiteral("AssignToObject"), assignToText(object));
            }
        }
        w.writeEndElement();
    }
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndDocument();
    return text;
}
