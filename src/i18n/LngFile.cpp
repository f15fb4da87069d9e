// SPDX-License-Identifier: GPL-3.0-or-later
#include "i18n/LngFile.h"

#include <QStringDecoder>

namespace {

// The characters 0x80..0x9F of Windows-1252; the rest of the code page is
// Latin-1. Unassigned positions map to the same C1 control as in Latin-1.
const char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Each byte becomes exactly one character, so the output can be sized up front: 0x80 becomes
// U+20AC through the table, 0xE9 stays U+00E9.
QString decodeCp1252(QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (const char ch : bytes) {
        // Where char is signed, 0x80 would be negative and miss the range test without this cast.
        const auto b = static_cast<unsigned char>(ch);
        *dst++ = (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
    }
    return out;
}

// Trims spaces and control characters on both ends (everything up to U+0020).
QString trimLine(QStringView line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && line.at(begin).unicode() <= 0x20)
        ++begin;
    // The begin bound stops this loop on a blank line, which then yields an empty string.
    while (end > begin && line.at(end - 1).unicode() <= 0x20)
        --end;
    return line.mid(begin, end - begin).toString();
}

} // namespace

// The mark is cut off before decoding, so it cannot end up in front of the first section's "[" and
// hide that header. UTF-8 text needs its mark to be recognised.
QString DecodeLngText(const QByteArray &bytes)
{
    const QByteArrayView view(bytes);
    if (view.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(view.sliced(3));
    if (view.startsWith("\xFF\xFE")) {
        QStringDecoder decoder(QStringDecoder::Utf16LE);
        return decoder.decode(view.sliced(2));
    }
    if (view.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16BE);
        return decoder.decode(view.sliced(2));
    }
    return decodeCp1252(view);
}

// Works left to right without an escape for the backslash itself: in a\\nb the first backslash is
// copied and the second forms a line break with the n. A backslash at the very end is kept.
QString UnescapeLngValue(const QString &value)
{
    if (!value.contains(QLatin1Char('\\')))
        return value;
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value.at(i + 1);
            if (n == QLatin1Char('n')) {
                out += QLatin1String("\r\n");
                ++i;
                continue;
            }
            if (n == QLatin1Char('t')) {
                out += QLatin1Char('\t');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Makes a single pass over the lines, with current and inMessages saying where a line belongs.
// Lines that fit nowhere are skipped, so any text gives a result, if need be an empty one.
TLngFile ParseLngText(const QString &text)
{
    TLngFile file;
    TLngSection *current = nullptr;
    bool inMessages = false;
    QString pendingPattern;
    bool havePattern = false;

    qsizetype pos = 0;
    // The bound includes the size itself: text ending in a line break gets one last empty line,
    // which is skipped, and empty text ends after one round.
    while (pos <= text.size()) {
        // Lines end with CR LF, LF or CR.
        qsizetype end = pos;
        while (end < text.size() && text.at(end) != QLatin1Char('\r') && text.at(end) != QLatin1Char('\n'))
            ++end;
        const QString line = trimLine(QStringView(text).mid(pos, end - pos));
        if (end < text.size() && text.at(end) == QLatin1Char('\r') && end + 1 < text.size()
            && text.at(end + 1) == QLatin1Char('\n'))
            ++end;
        // In "a=1" CR LF "b=2", end stops at 3, moves to 4 for the LF, and the next line starts at
        // 5.
        pos = end + 1;

        // This runs before the message handling, so blank and comment lines may stand between a
        // pattern and its translation, but neither of the two can be blank or start with ";".
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = trimLine(QStringView(line).mid(1, line.size() - 2));
            const QString key = name.toLower();
            inMessages = key == QLatin1String(kLngMessagesSection);
            // A pattern still waiting for its translation is dropped at the next header.
            havePattern = false;
            if (inMessages) {
                current = nullptr;
            } else {
                // A repeated header continues the section already there, under its first spelling.
                // The pointer into the map stays good because sections are added only here, where
                // it is replaced at once.
                current = &file.sections[key];
                if (current->name.isEmpty())
                    current->name = name;
            }
            continue;
        }
        if (inMessages) {
            // Lines come in pairs: a pattern, then its translation.
            if (!havePattern) {
                pendingPattern = UnescapeLngValue(line);
                havePattern = true;
            } else {
                file.messages.append({pendingPattern, UnescapeLngValue(line)});
                havePattern = false;
            }
            continue;
        }
        // The first "=" splits the line, so "a=b=c" gives the name "a" and the value "b=c".
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Outside "[messages]" only name=value lines carry anything; lines
        // before the first section belong to no section.
        if (!current || eq < 0)
            continue;
        const QString name = trimLine(QStringView(line).left(eq));
        if (name.isEmpty())
            continue;
        const QString key = name.toLower();
        // The value is trimmed before it is unescaped, so a \t or \n written at either end
        // survives as a real tab or line break.
        if (!current->entries.contains(key))
            current->entries.insert(key, {name, UnescapeLngValue(trimLine(QStringView(line).mid(eq + 1)))});
    }
    return file;
}

// An entry that exists with an empty value returns that empty value, not the fallback; contains()
// tells the two cases apart.
QString TLngFile::value(const QString &section, const QString &entry, const QString &fallback) const
{
    const auto s = sections.constFind(section.toLower());
    if (s == sections.constEnd())
        return fallback;
    const auto e = s->entries.constFind(entry.toLower());
    return e == s->entries.constEnd() ? fallback : e->value;
}

bool TLngFile::contains(const QString &section, const QString &entry) const
{
    const auto s = sections.constFind(section.toLower());
    return s != sections.constEnd() && s->entries.contains(entry.toLower());
}
