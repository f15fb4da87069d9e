// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/BBCode.h"

#include "i18n/LangConsts.h"
#include "watermark/DateTimeFormat.h"

#include <QRegularExpression>

namespace {

// Edits text in place. Without the guard, QString::replace would find an empty code at every
// position and put value between all the characters.
void ReplaceNoCase(QString &text, const QString &code, const QString &value)
{
    // An empty code (a language that leaves it blank) matches nothing.
    if (!code.isEmpty())
        text.replace(code, value, Qt::CaseInsensitive);
}

QString Now(const TBBCodeContext &context, const QString &format)
{
    // Calling an empty std::function throws, so a context without a clock falls back to the local
    // time.
    const QDateTime now = context.Clock ? context.Clock() : QDateTime::currentDateTime();
    return FormatWatermarkDateTime(format, now, context.Locale);
}

} // namespace

TBBCodes TBBCodes::FromCatalog()
{
    TBBCodes codes;
    codes.DateYear = LangConsts::Text(QStringLiteral("msg_BBCodeDateYear"));
    codes.DateMonth = LangConsts::Text(QStringLiteral("msg_BBCodeDateMonth"));
    codes.DateDay = LangConsts::Text(QStringLiteral("msg_BBCodeDateDay"));
    codes.DateTime = LangConsts::Text(QStringLiteral("msg_BBCodeDateTime"));
    codes.FileNameDestination = LangConsts::Text(QStringLiteral("msg_BBCodeFileNameDestination"));
    codes.FileNameOriginal = LangConsts::Text(QStringLiteral("msg_BBCodeFileNameOriginal"));
    return codes;
}

TBBCodes TBBCodes::English()
{
    TBBCodes codes;
    codes.DateYear = QStringLiteral("%YEAR%");
    codes.DateMonth = QStringLiteral("%MONTH%");
    codes.DateDay = QStringLiteral("%DAY%");
    codes.DateTime = QStringLiteral("%DATETIME%");
    codes.FileNameDestination = QStringLiteral("%DESTINATIONNAME%");
    codes.FileNameOriginal = QStringLiteral("%ORIGINALNAME%");
    return codes;
}

TBBCodeContext TBBCodeContext::Current()
{
    return TBBCodeContext{TBBCodes::FromCatalog(), [] { return QDateTime::currentDateTime(); },
                          QLocale(), TBBCodes::English()};
}

namespace {

// The same context with the accepted-as-well codes in place of its own, or
// nothing when those add no code of their own.
bool AlsoAcceptedContext(const TBBCodeContext &context, TBBCodeContext &other)
{
    // One differing code is enough for a second pass with all six; those already replaced are
    // simply not found again.
    const TBBCodes &a = context.AlsoAccepted;
    const TBBCodes &c = context.Codes;
    auto same = [](const QString &x, const QString &y) { return x.compare(y, Qt::CaseInsensitive) == 0; };
    if (same(a.DateYear, c.DateYear) && same(a.DateMonth, c.DateMonth) && same(a.DateDay, c.DateDay)
        && same(a.DateTime, c.DateTime) && same(a.FileNameDestination, c.FileNameDestination)
        && same(a.FileNameOriginal, c.FileNameOriginal))
        return false;
    if (a.DateYear.isEmpty() && a.DateMonth.isEmpty() && a.DateDay.isEmpty() && a.DateTime.isEmpty()
        && a.FileNameDestination.isEmpty() && a.FileNameOriginal.isEmpty())
        return false;
    // The empty last set ends the recursion: given other as its context, this function returns
    // false.
    other = TBBCodeContext{a, context.Clock, context.Locale, TBBCodes{}};
    return true;
}

} // namespace

QString ReplaceBBCodeDate(const QString &text) { return ReplaceBBCodeDate(text, TBBCodeContext::Current()); }

QString ReplaceBBCodeDate(const QString &text, const TBBCodeContext &context)
{
    if (text.isEmpty())
        return text;
    QString out = text;
    ReplaceNoCase(out, context.Codes.DateYear, Now(context, QStringLiteral("yyyy")));
    // "mm" is the month here, whereas QDateTime's own formats read it as minutes, so these formats
    // must go through FormatWatermarkDateTime.
    ReplaceNoCase(out, context.Codes.DateMonth, Now(context, QStringLiteral("mm")));
    ReplaceNoCase(out, context.Codes.DateDay, Now(context, QStringLiteral("dd")));
    TBBCodeContext also;
    if (AlsoAcceptedContext(context, also))
        out = ReplaceBBCodeDate(out, also);
    return out;
}

QString ReplaceBBCodeFileNames(const QString &text, const QString &originalName,
                               const QString &destinationName)
{
    return ReplaceBBCodeFileNames(text, originalName, destinationName, TBBCodeContext::Current());
}

QString ReplaceBBCodeFileNames(const QString &text, const QString &originalName,
                               const QString &destinationName, const TBBCodeContext &context)
{
    if (text.isEmpty())
        return text;
    QString out = text;
    ReplaceNoCase(out, context.Codes.FileNameDestination, destinationName);
    ReplaceNoCase(out, context.Codes.FileNameOriginal, originalName);
    // Only the names are replaced here; the closing ReplaceBBCodeDateTime gets the whole context
    // and handles the second set of date-time codes itself.
    TBBCodeContext also;
    if (AlsoAcceptedContext(context, also)) {
        ReplaceNoCase(out, also.Codes.FileNameDestination, destinationName);
        ReplaceNoCase(out, also.Codes.FileNameOriginal, originalName);
    }
    return ReplaceBBCodeDateTime(out, context);
}

QString ReplaceBBCodeDateTime(const QString &text) { return ReplaceBBCodeDateTime(text, TBBCodeContext::Current()); }

QString ReplaceBBCodeDateTime(const QString &text, const TBBCodeContext &context)
{
    TBBCodeContext also;
    if (AlsoAcceptedContext(context, also)) {
        // The second set is left out of this context; passing context itself would bring the call
        // back here without end.
        const QString own = ReplaceBBCodeDateTime(text, TBBCodeContext{context.Codes, context.Clock, context.Locale, {}});
        return ReplaceBBCodeDateTime(own, also);
    }
    const QString &code = context.Codes.DateTime;
    // A blank code would leave a pattern that matches any "abc%" in the text.
    if (code.isEmpty() || !text.contains(code, Qt::CaseSensitive))
        return text;
    // The code is catalog text, so it is escaped to be matched literally. In
    // "%DATETIME%dd/mm/yyyy%" the group captures "dd/mm/yyyy" and the closing percent sign is
    // consumed; "%DATETIME%dd.mm%" stays as it is, because a dot is not an accepted format
    // character.
    const QRegularExpression pattern(QRegularExpression::escape(code)
                                         + QStringLiteral("([a-zA-Z\\-\\/\\: ]+)\\%"),
                                     QRegularExpression::CaseInsensitiveOption);
    // Matches are taken from the text as it was; each one then replaces its own
    // exact spelling in the text as it is now.
    QString out = text;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // If the same spelling occurs twice, the first round replaces both and the second finds
        // nothing left.
        out.replace(match.captured(0), Now(context, match.captured(1)), Qt::CaseSensitive);
    }
    return out;
}
