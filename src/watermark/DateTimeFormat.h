// SPDX-License-Identifier: GPL-3.0-or-later
// Formatting a date-time with the user-written formats of the date-time BB code
// ("dd/mm/yyyy hh:nn", "dddd", "h:nn am/pm", ...). Letters are case-insensitive;
// names, separators and the short/long date and time formats come from a
// QLocale. See FormatWatermarkDateTime for the letters.
#pragma once

#include <QChar>

class QDateTime;
class QLocale;
class QString;

// Formats `value` with `format`:
//   d dd            day without / with leading zero
//   ddd dddd        short / long day name
//   ddddd dddddd    the locale's short / long date
//   m mm            month (minutes when the last letter token was h or hh)
//   mmm mmmm        short / long month name
//   y yy / yyy yyyy year in two / four digits
//   h hh            hour, 12-hour when an am/pm marker follows before the next h
//   n nn, s ss      minutes, seconds
//   z zz zzz        milliseconds, padded to the letter count
//   t tt            the locale's short / long time
//   c               short date, a space, long time
//   am/pm a/p ampm  the marker as written (am/pm, a/p) or the locale's texts
//   e ee, g gg      year of the era, era name
//   /  :            the locale's date and time separators
//   '...' "..."     copied without the quotes
// Anything else is copied as it is.
QString FormatWatermarkDateTime(const QString &format, const QDateTime &value, const QLocale &locale);

// The separators a locale writes between the parts of a short date and of a
// short time (first non-letter of its formats), "/" and ":" when it has none.
QChar LocaleDateSeparator(const QLocale &locale);
QChar LocaleTimeSeparator(const QLocale &locale);
