// Runs the program's SQL texts, written in the desktop engine's dialect, on SQLite.
// The rewrite looks only outside quoted literals, so values never change meaning.
#pragma once

#include <QString>

// Rewrites one SQL text for SQLite:
//   &                 -> ||         (text concatenation)
//   chr( / chr$(      -> char(
//   DELETE * / DELETE t.* FROM -> DELETE FROM
//   True / False      -> -1 / 0     (yes/no values as the engine stores them)
//   "text"            -> 'text'     (double quotes delimit text literals in that dialect)
//   Index, Default    -> "Index", "Default" (SQLite keywords used as field names)
//   'a' & chr(124) & 'b' -> 'a|b' (a literal joined with constant characters and literals
//                     becomes one literal, however long the chain)
// Single-quoted literals and [bracketed] names otherwise pass through unchanged.
QString adaptSql(const QString& sql);

// Quotes a table or field name as an SQLite identifier.
QString quoteIdentifier(const QString& name);
