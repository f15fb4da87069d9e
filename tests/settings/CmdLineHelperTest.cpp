// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/CmdLineHelper.h"

#include <gtest/gtest.h>

// Checks how one command-line text becomes a list of arguments, and that building such a text from
// a list is the exact inverse. Fixed texts are split first and compared with hand-written lists,
// then chosen lists and 2000 pseudo-random ones are built into text and split again. Argument 0 is
// the program, so the parameter count is one less than the size of the split list.
TEST(CmdLineHelperTest, Tokenizes)
{
    struct Case {
        const char *name;
        QString text;
        QStringList arguments;
    };
    // A run of backslashes matters just in front of a quote, where each pair gives one backslash.
    // Three and a quote give one backslash and a literal quote, while two and a quote give one
    // backslash and a quote that opens or closes a group. The text with \x1F is written as two
    // literals because the "b" after it would otherwise be read as a hex digit.
    const Case cases[] = {
        {"program only", QStringLiteral("brimzel"), {"brimzel"}},
        {"blanks and controls separate", QStringLiteral("  p \t a\x01\x1F" "b  "), {"p", "a", "b"}},
        {"quotes group spaces and vanish", QStringLiteral(R"(p /output="C:\My Pictures" x)"),
         {"p", R"(/output=C:\My Pictures)", "x"}},
        {"quotes in the middle", QStringLiteral(R"(p a"b c"d)"), {"p", "ab cd"}},
        {"empty quotes are an argument", QStringLiteral(R"(p "" x)"), {"p", "", "x"}},
        {"backslashes without a quote stay", QStringLiteral(R"(p C:\a\\b\)"), {"p", R"(C:\a\\b\)"}},
        {"odd run before a quote: literal quote", QStringLiteral(R"(p a\"b c)"), {"p", R"(a"b)", "c"}},
        {"three backslashes and a quote", QStringLiteral(R"(p a\\\"b)"), {"p", R"(a\"b)"}},
        {"even run before a quote: the quote toggles", QStringLiteral(R"(p "a\\" b)"), {"p", R"(a\)", "b"}},
        {"quoted folder ending in one backslash swallows the rest",
         QStringLiteral(R"(p /output="C:\My Pictures\" /start)"), {"p", R"(/output=C:\My Pictures" /start)"}},
        {"quoted folder ending in two backslashes",
         QStringLiteral(R"(p /output="C:\My Pictures\\" /start)"), {"p", R"(/output=C:\My Pictures\)", "/start"}},
        {"unterminated quote runs to the end", QStringLiteral(R"(p "a b)"), {"p", "a b"}},
        {"escaped quotes survive for the value reader", QStringLiteral(R"(p /output=\"a b\")"),
         {"p", R"(/output="a)", R"(b")"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitCommandLine(c.text), c.arguments);
        EXPECT_EQ(CommandLineParamCount(c.text), c.arguments.size() - 1);
        for (int i = 1; i < c.arguments.size(); ++i)
            EXPECT_EQ(CommandLineParamStr(i, c.text), c.arguments[i]);
        // An index one past the last argument gives an empty string and no failure.
        EXPECT_EQ(CommandLineParamStr(int(c.arguments.size()), c.text), QString());
    }
    // A blank text has no program either, yet the count is 0, not the -1 that "size minus one"
    // would give.
    EXPECT_EQ(CommandLineParamCount(QStringLiteral("   ")), 0);
}

TEST(CmdLineHelperTest, BuiltCommandLinesReadBackAsTheirArguments)
{
    struct Case {
        const char *name;
        QStringList arguments;
    };
    const Case cases[] = {
        {"plain", {"/usr/bin/brimzel-cli", "/dir=/in", "/start"}},
        {"spaces and tabs", {"p", "/output=/My Pictures", "a\tb", " "}},
        {"empty argument", {"p", "", "x"}},
        {"quotes", {"p", R"(/watermark="quoted")", R"(a"b)", "\""}},
        {"backslashes before quotes and at the end", {"p", R"(a\"b)", R"(a\\)", R"(with space\)", R"(\\"")"}},
        {"non-ASCII", {"p", QStringLiteral("/output=/t\u00E9l\u00E9/\u20AC")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SplitCommandLine(BuildCommandLine(c.arguments)), c.arguments)
            << BuildCommandLine(c.arguments).toStdString();
    }
}

TEST(CmdLineHelperTest, RandomArgumentsSurviveTheRoundTrip)
{
    // Arguments built from the characters the quoting rules care about.
    const QString alphabet = QStringLiteral("ab\\\" \t/=;\u00E9");
    // The fixed seed makes each run test the same lists, so a failure can be repeated.
    quint32 seed = 7;
    // The arithmetic wraps at 32 bits. The low bits of such a generator repeat after few steps, so
    // eight of them are dropped before the remainders are taken.
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 2000; ++round) {
        QStringList arguments{QStringLiteral("prog")};
        // Gives 0 to 4 arguments after the program. The first seed becomes 1025555898, shifted
        // 4006077, so the first round has 2.
        const int count = int(next() % 5);
        for (int i = 0; i < count; ++i) {
            QString argument;
            // Lengths run from 0 to 7, so empty arguments come up as well.
            const int length = int(next() % 8);
            for (int j = 0; j < length; ++j)
                argument += alphabet.at(qsizetype(next() % quint32(alphabet.size())));
            arguments.append(argument);
        }
        const QString text = BuildCommandLine(arguments);
        ASSERT_EQ(SplitCommandLine(text), arguments) << text.toStdString();
        ASSERT_EQ(CommandLineParamCount(text), count);
    }
}
