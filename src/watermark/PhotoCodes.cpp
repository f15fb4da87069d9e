// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/PhotoCodes.h"

#include "i18n/LangConsts.h"
#include "watermark/DateTimeFormat.h"

#include <QRegularExpression>

namespace {

// Fills photo codes in a watermark text with capture facts, first using the catalog's codes and
// then the English ones. A pass returns the text as it came if it holds none of its codes.
// Otherwise it expands the taken date, which carries its own format, by pattern, and then swaps
// the other codes for plain text.
void ReplaceNoCase(QString &text, const QString &code, const QString &value)
{
    if (!code.isEmpty())
        text.replace(code, value, Qt::CaseInsensitive);
}

bool ContainsNoCase(const QString &text, const QString &code)
{
    // An empty code counts as absent, because contains() finds an empty string in every text.
    return !code.isEmpty() && text.contains(code, Qt::CaseInsensitive);
}

bool HasAny(const QString &text, const TPhotoCodes &c)
{
    return ContainsNoCase(text, c.Taken) || ContainsNoCase(text, c.Camera) || ContainsNoCase(text, c.Lens)
           || ContainsNoCase(text, c.Shutter) || ContainsNoCase(text, c.Aperture) || ContainsNoCase(text, c.Iso);
}

} // namespace

TPhotoCodes TPhotoCodes::FromCatalog()
{
    TPhotoCodes codes;
    codes.Taken = LangConsts::Text(QStringLiteral("msg_BBCodePhotoTaken"));
    codes.Camera = LangConsts::Text(QStringLiteral("msg_BBCodePhotoCamera"));
    codes.Lens = LangConsts::Text(QStringLiteral("msg_BBCodePhotoLens"));
    codes.Shutter = LangConsts::Text(QStringLiteral("msg_BBCodePhotoShutter"));
    codes.Aperture = LangConsts::Text(QStringLiteral("msg_BBCodePhotoAperture"));
    codes.Iso = LangConsts::Text(QStringLiteral("msg_BBCodePhotoIso"));
    return codes;
}

TPhotoCodes TPhotoCodes::English()
{
    // Filled by position, so the order must match the field order of TPhotoCodes.
    return TPhotoCodes{QStringLiteral("%TAKEN%"),   QStringLiteral("%CAMERA%"),   QStringLiteral("%LENS%"),
                       QStringLiteral("%SHUTTER%"), QStringLiteral("%APERTURE%"), QStringLiteral("%ISO%")};
}

bool HasPhotoCodes(const QString &text)
{
    return HasAny(text, TPhotoCodes::FromCatalog()) || HasAny(text, TPhotoCodes::English());
}

QString ReplaceBBCodePhoto(const QString &text, const TCaptureFacts &facts, const TPhotoCodes &codes,
                           const QLocale &locale)
{
    if (text.isEmpty() || !HasAny(text, codes))
        return text;
    QString out = text;
    if (ContainsNoCase(out, codes.Taken)) {
        // The code is escaped so that its characters match literally. "%TAKEN%yyyy-mm%" captures
        // "yyyy-mm"; a code with no format, or with a character outside the set such as a dot,
        // does not match and stays as typed.
        const QRegularExpression pattern(QRegularExpression::escape(codes.Taken)
                                             + QStringLiteral("([a-zA-Z\\-\\/\\: ]+)\\%"),
                                         QRegularExpression::CaseInsensitiveOption);
        // Matched in one sweep, so a date that reads like a code stays text.
        QString expanded;
        qsizetype from = 0;
        QRegularExpressionMatchIterator it = pattern.globalMatch(out);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            expanded += QStringView(out).mid(from, match.capturedStart(0) - from);
            // Without a valid date nothing is added, yet the code and its format are still skipped
            // below.
            if (facts.Taken.isValid())
                expanded += FormatWatermarkDateTime(match.captured(1), facts.Taken, locale);
            // In "Shot %TAKEN%yyyy%!" the match spans 5 to 17, so copying resumes at the "!".
            from = match.capturedEnd(0);
        }
        expanded += QStringView(out).mid(from);
        out = expanded;
    }
    ReplaceNoCase(out, codes.Camera, facts.Camera);
    ReplaceNoCase(out, codes.Lens, facts.Lens);
    ReplaceNoCase(out, codes.Shutter, facts.Shutter);
    ReplaceNoCase(out, codes.Aperture, facts.Aperture);
    ReplaceNoCase(out, codes.Iso, facts.Iso);
    return out;
}

QString ReplaceBBCodePhoto(const QString &text, const TCaptureFacts &facts)
{
    const QString own = ReplaceBBCodePhoto(text, facts, TPhotoCodes::FromCatalog(), QLocale());
    // Works on the first pass's result, so a text may mix both kinds of code.
    return ReplaceBBCodePhoto(own, facts, TPhotoCodes::English(), QLocale());
}
