// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/Cp1252.h"
#include "watermark/WatermarkStyle.h"
#include "watermark/WatermarkStyleBytes.h"

#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>

namespace {

// A style whose every field differs from the defaults.
TWatermarkStyle DistinctStyle()
{
    TWatermarkStyle s;
    s.FontName.Assign(QStringLiteral("DejaVu Sans"));
    // A negative size with four different bytes shows both the sign and the byte order in the
    // stored record.
    s.FontSize = -12345678;
    s.FontStyle = fsBold | fsStrikeOut;
    s.BackgroundColor = 0x00112233;
    s.TextColor = 0x00445566;
    s.BackgroundTransparent = true;
    s.TextPositionPredefined = TpBottomMiddle;
    s.TextPositionPersonalized = {hpRight, vpBottom, -7, 0x01020304, pptPercentage, pptPercentage};
    s.TextPositionType = tptPersonalized;
    s.WatermarkType = wtImage;
    // The accented letter and the euro sign each take one byte in code page 1252, so the 13
    // characters are stored as 13 bytes.
    s.Text.Assign(QStringLiteral("Caf\u00e9 \u20ac %YEAR%"));
    s.Image.Assign(QStringLiteral("/pictures/logo.png"));
    // 300 does not fit in one byte and lies above 100, so it shows that the opacity is stored in
    // full width and without clamping.
    s.Opacity = 300;
    s.UseTransparency = true;
    s.ColorTransparency = 0x00ABCDEF;
    return s;
}

// Reads four bytes with the lowest first. The cast to an unsigned byte comes before the widening,
// because a negative char would otherwise set all the higher bits. The caller must make sure that
// at + 3 is still inside the array.
std::uint32_t U32At(const QByteArray &b, int at)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(std::uint8_t(b[at + i])) << (8 * i);
    return v;
}

TEST(WatermarkStyle, DefaultsMatchInitWatermarkStyle)
{
    // Starting from a style that differs everywhere makes a field that InitWatermarkStyle forgets
    // show up as a failure.
    TWatermarkStyle s = DistinctStyle();
    InitWatermarkStyle(s);
    EXPECT_TRUE(s.FontName.IsEmpty());
    EXPECT_EQ(s.FontSize, 0);
    EXPECT_EQ(s.FontStyle, 0);
    EXPECT_EQ(s.BackgroundColor, 0x00FFFFFFu);
    EXPECT_EQ(s.TextColor, 0u);
    EXPECT_FALSE(s.BackgroundTransparent);
    EXPECT_EQ(s.TextPositionPredefined, TpTopLeft);
    EXPECT_EQ(s.TextPositionPersonalized, (TTextPositionPersonalized{hpLeft, vpTop, 0, 0, pptPixels, pptPixels}));
    EXPECT_EQ(s.TextPositionType, tptPredefined);
    EXPECT_EQ(s.WatermarkType, wtNone);
    EXPECT_TRUE(s.Text.IsEmpty());
    EXPECT_TRUE(s.Image.IsEmpty());
    EXPECT_EQ(s.Opacity, 100);
    EXPECT_FALSE(s.UseTransparency);
    EXPECT_EQ(s.ColorTransparency, 0u);
    // The constructor and InitWatermarkStyle must agree, since other tests use a fresh
    // TWatermarkStyle as the default.
    EXPECT_EQ(s, TWatermarkStyle());
}

