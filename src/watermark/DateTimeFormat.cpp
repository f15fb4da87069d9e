// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/DateTimeFormat.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace {

// Only A to Z counts, so a letter such as é in a format is no token and Step copies it.
bool IsAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

QChar AsciiUpper(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') ? QChar(char16_t(u - 32)) : c;
}

// `value` with at least `digits` digits.
QString Number(int value, int digits)
{
    // The width is a minimum and cuts nothing: 7 at width 2 gives 07, 2024 at width 2 stays 2024.
    return QStringLiteral("%1").arg(value, digits, 10, QLatin1Char('0'));
}

bool StartsWithNoCase(const QString &text, qsizetype at, QLatin1StringView word)
{
    return QStringView(text).mid(at).startsWith(word, Qt::CaseInsensitive);
}

QChar FirstSeparator(const QString &format, QChar fallback)
{
    // Quoted literals, letters and spaces are passed over, so "d. M. yyyy" gives the dot. A format
    // with nothing else gives the fallback.
    bool quoted = false;
    for (QChar c : format) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && !IsAsciiLetter(c) && !c.isSpace())
            return c;
    }
    return fallback;
}

// The locale's long time format without its time-zone part: the value we format
// has no zone the user chose, and the long time of a watermark is a clock time.
QString LongTimeFormat(const QLocale &locale)
{
    QString f = locale.timeFormat(QLocale::LongFormat);
    // "HH:mm:ss t" loses its t here and the space left at the end in the trim below.
    f.remove(QLatin1Char('t'));
    return f.trimmed();
}

QString EraName(const QLocale &locale)
{
    return locale.language() == QLocale::French ? QStringLiteral("ap. J.-C.") : QStringLiteral("A.D.");
}

// Serves one Run: the output, the last token and the 12-hour flag are not reset between runs.
class Formatter {
public:
    Formatter(const QDateTime &value, const QLocale &locale)
        : FDate(value.date()), FTime(value.time()), FLocale(locale)
    {
    }

    QString Run(const QString &format)
    {
        FFormat = format;
        FAt = 0;
        // Each Step moves FAt forward by at least one character, so the loop ends.
        while (FAt < FFormat.size())
            Step();
        return FOut;
    }

private:
    // Length of the run of `starter` that began just before FAt, consuming it.
    int Count(QChar starter)
    {
        // Starts at 1 because Step has already taken the first letter. The comparison is
        // case-sensitive, so "dD" is two tokens of one letter.
        int count = 1;
        while (FAt < FFormat.size() && FFormat[FAt] == starter) {
            ++count;
            ++FAt;
        }
        return count;
    }

