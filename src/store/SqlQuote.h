// Quoting of names and values placed between single quotes in SQL text.
#pragma once

#include <QString>

// Doubles every "'" and rebuilds every "|" from its character code, so that the text can
// stand inside a single-quoted literal. Null passes through unchanged.
QString SqlQuote(const QString& text);
