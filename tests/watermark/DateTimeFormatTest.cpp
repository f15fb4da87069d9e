// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/DateTimeFormat.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

namespace {

// Language and territory are both fixed, so names and separators don't depend on the settings of
// the machine running the tests.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
const QLocale kFrench(QLocale::French, QLocale::France);
const QLocale kGerman(QLocale::German, QLocale::Germany);

// Tuesday 5 March 2013, 14:07:09.045
QDateTime Afternoon() { return QDateTime(QDate(2013, 3, 5), QTime(14, 7, 9, 45)); }

// The locale is held by reference, which works because the rows refer to the constants above, and
// these outlive every test.
struct Row {
    const char *name;
    const char *format;
    QDateTime value;
    const QLocale &locale;
    QString expected;
};

TEST(FormatWatermarkDateTime, Letters)
{
    const QDateTime t = Afternoon();
    // Half past midnight and noon are the edges of the 12-hour clock: both must show 12, never 0,
    // when a marker follows the hour.
    const QDateTime night(QDate(2013, 3, 5), QTime(0, 30));
    const QDateTime noon(QDate(2013, 3, 5), QTime(12, 0));
    const QDateTime morning(QDate(2013, 3, 5), QTime(9, 5));
    // A run of one letter is one token, and its neighbours can change its meaning. In "hh:mm" the
    // m follows an hour and gives the minutes, 07; in "hh dd mm" a day stands between, so it gives
    // the month, 03. In "h:nn h am/pm" the marker turns only the second hour into 2, while the
    // first stays 14. Slash and colon stand for the locale's separators, so German dates get full
    // stops.
    const Row rows[] = {
        {"day", "d dd D DD", t, kEnglish, "5 05 5 05"},
        {"day names", "ddd dddd", t, kEnglish, "Tue Tuesday"},
        {"month", "m mm M MM", t, kEnglish, "3 03 3 03"},
        {"month names", "mmm MMMM", t, kEnglish, "Mar March"},
        {"year", "y yy yyy yyyy", t, kEnglish, "13 13 2013 2013"},
        {"hour, minutes, seconds", "h hh n nn s ss", t, kEnglish, "14 14 7 07 9 09"},
        {"milliseconds", "z zz zzz zzzz", t, kEnglish, "45 45 045 045"},
        {"m right after h is minutes", "hh:mm h:m hmm", t, kEnglish, "14:07 14:7 1407"},
        {"m after another letter is the month", "hh dd mm", t, kEnglish, "14 05 03"},
        {"am/pm keeps its case", "h:nn am/pm h:nn AM/PM", t, kEnglish, "2:07 pm 2:07 PM"},
        {"a/p", "hh a/p", t, kEnglish, "02 p"},
        {"ampm uses the locale's texts", "h ampm", t, kEnglish, "2 PM"},
        {"morning", "h:nn am/pm", morning, kEnglish, "9:05 am"},
        {"half past midnight", "h am/pm", night, kEnglish, "12 am"},
        {"noon", "h am/pm", noon, kEnglish, "12 pm"},
        {"24-hour clock without a marker", "h", night, kEnglish, "0"},
        {"marker only counts before the next hour", "h:nn h am/pm", t, kEnglish, "14:07 2 pm"},
        {"era", "e ee gg", t, kEnglish, "2013 2013 A.D."},
        {"separators", "dd/mm/yyyy hh:nn", t, kEnglish, "05/03/2013 14:07"},
        {"other letters, hyphens and spaces are copied", "Q-x bfikloqrw", t, kEnglish, "Q-x bfikloqrw"},
        {"a lone a is copied", "a", t, kEnglish, "a"},
        {"quoted text is copied", "'dd' \"hh\"", t, kEnglish, "dd hh"},
        {"runs are case-sensitive", "Dd", t, kEnglish, "55"},
        {"French names", "dddd d mmmm yyyy", t, kFrench, "mardi 5 mars 2013"},
        {"German date separator", "dd/mm/yyyy", t, kGerman, "05.03.2013"},
        {"empty", "", t, kEnglish, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FormatWatermarkDateTime(QString::fromUtf8(row.format), row.value, row.locale), row.expected);
    }
}

// The whole-date and whole-time letters are the locale's own formats.
TEST(FormatWatermarkDateTime, LocaleFormats)
{
    const QDateTime t = Afternoon();
    for (const QLocale &locale : {kEnglish, kFrench}) {
        SCOPED_TRACE(locale.name().toStdString());
        // The short date is kept because it is compared twice: alone for five d's and as the first
        // half of "c".
        const QString shortDate = locale.toString(t.date(), QLocale::ShortFormat);
        EXPECT_EQ(FormatWatermarkDateTime(QStringLiteral("ddddd"), t, locale), shortDate);
        EXPECT_EQ(FormatWatermarkDateTime(QStringLiteral("dddddd"), t, locale),
                  locale.toString(t.date(), QLocale::LongFormat));
        EXPECT_EQ(FormatWatermarkDateTime(QStringLiteral("t"), t, locale),
                  locale.toString(t.time(), QLocale::ShortFormat));
        // The long time is checked only for the minutes, 07, and the seconds, 09, since its
        // remaining layout is up to the locale.
        const QString longTime = FormatWatermarkDateTime(QStringLiteral("tt"), t, locale);
        EXPECT_TRUE(longTime.contains(QStringLiteral("07")) && longTime.contains(QStringLiteral("09")))
            << longTime.toStdString();
        // "c" is the short date, a space and the long time, so it has to agree with what "tt"
        // gave.
        EXPECT_EQ(FormatWatermarkDateTime(QStringLiteral("c"), t, locale), shortDate + QLatin1Char(' ') + longTime);
    }
}

TEST(LocaleSeparators, FromTheShortFormats)
{
    // These separators replace the slash and colon of a format, which is how "dd/mm/yyyy" becomes
    // "05.03.2013" in German.
    EXPECT_EQ(LocaleDateSeparator(kEnglish), QLatin1Char('/'));
    EXPECT_EQ(LocaleTimeSeparator(kEnglish), QLatin1Char(':'));
    EXPECT_EQ(LocaleDateSeparator(kGerman), QLatin1Char('.'));
    EXPECT_EQ(LocaleDateSeparator(kFrench), QLatin1Char('/'));
}

} // namespace
