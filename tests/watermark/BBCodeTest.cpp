// SPDX-License-Identifier: GPL-3.0-or-later
#include "i18n/LangConsts.h"
#include "i18n/LanguageManager.h"
#include "watermark/BBCode.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Same positional order as the French set below, so each context differs only in the spelling of
// its codes.
const TBBCodes kEnglishCodes{"%YEAR%", "%MONTH%", "%DAY%", "%DATETIME%", "%DESTINATIONNAME%", "%ORIGINALNAME%"};
const TBBCodes kFrenchCodes{"%ANNEE%", "%MOIS%", "%JOUR%", "%DATEHEURE%", "%NOMDESTINATION%", "%NOMORIGINAL%"};

// 14:07:09 on Tuesday 5 March 2013, on every reading of the clock.
TBBCodeContext Context(const TBBCodes &codes)
{
    // No second code set is given here, unlike in the context that adds the English codes. That is
    // why the codes of the other language must come out unchanged in these tests.
    return TBBCodeContext{codes, [] { return QDateTime(QDate(2013, 3, 5), QTime(14, 7, 9)); },
                          QLocale(QLocale::English, QLocale::UnitedStates)};
}

struct Row {
    const char *name;
    const char *text;
    const char *expected;
};

TEST(ReplaceBBCodeDate, YearMonthDay)
{
    // This pass handles year, month and day in any letter case. Date-time and name codes must
    // survive it untouched, because the file-name pass expands them later.
    const Row english[] = {
        {"all three", "%YEAR%-%MONTH%-%DAY%", "2013-03-05"},
        {"any letter case, every occurrence", "%year% %Year% %YEAR%", "2013 2013 2013"},
        {"French codes stay in English", "%ANNEE%", "%ANNEE%"},
        {"date-time and name codes stay", "%DATETIME%yyyy% %ORIGINALNAME%", "%DATETIME%yyyy% %ORIGINALNAME%"},
        {"empty", "", ""},
    };
    for (const Row &row : english) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReplaceBBCodeDate(QString::fromUtf8(row.text), Context(kEnglishCodes)),
                  QString::fromUtf8(row.expected));
    }
    const Row french[] = {
        {"all three", "%ANNEE%-%MOIS%-%JOUR%", "2013-03-05"},
        {"English codes stay in French", "%YEAR%", "%YEAR%"},
    };
    for (const Row &row : french) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReplaceBBCodeDate(QString::fromUtf8(row.text), Context(kFrenchCodes)),
                  QString::fromUtf8(row.expected));
    }
}

TEST(ReplaceBBCodeDate, ReadsTheClockForEachCode)
{
    // The clock ticks over midnight into the new year between readings.
    int readings = 0;
    TBBCodeContext context = Context(kEnglishCodes);
    // This replaces the fixed clock. The first reading is the last second of 2013 and every later
    // one is midnight on 1 January 2014. The counter is captured by reference, so it has to
    // outlive the context.
    context.Clock = [&readings] {
        return ++readings == 1 ? QDateTime(QDate(2013, 12, 31), QTime(23, 59, 59))
                               : QDateTime(QDate(2014, 1, 1), QTime(0, 0));
    };
    // The year takes the first reading, 2013; month and day take later ones, 01 and 01. The mixed
    // result "2013-01-01" pins both a separate reading for each code and the year going first. A
    // single shared reading would give "2013-12-31".
    EXPECT_EQ(ReplaceBBCodeDate(QStringLiteral("%YEAR%-%MONTH%-%DAY%"), context), QStringLiteral("2013-01-01"));
    EXPECT_EQ(readings, 3);
}

TEST(ReplaceBBCodeDateTime, Formats)
{
    // A format runs from the code to the next percent sign and needs at least one character. The
    // exact-case code acts as a gate for the whole text: with "%DATETIME%yyyy%" present,
    // "%datetime%yy%" expands to "13" as well, but alone it stays. A character that may not stand
    // in a format leaves the whole code as typed.
    const Row rows[] = {
        {"example", "Taken %DATETIME%dd/mm/yyyy hh:nn%", "Taken 05/03/2013 14:07"},
        {"lower-case code alone: exact-case test fails", "%datetime%yyyy%", "%datetime%yyyy%"},
        {"exact code present: every spelling expands", "%DATETIME%yyyy% %datetime%yy%", "2013 13"},
        {"full stop is outside the format", "%DATETIME%dd.mm.yyyy%", "%DATETIME%dd.mm.yyyy%"},
        {"digit is outside the format", "%DATETIME%yyyy2%", "%DATETIME%yyyy2%"},
        {"empty format", "%DATETIME%%", "%DATETIME%%"},
        {"code at the end", "x %DATETIME%", "x %DATETIME%"},
        {"hyphens, colons and spaces", "%DATETIME%yyyy-mm-dd hh:nn:ss%", "2013-03-05 14:07:09"},
        {"repeated match replaced everywhere", "%DATETIME%hh% and %DATETIME%hh%", "14 and 14"},
        {"date codes are not expanded here", "%YEAR% %DATETIME%yyyy%", "%YEAR% 2013"},
        {"empty", "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReplaceBBCodeDateTime(QString::fromUtf8(row.text), Context(kEnglishCodes)),
                  QString::fromUtf8(row.expected));
    }
    // With the French set alone, the English date-time code is ordinary text and stays, format
    // included.
    EXPECT_EQ(ReplaceBBCodeDateTime(QStringLiteral("%DATEHEURE%dd/mm/yyyy% %DATETIME%yyyy%"),
                                    Context(kFrenchCodes)),
              QStringLiteral("05/03/2013 %DATETIME%yyyy%"));
}