TEST(WatermarkStyleBytes, FieldsSitAtTheirStoredOffsets)
{
    const QByteArray b = EncodeWatermarkStyle(DistinctStyle());
    // A fatal check, because the lines below index up to byte 667.
    ASSERT_EQ(b.size(), 668);
    // Strings are stored as a length byte followed by the characters, so the face name's text
    // starts at offset 1.
    EXPECT_EQ(std::uint8_t(b[0]), 11);
    EXPECT_EQ(b.mid(1, 11), QByteArray("DejaVu Sans"));
    EXPECT_EQ(U32At(b, 104), 0xFF439EB2u); // -12345678
    EXPECT_EQ(std::uint8_t(b[108]), 0x09);
    EXPECT_EQ(U32At(b, 112), 0x00112233u);
    EXPECT_EQ(U32At(b, 116), 0x00445566u);
    EXPECT_EQ(b[120], 1);
    EXPECT_EQ(b[121], 7);
    EXPECT_EQ(b[124], 1);
    EXPECT_EQ(b[125], 1);
    // -7 in two's complement.
    EXPECT_EQ(U32At(b, 128), 0xFFFFFFF9u);
    EXPECT_EQ(U32At(b, 132), 0x01020304u);
    EXPECT_EQ(b[136], 1);
    EXPECT_EQ(b[137], 1);
    EXPECT_EQ(b[140], 1);
    EXPECT_EQ(b[141], 2);
    EXPECT_EQ(std::uint8_t(b[142]), 13);
    EXPECT_EQ(b.mid(143, 13), QByteArray("Caf\xE9 \x80 %YEAR%"));
    EXPECT_EQ(std::uint8_t(b[398]), 18);
    EXPECT_EQ(b.mid(399, 18), QByteArray("/pictures/logo.png"));
    EXPECT_EQ(U32At(b, 656), 300u);
    EXPECT_EQ(b[660], 1);
    EXPECT_EQ(U32At(b, 664), 0x00ABCDEFu);

    // Everything else (unused bytes, string tails) is zero.
    QByteArray rest = b;
    // Each range covers neighbouring fields without a gap between them. For example {112, 10}
    // spans two four-byte colours, the background flag at 120 and the position at 121. Bytes 122
    // and 123 are in no range, so they must already be zero.
    const struct { int at, width; } used[] = {
        {0, 12}, {104, 5}, {112, 10}, {124, 2}, {128, 10}, {140, 2},
        {142, 14}, {398, 19}, {656, 5}, {664, 4},
    };
    // The replacement is as long as the range it covers, so the later offsets stay valid.
    for (const auto &u : used)
        rest.replace(u.at, u.width, QByteArray(u.width, '\0'));
    EXPECT_EQ(rest, QByteArray(668, '\0'));
}

TEST(WatermarkStyleBytes, Version2RoundTripKeepsEveryField)
{
    const TWatermarkStyle cases[] = {TWatermarkStyle(), DistinctStyle()};
    for (const TWatermarkStyle &original : cases) {
        TWatermarkStyle read;
        read.Opacity = 5; // overwritten
        DecodeWatermarkStyle(EncodeWatermarkStyle(original), read);
        EXPECT_EQ(read, original);
        // Comparing the bytes as well catches a field that the style's equality operator might not
        // look at.
        EXPECT_EQ(EncodeWatermarkStyle(read), EncodeWatermarkStyle(original));
    }
}

