// A scan as a notice shows it (a tray balloon, the log): one readable line, whatever bytes
// the scanner sent.
#pragma once

#include <QString>

// Control characters as <XX> hex codes, and line noise cut short with its length named.
QString printableScan(const QString& scan);
