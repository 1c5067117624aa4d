// Refilling a list of return pattern names from tblAppendStr.
#pragma once

#include <QString>

class QComboBox;

// Empties the list and adds every stored pattern's name in the table's order. Each entry
// whose pattern equals `text` exactly is selected as it is added, and the list's
// `activated` signal is raised for it as for a user's pick; when several match, the last
// one stays selected. When none matches, nothing is selected. Throws on a database
// failure (the list is then left empty).
void UpdateNames(QComboBox* list, const QString& text);
