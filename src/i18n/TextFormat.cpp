// SPDX-License-Identifier: GPL-3.0-or-later
#include "i18n/TextFormat.h"

#include <algorithm>

namespace {

// Reads an unsigned decimal number at pos; -1 when there is none. Values are
// capped so an absurd width in a translation cannot exhaust memory.
int readNumber(const QString &s, qsizetype &pos)
{
    constexpr int kMaxField = 1024;
    if (pos >= s.size() || !s.at(pos).isDigit())
        return -1;
    int value = 0;
    while (pos < s.size() && s.at(pos).isDigit()) {
        // The cap applies at each digit, so the product stays small and cannot overflow: "5000"
        // goes 5, 50, 500, 1024. Digits beyond the cap are still consumed, leaving pos behind the
        // whole number.
        value = std::min(kMaxField, value * 10 + s.at(pos).digitValue());
        ++pos;
    }
    return value;
}

// Applies type and precision but not width. On false the content of out is not used by the caller.
bool formatArgument(QChar type, const QVariant &arg, int precision, QString &out)
{
    switch (type.toLower().unicode()) {
    case 's':
        out = arg.toString();
        if (precision >= 0 && out.size() > precision)
            out.truncate(precision);
        return true;
    case 'd': {
        bool ok = false;
        const qlonglong v = arg.toLongLong(&ok);
        if (!ok)
            return false;
        // Digits first, then the sign, so precision counts digits only.
        QString digits = QString::number(v < 0 ? -static_cast<qulonglong>(v) : static_cast<qulonglong>(v));
        if (precision > digits.size())
            digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
        out = v < 0 ? QLatin1Char('-') + digits : digits;
        return true;
    }
    case 'u': {
        bool ok = false;
        const qlonglong v = arg.toLongLong(&ok);
        qulonglong u = 0;
        if (ok) {
            // A negative integer shows as its 32-bit two's complement, as
            // the program's integers are 32 bits wide.
            u = v < 0 ? static_cast<quint32>(v) : static_cast<qulonglong>(v);
        } else {
            // Reached for values the signed read rejects, such as a numeric string above the
            // signed 64-bit range.
            u = arg.toULongLong(&ok);
            if (!ok)
                return false;
        }
        out = QString::number(u);
        if (precision > out.size())
            out = QString(precision - out.size(), QLatin1Char('0')) + out;
        return true;
    }
    default:
        return false;
    }
}

} // namespace

QString FormatText(const QString &pattern, const QVariantList &args)
{
    QString result;
    result.reserve(pattern.size() + 16);
    qsizetype next = 0; // argument position of the next plain placeholder
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('%')) {
            result += c;
            ++i;
            continue;
        }
        const qsizetype start = i;
        qsizetype pos = i + 1;
        if (pos < pattern.size() && pattern.at(pos) == QLatin1Char('%')) {
            result += QLatin1Char('%');
            i = pos + 1;
            continue;
        }
        // %[index:][-][width][.precision]type
        qsizetype argIndex = next;
        // A leading number is an index only if a colon follows, so it is read on a copy of the
        // position. In "%5d" the probe finds 5 but no colon, pos stays put, and the 5 is read
        // again as the width.
        qsizetype probe = pos;
        const int index = readNumber(pattern, probe);
        if (index >= 0 && probe < pattern.size() && pattern.at(probe) == QLatin1Char(':')) {
            argIndex = index;
            pos = probe + 1;
        }
        bool leftAlign = false;
        if (pos < pattern.size() && pattern.at(pos) == QLatin1Char('-')) {
            leftAlign = true;
            ++pos;
        }
        const int width = readNumber(pattern, pos);
        int precision = -1;
        if (pos < pattern.size() && pattern.at(pos) == QLatin1Char('.')) {
            ++pos;
            // A dot without digits means precision 0, so "%.s" yields an empty text.
            precision = std::max(0, readNumber(pattern, pos));
        }
        // The pattern ended before a type letter; the unfinished placeholder is copied as it
        // stands.
        if (pos >= pattern.size()) {
            result += pattern.mid(start);
            break;
        }
        const QChar type = pattern.at(pos);
        QString text;
        if (argIndex < args.size() && formatArgument(type, args.at(argIndex), precision, text)) {
            if (width > text.size()) {
                const QString pad(width - text.size(), QLatin1Char(' '));
                text = leftAlign ? text + pad : pad + text;
            }
            result += text;
            // Counting goes on from the argument just used: after "%1:s" a plain "%s" takes
            // argument 2.
            next = argIndex + 1;
        } else {
            // Kept verbatim; the argument position still moves on so the
            // following placeholders keep their arguments.
            result += pattern.mid(start, pos + 1 - start);
            next = argIndex + 1;
        }
        i = pos + 1;
    }
    return result;
}