// The relative size, margin, text opacity and effects follow the record in a
// tail of their own, written only when one of them is set.
TEST(WatermarkStyleBytes, AddedFieldsTravelInATailOnlyWhenSet)
{
    struct Row {
        const char *name;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        void (*set)(TWatermarkStyle &);
        int at;           // offset of the field in the tail
        std::uint32_t is; // its stored value (one byte or four)
        int width;
    };
    // The tail starts at 668 with a four-byte marker, so the relative size sits at 672. The two
    // one-byte fields follow at 676 and 677, two zero bytes fill up to 680, and the margin and
    // text opacity end the tail at 688. The shadow and outline flags together give 3.
    const Row rows[] = {
        {"relative size", [](TWatermarkStyle &s) { s.Scale = 125; }, 672, 125, 4},
        {"of the short side", [](TWatermarkStyle &s) { s.ScaleReference = srShortEdge; }, 676, 1, 1},
        {"shadow and outline", [](TWatermarkStyle &s) { s.TextEffects = teShadow | teOutline; }, 677, 3, 1},
        {"margin", [](TWatermarkStyle &s) { s.Margin = 25; }, 680, 25, 4},
        {"text opacity", [](TWatermarkStyle &s) { s.TextOpacity = 0; }, 684, 0, 4},
    };
    // DistinctStyle leaves the added fields at their defaults, so this record has no tail and
    // serves as the reference for the first 668 bytes.
    const QByteArray plain = EncodeWatermarkStyle(DistinctStyle());
    ASSERT_EQ(plain.size(), 668);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TWatermarkStyle style = DistinctStyle();
        row.set(style);
        const QByteArray b = EncodeWatermarkStyle(style);
        ASSERT_EQ(b.size(), 688);
        EXPECT_EQ(b.left(668), plain);
        EXPECT_EQ(b.mid(668, 4), QByteArray("Ext1"));
        EXPECT_EQ(row.width == 4 ? U32At(b, row.at) : std::uint8_t(b[row.at]), row.is);
        // The other added fields at their defaults, and nothing else.
        QByteArray tail("Ext1", 4);
        auto u32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i)
                tail.append(char((v >> (8 * i)) & 0xFF));
        };
        u32(std::uint32_t(style.Scale));
        // The two zero bytes bring the margin to offset 680.
        tail.append(char(style.ScaleReference)).append(char(style.TextEffects)).append(2, '\0');
        u32(std::uint32_t(style.Margin));
        u32(std::uint32_t(style.TextOpacity));
        EXPECT_EQ(b.mid(668), tail);
        // With a default of 100, a text opacity of 0 counts as set, which is why that row gets a
        // tail.
        EXPECT_EQ(TWatermarkStyle().TextOpacity, 100);

        // A fresh style, so the added values can only have come from the bytes.
        TWatermarkStyle read;
        DecodeWatermarkStyle(b, read);
        EXPECT_EQ(read, style);
        ReadStoredWatermarkStyle(b, kWatermarkStyleVersion, read);
        EXPECT_EQ(read, style);
    }
}

