// Refilling a list of return pattern names from tblAppendStr.
#pragma once

#include <QString>

#include <functional>

class QComboBox;

// Empties the list and adds every stored pattern's name in the table's order. Each entry
// whose pattern equals `text` exactly is selected as it is added and picked: by `pick`
// (with its index) when given, whose failure ends the refill and is passed on, else by
// raising the list's `activated` signal as for a user's pick. When several match, the
// last one stays selected. When none matches, nothing is selected. Throws on a database
// failure (the list is then left empty).
void UpdateNames(QComboBox* list, const QString& text,
                 const std::function<void(int index)>& pick = {});
