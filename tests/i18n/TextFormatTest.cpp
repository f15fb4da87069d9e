// SPDX-License-Identifier: GPL-3.0-or-later
#include "i18n/TextFormat.h"

#include <gtest/gtest.h>

namespace {

// Runs FormatText over two tables of patterns and arguments. The first holds valid patterns and
// expects exact output; the second holds patterns that cannot be fully honoured and expects the
// faulty placeholder to stay while the text around it is still formatted. Both tables share this
// row type, in which a null expected text, used by the second one, asks for a limit on the length
// instead of an exact match.
struct FormatCase {
    const char *name;
    const char *pattern;
    QVariantList args;
    const char *expected;
};

TEST(FormatText, Placeholders)
{
    // An index also sets where the next plain placeholder reads. With a, b, c the pattern "%1:s %s
    // %0:s %s" takes argument 1 (b), then 2 (c), then 0 (a), then 1 (b). For %u, -1 wraps to 2^32
    // - 1 = 4294967295. Precision counts digits without the sign, so %.3d turns -7 into -007.
    const FormatCase cases[] = {
        {"plain text", "no placeholders", {}, "no placeholders"},
        {"string", "File \"%s\" exists", {QStringLiteral("a.jpg")}, "File \"a.jpg\" exists"},
        {"signed", "Files number: %d", {42}, "Files number: 42"},
        {"negative", "%d", {-7}, "-7"},
        {"unsigned", "Red: %u Green: %u Blue: %u", {255, 0, 17}, "Red: 255 Green: 0 Blue: 17"},
        {"unsigned of a negative is 32-bit", "%u", {-1}, "4294967295"},
        {"percent", "100%% done %s", {QStringLiteral("x")}, "100% done x"},
        {"indexed in order", "ext \"%0:s\" file %1:s", {QStringLiteral("gif"), QStringLiteral("/a.gif")},
         "ext \"gif\" file /a.gif"},
        {"indexed reordered", "%1:s <- %0:s", {QStringLiteral("first"), QStringLiteral("second")},
         "second <- first"},
        {"index moves the position", "%1:s %s %0:s %s", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")},
         "b c a b"},
        {"number given as text", "%d files", {QStringLiteral("12")}, "12 files"},
        {"width right-aligns", "[%5d]", {42}, "[   42]"},
        {"minus left-aligns", "[%-5s]", {QStringLiteral("ab")}, "[ab   ]"},
        {"precision pads digits", "%.3d", {-7}, "-007"},
        {"precision cuts strings", "%.2s", {QStringLiteral("abcdef")}, "ab"},
        {"uppercase type letter", "%S and %D", {QStringLiteral("s"), 3}, "s and 3"},
        {"non-ASCII text", "Taille : %s", {QStringLiteral("é")}, "Taille : é"},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FormatText(QString::fromUtf8(c.pattern), c.args), QString::fromUtf8(c.expected));
    }
}

// A broken pattern or a missing argument keeps the placeholder as written and
// never throws; the rest of the text is still formatted.
TEST(FormatText, BadPatternsKeepThePlaceholder)
{
    // A placeholder that fails still uses up its argument: in "%d|%s" the text abc cannot become a
    // number, yet %s goes on to "next" rather than taking abc. The same holds for the unknown %q.
    const FormatCase cases[] = {
        {"missing argument", "%s and %s", {QStringLiteral("one")}, "one and %s"},
        {"no arguments at all", "Files number: %d", {}, "Files number: %d"},
        {"index out of range", "%5:s!", {QStringLiteral("a")}, "%5:s!"},
        {"not a number", "%d|%s", {QStringLiteral("abc"), QStringLiteral("next")}, "%d|next"},
        {"unknown type letter", "%q %s", {QStringLiteral("a"), QStringLiteral("b")}, "%q b"},
        {"percent at the end", "50%", {}, "50%"},
        {"unfinished flags at the end", "x %-12", {1}, "x %-12"},
        {"huge width is capped", "%99999999999s", {QStringLiteral("a")}, nullptr},
    };
    for (const FormatCase &c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = FormatText(QString::fromUtf8(c.pattern), c.args);
        // The huge width does not fit in 32 bits. What is checked is that the output stays within
        // 1024 characters, not how the text is padded.
        if (c.expected)
            EXPECT_EQ(out, QString::fromUtf8(c.expected));
        else
            EXPECT_LE(out.size(), 1024);
    }
}

} // namespace
