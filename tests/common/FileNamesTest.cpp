// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/FileNames.h"

#include <gtest/gtest.h>

namespace {

// Names as the system stores them, and the form the program holds.
TEST(FileNamesTest, EveryByteStringComesBackAsItWas)
{
    // A byte that is not part of well-formed UTF-8 becomes one lone low surrogate, 0xDC00 plus the
    // byte: E9 gives DCE9. Valid UTF-8 never decodes to such a unit alone, so encoding can turn it
    // back without doubt.
    const struct {
        const char *Name;
        QByteArray Bytes;
        QString Decoded;
    } rows[] = {
        {"ascii", QByteArray("/p/a.jpg"), QStringLiteral("/p/a.jpg")},
        {"utf-8", QByteArray("/p/caf\xC3\xA9.jpg"), QStringLiteral("/p/caf\u00E9.jpg")},
        {"latin-1", QByteArray("/p/caf\xE9.jpg"), QStringLiteral("/p/caf") + QChar(0xDCE9) + QStringLiteral(".jpg")},
        {"emoji", QByteArray("\xF0\x9F\x93\xB7.png"), QString::fromUtf8("\xF0\x9F\x93\xB7.png")},
        {"truncated sequence", QByteArray("a\xE2\x82"), QStringLiteral("a") + QChar(0xDCE2) + QChar(0xDC82)},
        {"overlong slash", QByteArray("\xC0\xAF"), QString(QChar(0xDCC0)) + QChar(0xDCAF)},
        {"encoded surrogate", QByteArray("\xED\xA0\x80"), QString(QChar(0xDCED)) + QChar(0xDCA0) + QChar(0xDC80)},
        {"escape after a pair", QByteArray("\xF0\x9F\x93\xB7\xB7"),
         QString::fromUtf8("\xF0\x9F\x93\xB7") + QChar(0xDCB7)},
        {"real U+FFFD", QByteArray("\xEF\xBF\xBD"), QString(QChar(0xFFFD))},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        const QString decoded = DecodeFileName(row.Bytes);
        EXPECT_EQ(decoded, row.Decoded);
        EXPECT_EQ(EncodeFileName(decoded), row.Bytes);
        // QString::fromUtf8 puts U+FFFD where bytes are malformed, so the two forms differ exactly
        // when an escape was needed. The row with a real U+FFFD decodes alike both ways and must
        // not count as escaped.
        EXPECT_EQ(HasEscapedBytes(decoded), decoded != QString::fromUtf8(row.Bytes));
    }
}

TEST(FileNamesTest, EveryByteAloneAndInPairs)
{
    // Zero cannot occur in a file name, so a starts at 1. A b of 0 means no second byte; steps of
    // 17 then give 15 pairs per first byte, up to 255.
    for (int a = 1; a < 256; ++a) {
        for (int b = 0; b < 256; b += 17) {
            QByteArray bytes;
            bytes.append(char(a));
            if (b > 0)
                bytes.append(char(b));
            ASSERT_EQ(EncodeFileName(DecodeFileName(bytes)), bytes) << a << ' ' << b;
        }
    }
}

} // namespace
