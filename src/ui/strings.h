#pragma once

#include "app/string_table.h"

#include <QString>

// The text of string id; empty when the table has none.
QString LoadString(int id);

// The text of string id with its first "%s" replaced by argument (taken as it is: a '%' in it is
// no format).
QString FormatString(int id, const QString& argument);