    // After an hour token: does an am/pm marker follow before the next hour
    // token? Quoted text is passed over.
    void LookForMarker()
    {
        bool quoted = false;
        // Scans with its own index and leaves FAt alone, so the text passed over is still
        // formatted by later steps.
        for (qsizetype p = FAt; p < FFormat.size(); ++p) {
            const QChar c = FFormat[p];
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                quoted = !quoted;
            } else if (!quoted && (c == QLatin1Char('a') || c == QLatin1Char('A'))) {
                if (StartsWithNoCase(FFormat, p, QLatin1StringView("am/pm"))
                    || StartsWithNoCase(FFormat, p, QLatin1StringView("a/p"))
                    || StartsWithNoCase(FFormat, p, QLatin1StringView("ampm")))
                    FUse12Hour = true;
                // The first unquoted a ends the search, whether or not it begins a marker.
                return;
            } else if (!quoted && (c == QLatin1Char('h') || c == QLatin1Char('H'))) {
                // The next hour token does its own look-ahead.
                return;
            }
        }
    }

    void Step()
    {
        const QChar starter = FFormat[FAt++];
        QChar token = AsciiUpper(starter);
        if (IsAsciiLetter(token)) {
            // "m" right after an hour means minutes ("hh:mm").
            if (token == QLatin1Char('M') && FLastToken == QLatin1Char('H'))
                token = QLatin1Char('N');
            // Only letters are remembered, so the colon in "hh:mm" leaves H in place and the m
            // turns into N. N is then the last token, so another m group after it is a month
            // again.
            FLastToken = token;
        }
        switch (token.unicode()) {
        case 'Y': {
            const int count = Count(starter);
            // 2005 gives 05 for y or yy and 2005 for longer runs.
            FOut += count <= 2 ? Number(FDate.year() % 100, 2) : Number(FDate.year(), 4);
            break;
        }
        case 'E': {
            const int count = Count(starter);
            // The year is never shortened here, unlike yy.
            FOut += Number(FDate.year(), count == 1 ? 1 : 2);
            break;
        }
        case 'G':
            Count(starter);
            FOut += EraName(FLocale);
            break;
        case 'M': {
            const int count = Count(starter);
            if (count <= 2)
                FOut += Number(FDate.month(), count);
            else
                FOut += FLocale.monthName(FDate.month(),
                                          count == 3 ? QLocale::ShortFormat : QLocale::LongFormat);
            break;
        }
        case 'D': {
            const int count = Count(starter);
            switch (count) {
            case 1:
            case 2: FOut += Number(FDate.day(), count); break;
            case 3: FOut += FLocale.dayName(FDate.dayOfWeek(), QLocale::ShortFormat); break;
            case 4: FOut += FLocale.dayName(FDate.dayOfWeek(), QLocale::LongFormat); break;
            case 5: FOut += FLocale.toString(FDate, QLocale::ShortFormat); break;
            default: FOut += FLocale.toString(FDate, QLocale::LongFormat); break;
            }
            break;
        }
        case 'H': {
            const int count = Count(starter);
            // Must come after Count: with FAt still inside "hh", the look-ahead would stop at the
            // token's own second h.
            LookForMarker();
            int hour = FTime.hour();
            if (FUse12Hour)
                hour = hour == 0 ? 12 : (hour > 12 ? hour - 12 : hour);
            // On the 12-hour clock 0 becomes 12, 12 stays and 13 becomes 1. Runs longer than two
            // letters still pad to two digits.
            FOut += Number(hour, qMin(count, 2));
            break;
        }
        case 'N': FOut += Number(FTime.minute(), qMin(Count(starter), 2)); break;
        case 'S': FOut += Number(FTime.second(), qMin(Count(starter), 2)); break;
        // 7 milliseconds give 7 for z and 007 for zzz or longer.
        case 'Z': FOut += Number(FTime.msec(), qMin(Count(starter), 3)); break;
        case 'T':
            FOut += Count(starter) == 1 ? FLocale.toString(FTime, QLocale::ShortFormat)
                                        : FLocale.toString(FTime, LongTimeFormat(FLocale));
            break;
        case 'C':
            // The whole run is consumed, so "cc" writes the date and time once.
            Count(starter);
            FOut += FLocale.toString(FDate, QLocale::ShortFormat);
            FOut += QLatin1Char(' ');
            FOut += FLocale.toString(FTime, LongTimeFormat(FLocale));
            break;
        case 'A': Marker(starter); break;
        // The slash inside am/pm or a/p does not get here, because Marker moves FAt past it.
        case '/': FOut += LocaleDateSeparator(FLocale); break;
        case ':': FOut += LocaleTimeSeparator(FLocale); break;
        case '\'':
        case '"': {
            // Only the same quote character closes the text, so a double quote between single
            // quotes is copied. Without a closing quote the rest of the format is copied.
            const qsizetype end = FFormat.indexOf(starter, FAt);
            const qsizetype stop = end < 0 ? FFormat.size() : end;
            FOut += QStringView(FFormat).mid(FAt, stop - FAt);
            FAt = end < 0 ? stop : end + 1;
            break;
        }
        // Appends the character as written, not its upper-case form.
        default: FOut += starter; break;
        }
    }

    // An "a" token: one of the am/pm markers, else the letter itself.
    void Marker(QChar starter)
    {
        // Step has already moved past the a, so the marker begins one character back.
        const qsizetype at = FAt - 1;
        const bool afternoon = FTime.hour() >= 12;
        if (StartsWithNoCase(FFormat, at, QLatin1StringView("am/pm"))) {
            // The marker keeps the letter case it was written in.
            FOut += QStringView(FFormat).mid(afternoon ? at + 3 : at, 2);
            // With "Am/Pm" at 15:00 the two characters from offset 3, "Pm", are written, then all
            // five are skipped.
            FAt = at + 5;
        } else if (StartsWithNoCase(FFormat, at, QLatin1StringView("a/p"))) {
            FOut += FFormat[afternoon ? at + 2 : at];
            FAt = at + 3;
        } else if (StartsWithNoCase(FFormat, at, QLatin1StringView("ampm"))) {
            FOut += afternoon ? FLocale.pmText() : FLocale.amText();
            FAt = at + 4;
        } else {
            FOut += starter;
            return;
        }
        // Covers a marker written before the hour, as in "am/pm h", which the hour's forward
        // search cannot see.
        FUse12Hour = true;
    }

    const QDate FDate;
    const QTime FTime;
    // Held by reference, so the locale must outlive the Formatter.
    const QLocale &FLocale;
    QString FFormat;
    qsizetype FAt = 0;
    QString FOut;
    // A space is no token, so an m at the start of a format is a month.
    QChar FLastToken = QLatin1Char(' ');
    bool FUse12Hour = false;
};

} // namespace

QChar LocaleDateSeparator(const QLocale &locale)
{
    return FirstSeparator(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
}

QChar LocaleTimeSeparator(const QLocale &locale)
{
    return FirstSeparator(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
}

// A new Formatter for each call keeps one format's state out of the next.
QString FormatWatermarkDateTime(const QString &format, const QDateTime &value, const QLocale &locale)
{
    return Formatter(value, locale).Run(format);
}
