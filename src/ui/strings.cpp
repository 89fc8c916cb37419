/*
 * Turns string-table entries into QString text, decoded as UTF-8, optionally filling one argument.
 */
#include "ui/strings.h"

QString LoadString(int id)
{
    return QString::fromUtf8(StringText(id));
}

QString FormatString(int id, const QString& argument)
{
    QString text = LoadString(id);
    const qsizetype place = text.indexOf(QLatin1String("%s"));
    if (place >= 0)
        text.replace(place, 2, argument);
    return text;
}
