// SPDX-License-Identifier: GPL-3.0-or-later
// The English codes work in every language, after the language's own, so a
// template written before a language switch keeps working.
#include "watermark/BBCode.h"

#include <gtest/gtest.h>

namespace {

// The order is positional: year, month, day, date-time, destination name, original name. All six
// are plain strings, so swapping two would still compile and only show up in the replaced text.
const TBBCodes kFrench{"%ANNEE%", "%MOIS%", "%JOUR%", "%DATEHEURE%", "%NOMDESTINATION%", "%NOMORIGINAL%"};

TBBCodeContext FrenchWithEnglish()
{
    // The fourth member hands over the English codes as a second set beside the French ones. The
    // clock is fixed, so the expected texts can be written as constants.
    return TBBCodeContext{kFrench, [] { return QDateTime(QDate(2013, 3, 5), QTime(14, 7, 9)); },
                          QLocale(QLocale::English, QLocale::UnitedStates), TBBCodes::English()};
}

TEST(EnglishCodesInFrench, AreReplacedBesideTheFrenchOnes)
{
    const struct {
        const char *Name;
        const char *Text;
        const char *Expected;
    } rows[] = {
        {"original name", "%ORIGINALNAME%", "a.jpg"},
        {"any letter case", "%originalname% %DestinationName%", "a.jpg b.png"},
        {"both languages in one text", "%NOMORIGINAL%/%ORIGINALNAME%", "a.jpg/a.jpg"},
        {"date codes", "%YEAR%-%MONTH%-%DAY% %ANNEE%", "2013-03-05 2013"},
        {"date-time", "%DATETIME%yyyy-mm-dd% %DATEHEURE%hh:nn%", "2013-03-05 14:07"},
        {"date-time code needs its exact spelling, as in English", "%datetime%yyyy%", "%datetime%yyyy%"},
        {"unknown codes stay", "%DATE% %FOO%", "%DATE% %FOO%"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        const QString text = QString::fromUtf8(row.Text);
        // The date pass runs first and expands only year, month and day codes. The file-name pass
        // then puts in the names and expands the date-time codes, so "%DATEHEURE%hh:nn%" becomes
        // "14:07" in the outer call.
        const QString out = ReplaceBBCodeFileNames(ReplaceBBCodeDate(text, FrenchWithEnglish()),
                                                   QStringLiteral("a.jpg"), QStringLiteral("b.png"),
                                                   FrenchWithEnglish());
        EXPECT_EQ(out, QString::fromUtf8(row.Expected));
    }
}

TEST(EnglishCodesInFrench, TheCurrentContextAcceptsThem)
{
    // The program's own context: catalog codes (French built-ins here) plus English.
    EXPECT_EQ(ReplaceBBCodeFileNames(QStringLiteral("%ORIGINALNAME%"), QStringLiteral("a.jpg"), QStringLiteral("b")),
              QStringLiteral("a.jpg"));
}

} // namespace
