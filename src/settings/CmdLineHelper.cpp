// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/CmdLineHelper.h"

#include <algorithm>

namespace {

// Turns one command-line string into arguments and an argument list back into one string.
// NextCommandLineToken is the only scanner; splitting, counting and look-up each call it in a loop
// with a position of their own. BuildCommandLine escapes by the same backslash and quote rules, so
// the two directions have to change together. Both share one idea of a blank, so control
// characters separate arguments and force quoting just as a space does.
bool IsBlank(QChar c)
{
    return c.unicode() <= 32;
}

} // namespace

bool NextCommandLineToken(const QString &text, qsizetype &pos, QString &token)
{
    token.clear();
    const qsizetype size = text.size();
    while (pos < size && IsBlank(text.at(pos)))
        ++pos;
    if (pos >= size)
        return false;

    // Quotes may open and close inside a token, and an empty pair still yields an empty token with
    // a true result. A quote left open runs to the end of the text.
    bool inQuotes = false;
    while (pos < size) {
        const QChar c = text.at(pos);
        if (c == u'\\') {
            qsizetype run = 0;
            while (pos + run < size && text.at(pos + run) == u'\\')
                ++run;
            pos += run;
            if (pos < size && text.at(pos) == u'"') {
                // 2n backslashes and a quote: n backslashes, the quote toggles.
                // 2n+1: n backslashes and a literal quote.
                token += QString(run / 2, u'\\');
                // Three backslashes and a quote give 3 / 2 = 1 backslash and a literal quote.
                // After an even run the quote is left for the next round, which toggles inQuotes.
                if (run % 2 == 1) {
                    token += u'"';
                    ++pos;
                }
            } else {
                token += QString(run, u'\\');
            }
            continue;
        }
        if (c == u'"') {
            inQuotes = !inQuotes;
            ++pos;
            continue;
        }
        if (IsBlank(c) && !inQuotes)
            break;
        token += c;
        ++pos;
    }
    return true;
}

QStringList SplitCommandLine(const QString &text)
{
    QStringList arguments;
    qsizetype pos = 0;
    QString token;
    while (NextCommandLineToken(text, pos, token))
        arguments.append(token);
    return arguments;
}

int CommandLineParamCount(const QString &text)
{
    // Starts at -1 so that the program path brings it to 0; an empty text stays at -1 and is
    // reported as 0.
    int count = -1;
    qsizetype pos = 0;
    QString token;
    while (NextCommandLineToken(text, pos, token))
        ++count;
    return count < 0 ? 0 : count;
}

QString CommandLineParamStr(int index, const QString &text)
{
    qsizetype pos = 0;
    QString token;
    for (int i = 0; NextCommandLineToken(text, pos, token); ++i) {
        if (i == index)
            return token;
    }
    return {};
}

namespace {

QString QuoteArgument(const QString &argument)
{
    // An empty argument must be quoted or it would vanish between two spaces. Backslashes alone
    // need no quotes.
    const bool plain = !argument.isEmpty() && std::none_of(argument.cbegin(), argument.cend(), [](QChar c) {
        return IsBlank(c) || c == u'"';
    });
    if (plain)
        return argument;

    QString quoted = QStringLiteral("\"");
    qsizetype backslashes = 0;
    for (const QChar c : argument) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // One backslash before a quote becomes 1 * 2 + 1 = 3.
        if (c == u'"') {
            // Each backslash before a quote doubles, and one more escapes it.
            quoted += QString(backslashes * 2 + 1, u'\\');
        } else {
            quoted += QString(backslashes, u'\\');
        }
        backslashes = 0;
        quoted += c;
    }
    // Backslashes before the closing quote double so it stays a quote.
    quoted += QString(backslashes * 2, u'\\');
    quoted += u'"';
    return quoted;
}

} // namespace

QString BuildCommandLine(const QStringList &arguments)
{
    QStringList quoted;
    quoted.reserve(arguments.size());
    for (const QString &argument : arguments)
        quoted.append(QuoteArgument(argument));
    return quoted.join(QLatin1Char(' '));
}