// A tail counts only when its marker matches and all 20 bytes are there. Otherwise the record is
// still read, and the five added fields keep what the style held before.
TEST(WatermarkStyleBytes, RecordsWithoutAWholeTailLeaveTheAddedFields)
{
    TWatermarkStyle set = DistinctStyle();
    set.Scale = 300;
    set.Margin = 15;
    set.TextOpacity = 70;
    set.TextEffects = teOutline;
    set.ScaleReference = srShortEdge;
    const QByteArray withTail = EncodeWatermarkStyle(set);
    // The length stays right and only the marker is wrong, so nothing but the marker check can
    // turn this tail down.
    QByteArray wrongMarker = withTail;
    wrongMarker[668] = 'X';
    struct Row {
        const char *name;
        QByteArray bytes;
    };
    // The short tail's 12 bytes end just before the margin. The relative size is complete in them,
    // yet it must not be taken over: the tail is used whole or not at all.
    const Row rows[] = {
        {"an older record", EncodeWatermarkStyle(TWatermarkStyle())},
        {"a tail cut short", EncodeWatermarkStyle(TWatermarkStyle()) + withTail.mid(668, 12)},
        {"other bytes after the record", EncodeWatermarkStyle(TWatermarkStyle()) + wrongMarker.mid(668)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The target starts with values that differ from the defaults in the record and in the
        // tail, so fields that were overwritten can be told from fields that were kept.
        TWatermarkStyle s = set;
        DecodeWatermarkStyle(row.bytes, s);
        TWatermarkStyle expected;
        expected.Scale = set.Scale;
        expected.Margin = set.Margin;
        expected.TextOpacity = set.TextOpacity;
        expected.TextEffects = set.TextEffects;
        expected.ScaleReference = set.ScaleReference;
        EXPECT_EQ(s, expected);
    }
}

TEST(WatermarkStyleBytes, OutOfRangeStoredValuesReadAsStored)
{
    QByteArray b = EncodeWatermarkStyle(TWatermarkStyle());
    b[0] = char(200);  // face length above 100
    b[121] = char(9);  // position outside the nine
    b[141] = char(3);  // unknown watermark type
    b[142] = char(255);
    // 143 + 255 is 398, so the text fills its field right up to the length byte of the image path.
    b.replace(143, 255, QByteArray(255, 'x'));
    TWatermarkStyle s;
    DecodeWatermarkStyle(b, s);
    // A stored length of 200 is cut to the field's capacity, while the position and type below
    // come through unchanged. GetWatermarkPosition has its own answer for position 9.
    EXPECT_EQ(s.FontName.Length(), 100);
    EXPECT_EQ(s.TextPositionPredefined, 9);
    EXPECT_EQ(s.WatermarkType, 3);
    EXPECT_EQ(s.Text.ToString(), QString(255, QLatin1Char('x')));
}

TEST(WatermarkStyleBytes, ShortValueOverlaysOnlyTheBytesItHas)
{
    const TWatermarkStyle before = DistinctStyle();
    const TWatermarkStyle source = TWatermarkStyle();
    struct Row {
        const char *name;
        int length;
    };
    // Length 122 ends right after the position byte, and 398 right before the image path. Length
    // 658 splits the opacity: its two low bytes come from the source and its two high bytes stay.
    // 300 is 0x012C and 100 is 0x0064, so the result is 100.
    const Row rows[] = {{"empty", 0}, {"up to the predefined position", 122}, {"up to the text", 398},
                        {"inside the opacity", 658}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TWatermarkStyle s = before;
        DecodeWatermarkStyle(EncodeWatermarkStyle(source).left(row.length), s);
        // The expected record is built by laying the same bytes over the old one, which also
        // describes a field that is only half replaced.
        QByteArray expected = EncodeWatermarkStyle(before);
        expected.replace(0, row.length, EncodeWatermarkStyle(source).left(row.length));
        EXPECT_EQ(EncodeWatermarkStyle(s), expected);
    }
}

TEST(WatermarkStyleBytes, Version1RecordReplacesOnlyTheSevenFields)
{
    TWatermarkStyleV1 old;
    old.FontName.Assign(QStringLiteral("Old Face"));
    old.FontSize = 14;
    old.FontStyle = fsItalic;
    old.BackgroundColor = 0x000000FF;
    old.TextColor = 0x0000FF00;
    old.BackgroundTransparent = true;
    old.TextPositionPredefined = TpBottomRight;
    const QByteArray bytes = EncodeWatermarkStyleV1(old);
    ASSERT_EQ(bytes.size(), 124);
    TWatermarkStyle same;
    CopyWatermarkStyleV1(same, old);
    // The older record is byte for byte the start of the current one, including the two bytes
    // after the position that fill it up to 124.
    EXPECT_EQ(bytes, EncodeWatermarkStyle(same).left(124));

    // The numbers 0, 3 and -1 must give the same result as 1 for these bytes, so an unknown
    // version still yields the seven fields.
    const int versions[] = {1, 0, 3, -1};
    for (int version : versions) {
        SCOPED_TRACE(version);
        TWatermarkStyle s;
        // These three fields lie outside the older record and hold values other than the defaults,
        // so a reset would be noticed.
        s.WatermarkType = wtImage;
        s.Opacity = 40;
        s.Text.Assign(QStringLiteral("kept"));
        ReadStoredWatermarkStyle(bytes, version, s);
        EXPECT_EQ(s.WatermarkType, wtImage);
        EXPECT_EQ(s.Opacity, 40);
        EXPECT_EQ(s.Text.ToString(), QStringLiteral("kept"));
        EXPECT_EQ(s.FontName.ToString(), QStringLiteral("Old Face"));
        EXPECT_EQ(s.FontSize, 14);
        EXPECT_EQ(s.FontStyle, fsItalic);
        EXPECT_EQ(s.BackgroundColor, 0x000000FFu);
        EXPECT_EQ(s.TextColor, 0x0000FF00u);
        EXPECT_TRUE(s.BackgroundTransparent);
        EXPECT_EQ(s.TextPositionPredefined, TpBottomRight);
    }
}

TEST(WatermarkStyleBytes, CopyWatermarkStyleV1LeavesTheRestAlone)
{
    TWatermarkStyleV1 old;
    // Only the size is set. The other six fields are at their defaults and must still replace the
    // distinct values in the target.
    old.FontSize = 9;
    TWatermarkStyle s = DistinctStyle();
    TWatermarkStyle expected = s;
    CopyWatermarkStyleV1(s, old);
    expected.FontName = old.FontName;
    expected.FontSize = 9;
    expected.FontStyle = old.FontStyle;
    expected.BackgroundColor = old.BackgroundColor;
    expected.TextColor = old.TextColor;
    expected.BackgroundTransparent = old.BackgroundTransparent;
    expected.TextPositionPredefined = old.TextPositionPredefined;
    EXPECT_EQ(s, expected);
}

TEST(WatermarkStyleStrings, StoringCutsConvertsAndWidens)
{
    struct Row {
        const char *name;
        QString input;
        QByteArray textBytes; // as stored in a 255-byte field
        QByteArray faceBytes; // as stored in the 100-byte face name
    };
    const QString long300 = QString(300, QLatin1Char('a'));
    const QString face120 = QString(120, QLatin1Char('F'));
    // A character outside the code page becomes one '?', even when it takes two UTF-16 units. The
    // cut comes first, though: 254 letters and a surrogate pair make 256 units, the cut to 255
    // leaves half a pair, and that half becomes the last '?'. U+0080 also turns into '?', because
    // byte 0x80 already stands for the euro sign.
    const Row rows[] = {
        {"300 characters keep 255", long300, QByteArray(255, 'a'), QByteArray(100, 'a')},
        {"120-byte face keeps 100", face120, QByteArray(120, 'F'), QByteArray(100, 'F')},
        {"code page characters", QStringLiteral("\u00e9\u20ac\u0152\u2122\u00ff"),
         QByteArray("\xE9\x80\x8C\x99\xFF"), QByteArray("\xE9\x80\x8C\x99\xFF")},
        {"missing characters become '?'", QStringLiteral("a\u0100b\u4e2d\U0001F600c"), QByteArray("a?b??c"),
         QByteArray("a?b??c")},
        {"undefined bytes come from C1 controls", QStringLiteral("\u0081\u008D\u008F\u0090\u009D\u0080"),
         QByteArray("\x81\x8D\x8F\x90\x9D?"), QByteArray("\x81\x8D\x8F\x90\x9D?")},
        {"units are cut before converting", QString(254, QLatin1Char('b')) + QStringLiteral("\U0001F600"),
         QByteArray(254, 'b') + '?', QByteArray(100, 'b')},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TShortString255 text;
        text.Assign(row.input);
        EXPECT_EQ(text.Bytes(), row.textBytes);
        TSFontName face;
        face.Assign(row.input);
        EXPECT_EQ(face.Bytes(), row.faceBytes);
        // Reading back converts the stored bytes, so characters that were cut or replaced are not
        // restored.
        EXPECT_EQ(text.ToString(), Cp1252::ToUnicode(row.textBytes));
    }
}

TEST(Cp1252, EveryByteRoundTrips)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString wide = Cp1252::ToUnicode(all);
    EXPECT_EQ(wide[0x80], QChar(0x20AC));
    EXPECT_EQ(wide[0x9F], QChar(0x0178));
    EXPECT_EQ(wide[0x81], QChar(0x0081));
    EXPECT_EQ(wide[0xE9], QChar(0x00E9));
    // This holds only because the five undefined bytes map to the control characters of the same
    // value. Mapping them to one shared replacement would lose them.
    EXPECT_EQ(Cp1252::FromUnicode(wide), all);
}

} // namespace
