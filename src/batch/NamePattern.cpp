// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/NamePattern.h"

#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"
#include "watermark/DateTimeFormat.h"

#include <QLocale>

namespace {

// {taken} without a format: sorts by time and holds no separator.
const char kDefaultTakenFormat[] = "yyyy-mm-dd_hh-nn-ss";
// A counter's width beyond this is a typing slip, not a name.
constexpr int kMaxCounterWidth = 12;

// A strict whole number (digits only) from 0 to `max`.
bool ReadNumber(const QString &text, qint64 max, qint64 &value)
{
    // At most 15 digits always fit a qint64, so the conversion below cannot overflow. Empty text
    // is refused here, which makes "{counter:}" an error.
    if (text.isEmpty() || text.size() > 15)
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    value = text.toLongLong();
    // The value is already stored when this returns false, so callers use it only after true.
    return value <= max;
}

} // namespace

// One pass gathers plain text in `literal` and turns it into a part when a field or the end comes:
// "IMG_{counter:5:3}" gives the text "IMG_" and a counter with start 5 and width 3. A failure
// leaves no parts behind. Empty text succeeds with no parts, and Expand then falls back to the
// source's name.
bool TNamePattern::Parse(const QString &text, QString &error)
{
    FParts.clear();
    FUsesPhoto = FUsesSize = false;
    error.clear();
    const auto fail = [&](const QString &field) {
        FParts.clear();
        FUsesPhoto = FUsesSize = false;
        error = FormatText(LangConsts::Text(QStringLiteral("msg_NamePatternField")), {field});
        return false;
    };
    QString literal;
    const auto flush = [&] {
        // The exchange empties `literal` as it moves out, so the text after the next field starts
        // afresh.
        if (!literal.isEmpty())
            FParts.append(TPart{nkText, std::exchange(literal, {})});
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'}') {
            if (i + 1 < text.size() && text.at(i + 1) == u'}')
                ++i;
            literal += c; // a lone closing brace is text too
            continue;
        }
        if (c != u'{') {
            literal += c;
            continue;
        }
        // Doubled braces are tested before a closing one is sought; thus "{{name}}" is the text
        // "{name}" and not a field.
        if (i + 1 < text.size() && text.at(i + 1) == u'{') {
            literal += c;
            ++i;
            continue;
        }
        const qsizetype close = text.indexOf(u'}', i + 1);
        // The error quotes everything from the unclosed brace on.
        if (close < 0)
            return fail(text.mid(i));
        const QString field = text.mid(i, close - i + 1);
        const QString inner = text.mid(i + 1, close - i - 1);
        // Only the first colon splits, so a time format may hold its own: "{taken:hh:nn}" has the
        // argument "hh:nn".
        const qsizetype colon = inner.indexOf(u':');
        const QString key = colon < 0 ? inner : inner.left(colon);
        const QString argument = colon < 0 ? QString() : inner.mid(colon + 1);
        TPart part;
        if (key == u"name" && colon < 0) {
            part.Kind = nkName;
        } else if (key == u"counter") {
            part.Kind = nkCounter;
            if (colon >= 0) {
                const QStringList numbers = argument.split(u':');
                qint64 start = 0, width = 1;
                // split() yields at least one entry, so at(0) exists even for an empty argument.
                // "{counter:7}" keeps width 1, while "{counter:1:0}" and a third number are
                // refused.
                if (numbers.size() > 2 || !ReadNumber(numbers.at(0), 999999999999LL, start)
                    || (numbers.size() == 2 && (!ReadNumber(numbers.at(1), kMaxCounterWidth, width) || width < 1)))
                    return fail(field);
                part.Start = start;
                part.Width = int(width);
            }
        } else if (key == u"taken") {
            part.Kind = nkTaken;
            part.Text = colon < 0 ? QString::fromLatin1(kDefaultTakenFormat) : argument;
            if (part.Text.isEmpty())
                return fail(field);
            FUsesPhoto = true;
        } else if (key == u"camera" && colon < 0) {
            part.Kind = nkCamera;
            FUsesPhoto = true;
        } else if (key == u"ext" && colon < 0) {
            part.Kind = nkExt;
        } else if ((key == u"width" || key == u"height") && colon < 0) {
            part.Kind = key == u"width" ? nkWidth : nkHeight;
            FUsesSize = true;
        } else {
            return fail(field);
        }
        // The text before the field must be stored first, or the parts would change order.
        flush();
        FParts.append(part);
        // The loop's own increment then steps past the closing brace.
        i = close;
    }
    flush();
    return true;
}

QString TNamePattern::Expand(const TNameFields &fields) const
{
    QString stem;
    for (const TPart &part : FParts) {
        switch (part.Kind) {
        case nkText: stem += part.Text; break;
        case nkName: stem += fields.Name; break;
        case nkCounter:
            // The width is a minimum: start 8, position 3 and width 4 give "0011", but 1000 at
            // width 3 stays "1000".
            stem += QStringLiteral("%1").arg(part.Start + fields.Position, part.Width, 10, QLatin1Char('0'));
            break;
        case nkTaken:
            // A photo without a valid time adds nothing here, and the other parts still make the
            // name.
            if (fields.Taken.isValid())
                stem += FormatWatermarkDateTime(part.Text, fields.Taken, QLocale());
            break;
        case nkCamera: stem += fields.Camera; break;
        case nkExt: stem += fields.Ext; break;
        case nkWidth: stem += QString::number(fields.Width); break;
        case nkHeight: stem += QString::number(fields.Height); break;
        }
    }
    // The joined stem is cleaned as a whole, because a '/' can come from the camera, the source's
    // name or the time format, and only the full stem shows which character is first.
    stem = SafeFileName(stem);
    // A pattern that gives nothing (the camera of a photo without EXIF)
    // would leave a name of suffix and extension only.
    return stem.isEmpty() ? SafeFileName(fields.Name) : stem;
}

QString SafeFileName(const QString &name)
{
    QString safe = name;
    for (qsizetype i = 0; i < safe.size(); ++i) {
        const char16_t c = safe.at(i).unicode();
        // A '/' would turn part of the name into a folder; control characters, DEL and 0x80 to
        // 0x9F included, are replaced too. Each is swapped one for one, so the length stays the
        // same.
        if (c == u'/' || c < 0x20 || (c >= 0x7F && c <= 0x9F))
            safe[i] = u'_';
    }
    // A leading dot would hide the file, and "." or ".." would name a folder: ".." becomes "_.".
    // Empty input stays empty, which Expand relies on for its fallback.
    if (safe.startsWith(u'.'))
        safe[0] = u'_';
    return safe;
}