TEST(ReplaceBBCodeFileNames, NamesThenDateTime)
{
    // Name codes match in any letter case, and the date-time expansion follows in the same call.
    // Year, month and day codes are left for the separate date pass.
    const Row rows[] = {
        {"both names", "%ORIGINALNAME% -> %destinationname%", "IMG_1.jpg -> IMG_1_small.png"},
        {"then the date-time", "%ORIGINALNAME% %DATETIME%yyyy%", "IMG_1.jpg 2013"},
        {"date codes stay for the pass", "%YEAR% %originalname%", "%YEAR% IMG_1.jpg"},
        {"empty", "", ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ReplaceBBCodeFileNames(QString::fromUtf8(row.text), QStringLiteral("IMG_1.jpg"),
                                         QStringLiteral("IMG_1_small.png"), Context(kEnglishCodes)),
                  QString::fromUtf8(row.expected));
    }
    // A name that holds a date-time code is expanded too: the names go in first.
    EXPECT_EQ(ReplaceBBCodeFileNames(QStringLiteral("%NOMORIGINAL%"), QStringLiteral("%DATEHEURE%yyyy%.jpg"),
                                     QString(), Context(kFrenchCodes)),
              QStringLiteral("2013.jpg"));
}

// The codes come from the catalog of the current language.
class BBCodeCatalog : public ::testing::Test {
protected:
    // The messages are shared by the whole program, so the built-in ones are put back after each
    // test. Otherwise a later test would start with the English codes loaded here.
    void TearDown() override { LangConsts::ResetMessages(); }

    // Writes a small language file, loads it through a language manager and makes its messages
    // current. The ASSERT macros need a void function, and a failed one leaves only this helper.
    void LoadEnglish()
    {
        ASSERT_TRUE(FDir.isValid());
        QFile file(FDir.filePath(QStringLiteral("Brimzel.en.lng")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The first three bytes are the UTF-8 byte order mark. The "[" after them is no
        // hexadecimal digit, so the last escape ends there.
        file.write("\xEF\xBB\xBF[Precision Language File]\r\nlanguagename=English\r\n\r\n[constants]\r\n"
                   "msg_BBCodeDateYear=%YEAR%\r\nmsg_BBCodeDateMonth=%MONTH%\r\nmsg_BBCodeDateDay=%DAY%\r\n"
                   "msg_BBCodeDateTime=%DATETIME%\r\nmsg_BBCodeFileNameDestination=%DESTINATIONNAME%\r\n"
                   "msg_BBCodeFileNameOriginal=%ORIGINALNAME%\r\n");
        // Closing flushes the buffered text to disk before the language manager opens the file.
        file.close();
        TLanguageManager lm(FDir.path(), QString());
        lm.SetLanguageCode(QStringLiteral("en"));
        ASSERT_EQ(lm.LastError(), QString());
        LangConsts::ReloadMessages(lm);
    }

    QTemporaryDir FDir;
};

TEST_F(BBCodeCatalog, BuiltInCodesAreFrenchThenTheLanguageReplacesThem)
{
    // The calls without a context read the real clock, so the expected year has to come from
    // today's date.
    const QString year = QString::number(QDate::currentDate().year());
    // The English codes are accepted in every language, after the language's own.
    EXPECT_EQ(ReplaceBBCodeDate(QStringLiteral("%ANNEE%|%YEAR%")), year + QStringLiteral("|") + year);
    EXPECT_EQ(ReplaceBBCodeFileNames(QStringLiteral("%NOMORIGINAL% %DATEHEURE%yyyy%"), QStringLiteral("a.jpg"),
                                     QStringLiteral("b.jpg")),
              QStringLiteral("a.jpg ") + year);

    // From here on the language's own codes are the English ones.
    LoadEnglish();
    EXPECT_EQ(TBBCodes::FromCatalog().DateTime, QStringLiteral("%DATETIME%"));
    // The French codes were only the built-in defaults: once the language supplies its own,
    // "%ANNEE%" is plain text.
    EXPECT_EQ(ReplaceBBCodeDate(QStringLiteral("%ANNEE%|%YEAR%")), QStringLiteral("%ANNEE%|") + year);
    // The exact "%DATETIME%" opens the gate for the lower-case spelling, so both expand to the
    // year.
    EXPECT_EQ(ReplaceBBCodeFileNames(QStringLiteral("%DESTINATIONNAME% %DATETIME%yyyy% %datetime%yyyy%"),
                                     QStringLiteral("a.jpg"), QStringLiteral("b.jpg")),
              QStringLiteral("b.jpg ") + year + QLatin1Char(' ') + year);
    // Without the exact spelling in the text, the lower-case code stays, also with codes from the
    // catalog.
    EXPECT_EQ(ReplaceBBCodeDateTime(QStringLiteral("%datetime%yyyy%")), QStringLiteral("%datetime%yyyy%"));
}

} // namespace
