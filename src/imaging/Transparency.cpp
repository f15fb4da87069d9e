// SPDX-License-Identifier: GPL-3.0-or-later
#include "imaging/Transparency.h"

#include "imaging/CancelCheck.h"

// Blends pixels onto a background colour for formats that cannot hold alpha, and converts colours
// to and from six-digit hex text. A writer gets the image itself unless it has alpha the codec
// cannot hold; then it gets a flattened copy.
void FlattenAlpha(TRasterImage &image, TPixelRGB background)
{
    if (!image.HasAlpha())
        return;
    // Blue, green, red as the rows hold them.
    const unsigned back[3] = {BlueOf(background), GreenOf(background), RedOf(background)};
    for (int y = 0; y < image.Height(); ++y) {
        if (y % 64 == 0)
            ThrowIfCancelled();
        std::uint8_t *row = image.ScanLine(y);
        const std::uint8_t *alpha = image.AlphaLine(y);
        for (int x = 0; x < image.Width(); ++x, row += 3) {
            const unsigned a = alpha[x];
            // Blending would change nothing here; at alpha 128, 200 over 0 gives 25727 / 255 =
            // 100.
            if (a == 255)
                continue;
            // The sum is never an odd multiple of 127.5, so adding 127
            // rounds to nearest exactly.
            for (int c = 0; c < 3; ++c)
                row[c] = std::uint8_t((row[c] * a + back[c] * (255 - a) + 127) / 255);
        }
    }
    // Last, since the loop reads the plane.
    image.DropAlpha();
}

// The result refers to image or scratch, so both must outlive its use.
const TRasterImage &ImageForWriter(const TRasterImage &image, const TImageCodec &codec, TPixelRGB background,
                                   TRasterImage &scratch)
{
    if (!image.HasAlpha() || codec.Holds.Alpha)
        return image;
    scratch = image;
    FlattenAlpha(scratch, background);
    return scratch;
}

// The # is optional; colour is written only on success.
bool ParseBackgroundColour(const QString &text, TPixelRGB &colour)
{
    const QString digits = text.startsWith(QLatin1Char('#')) ? text.mid(1) : text;
    if (digits.size() != 6)
        return false;
    TPixelRGB value = 0;
    for (const QChar c : digits) {
        const int digit = c.isDigit() ? c.unicode() - '0'
            : (c.unicode() >= 'a' && c.unicode() <= 'f') ? c.unicode() - 'a' + 10
            : (c.unicode() >= 'A' && c.unicode() <= 'F') ? c.unicode() - 'A' + 10
                                                         : -1;
        if (digit < 0)
            return false;
        value = (value << 4) | TPixelRGB(digit);
    }
    colour = value;
    return true;
}

QString BackgroundColourText(TPixelRGB colour)
{
    // The mask stops higher bits adding digits; padding turns 0x80 into #000080.
    return QStringLiteral("#%1").arg(colour & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper();
}
