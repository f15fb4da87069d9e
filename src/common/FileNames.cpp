// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/FileNames.h"

#include <QCoreApplication>
#include <QFile>

namespace {

constexpr char16_t kEscapeFirst = 0xDC80; // the escape of byte 0x80
constexpr char16_t kEscapeLast = 0xDCFF;  // the escape of byte 0xFF

// The length of the valid UTF-8 sequence at `at`, 0 when the bytes there are
// not one: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
int ValidSequenceLength(const unsigned char *s, qsizetype at, qsizetype size)
{
    const unsigned char b0 = s[at];
    if (b0 < 0x80)
        return 1;
    int length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        if (b0 == 0xE0)
            low = 0xA0;
        else if (b0 == 0xED)
            high = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        if (b0 == 0xF0)
            low = 0x90;
        else if (b0 == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > size)
        return 0;
    // Only the second byte has the narrowed range; the rest are 80..BF.
    if (s[at + 1] < low || s[at + 1] > high)
        return 0;
    for (int i = 2; i < length; ++i) {
        if (s[at + i] < 0x80 || s[at + i] > 0xBF)
            return 0;
    }
    return length;
}

bool IsEscape(char16_t c) { return c >= kEscapeFirst && c <= kEscapeLast; }

} // namespace

QString DecodeFileName(const QByteArray &name)
{
    const auto *s = reinterpret_cast<const unsigned char *>(name.constData());
    const qsizetype size = name.size();
    QString decoded;
    decoded.reserve(size);
    qsizetype run = 0; // start of the valid bytes not yet decoded
    qsizetype at = 0;
    while (at < size) {
        const int length = ValidSequenceLength(s, at, size);
        if (length > 0) {
            at += length;
            continue;
        }
        decoded += QString::fromUtf8(name.constData() + run, at - run);
        decoded += QChar(char16_t(0xDC00 + s[at]));
        run = ++at;
    }
    decoded += QString::fromUtf8(name.constData() + run, size - run);
    return decoded;
}

QByteArray EncodeFileName(const QString &name)
{
    if (!HasEscapedBytes(name))
        return name.toUtf8();
    QByteArray encoded;
    encoded.reserve(name.size());
    qsizetype run = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        // A low surrogate that completes a pair is a character of its own.
        const bool paired = i > 0 && name.at(i - 1).isHighSurrogate();
        if (!IsEscape(c) || paired)
            continue;
        encoded += QStringView(name).mid(run, i - run).toUtf8();
        encoded += char(c - 0xDC00);
        run = i + 1;
    }
    encoded += QStringView(name).mid(run).toUtf8();
    return encoded;
}

bool HasEscapedBytes(const QString &name)
{
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (IsEscape(name.at(i).unicode()) && !(i > 0 && name.at(i - 1).isHighSurrogate()))
            return true;
    }
    return false;
}

QStringList DecodeArguments(int argc, char **argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(DecodeFileName(QByteArray(argv[i])));
    return arguments;
}

QStringList ProgramArguments()
{
    QStringList arguments = QCoreApplication::arguments();
    const QChar replacement(0xFFFD);
    bool lossy = false;
    for (const QString &argument : std::as_const(arguments))
        lossy = lossy || argument.contains(replacement);
    if (!lossy)
        return arguments;
    // The application object drops its own options from argv but keeps the
    // order of the rest: walk the original bytes alongside.
    QFile file(QStringLiteral("/proc/self/cmdline"));
    if (!file.open(QIODevice::ReadOnly))
        return arguments;
    QList<QByteArray> raw = file.readAll().split('\0');
    if (!raw.isEmpty() && raw.constLast().isEmpty())
        raw.removeLast();
    qsizetype next = 0;
    for (QString &argument : arguments) {
        for (qsizetype i = next; i < raw.size(); ++i) {
            if (QString::fromUtf8(raw.at(i)) == argument) {
                if (argument.contains(replacement))
                    argument = DecodeFileName(raw.at(i));
                next = i + 1;
                break;
            }
        }
    }
    return arguments;
}
