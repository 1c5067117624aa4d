// Helpers for writing the server's text of a statement.
#include "store/EngineSql.h"

#include "store/PgSupport.h"
#include "store/SqlDialect.h"

QString pgName(const QString& name) {
    return quoteIdentifier(name);
}

QString pgKeyFold(const QString& expr) {
    return store_detail::serverKeyFold(expr);
}
