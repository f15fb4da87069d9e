// SPDX-License-Identifier: GPL-3.0-or-later
// BB codes of a watermark text: placeholders for the date, a date-time in a
// format the user writes after the code, and the names of the source and
// destination files. The codes themselves are catalog texts, so they follow the
// interface language ("%YEAR%" in English, "%ANNEE%" in French).
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <functional>

// The six codes, as the current language spells them.
struct TBBCodes {
    QString DateYear;            // replaced by the year, four digits
    QString DateMonth;           // month, two digits
    QString DateDay;             // day of the month, two digits
    QString DateTime;            // followed by a format and a closing '%'
    QString FileNameDestination; // name of the file being written
    QString FileNameOriginal;    // name of the source file

    // The current texts of the msg_BBCode... catalog entries.
    static TBBCodes FromCatalog();
    // The English codes (%YEAR%, %DATETIME%, %ORIGINALNAME%, ...).
    static TBBCodes English();
};

// What an expansion reads besides the text.
struct TBBCodeContext {
    TBBCodeContext() = default;
    TBBCodeContext(TBBCodes codes, std::function<QDateTime()> clock, QLocale locale,
                   TBBCodes alsoAccepted = TBBCodes())
        : Codes(std::move(codes)), Clock(std::move(clock)), Locale(std::move(locale)),
          AlsoAccepted(std::move(alsoAccepted))
    {
    }

    TBBCodes Codes;
    std::function<QDateTime()> Clock; // read once per replacement
    QLocale Locale;                   // names, separators, date and time formats
    // Codes accepted as well, after Codes, so a template written in one
    // language keeps working after a switch; empty codes match nothing.
    TBBCodes AlsoAccepted;

    // Catalog codes (and the English ones as AlsoAccepted), the local clock
    // and the user's locale (QLocale()).
    static TBBCodeContext Current();
};

// Replaces every year, month and day code, regardless of letter case, in that
// order. An empty text stays empty.
QString ReplaceBBCodeDate(const QString &text);
QString ReplaceBBCodeDate(const QString &text, const TBBCodeContext &context);

// Replaces the destination-name and then the original-name code (regardless of
// case), then expands the date-time codes with ReplaceBBCodeDateTime.
QString ReplaceBBCodeFileNames(const QString &text, const QString &originalName,
                               const QString &destinationName);
QString ReplaceBBCodeFileNames(const QString &text, const QString &originalName,
                               const QString &destinationName, const TBBCodeContext &context);

// Expands "<code><format>%" where the format is one or more ASCII letters,
// hyphens, slashes, colons or spaces (FormatWatermarkDateTime reads it). Nothing
// happens unless the code occurs spelled exactly as the catalog spells it; the
// matches themselves ignore case, and each match's exact text is replaced
// everywhere it occurs.
QString ReplaceBBCodeDateTime(const QString &text);
QString ReplaceBBCodeDateTime(const QString &text, const TBBCodeContext &context);
