// SPDX-License-Identifier: GPL-3.0-or-later
// The PNG writer: every kind of image, interlaced or not, at any level and
// with or without a colour profile, reads back with the same pixels through
// libpng and through Qt, and the file holds the same chunks in the same order.
#include "CodecTestSupport.h"

#include "imaging/Codecs.h"
#include "imaging/ColourProfile.h"
#include "imaging/PngImageData.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <QImage>
#include <QTemporaryDir>
#include <functional>
#include <map>
#include <string>

namespace {

// The chunk names in file order, a run of IDAT chunks written once (how the
// compressed data is cut into chunks is not part of the layout). The CRC of
// every chunk is checked on the way.
std::string ChunkLayout(const QByteArray &file)
{
    std::string layout;
    std::string last;
    int at = 8;
    // A chunk takes at least 12 bytes: four each for length, type and CRC. IEND carries no data
    // and is exactly that long, so the comparison must allow equality or the last chunk would be
    // missed.
    while (at + 12 <= file.size()) {
        const int length = int(BeU32(file, at));
        const std::string type = file.mid(at + 4, 4).toStdString();
        EXPECT_LE(at + 12 + length, file.size()) << type;
        // The CRC covers the type and the data but not the length field, so the slice starts four
        // bytes into the chunk.
        const QByteArray body = file.mid(at + 4, 4 + length);
        const uLong crc = crc32(0, reinterpret_cast<const Bytef *>(body.constData()), uInt(body.size()));
        EXPECT_EQ(BeU32(file, at + 8 + length), std::uint32_t(crc)) << type;
        // Repeats are folded for IDAT alone. A second pHYs right after the first would be listed
        // again and so break the expected layout.
        if (type != last || type != "IDAT")
            layout += (layout.empty() ? "" : " ") + type;
        last = type;
        at += 12 + length;
    }
    // A tail shorter than 12 bytes stops the loop before the end of the file, and an overlong
    // length carries it past the end; both show up here.
    EXPECT_EQ(at, file.size());
    return layout;
}

// Pixels a few dozen wide that change like a photo's: smooth with noise.
TRasterImage PhotoLike(int width, int height)
{
    TRasterImage image(width, height, ifTrueColor);
    // The fixed seed gives the same pixels on every run, so the file sizes compared between levels
    // come from identical images.
    unsigned seed = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            // The noise is 0 to 8 and is added to all three samples. At x = 96 of 97 the red ramp
            // is 252, so noise of 8 makes 260, which the mask below wraps to 4 to stay within 8
            // bits.
            const unsigned noise = (seed >> 16) % 9;
            image.SetPixel(x, y, PackRGB((x * 255 / width + noise) & 0xFF, (y * 255 / height + noise) & 0xFF,
                                         ((x + y) * 2 + noise) & 0xFF));
        }
    return image;
}

TRasterImage WithPalette(TRasterImage image, std::vector<TPixelRGB> palette)
{
    image.SetPalette(std::move(palette));
    return image;
}

// A 256-colour image whose palette has five entries while indices go up to 9.
TRasterImage ShortPalette()
{
    TRasterImage image = PatternImage(7, 5, ifColor256);
    image.SetPalette({0x102030, 0x405060, 0x708090, 0xA0B0C0, 0xD0E0F0});
    // The sum x + y runs from 0 to 10, so every index from 0 to 9 occurs, 9 for example at (6, 3).
    // Indices 5 to 9 have no palette entry.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            image.SetIndex(x, y, unsigned(x + y) % 10);
    return image;
}

struct TKind {
    const char *name;
    // A function rather than an image, so that the pixels are built when the test runs and not
    // while the global table is initialised.
    std::function<TRasterImage()> make;
    const char *layout; // chunk layout with the default options
};

// The narrow, odd widths leave unused bits at the row ends: 13 pixels of 1 bit fill two bytes with
// 3 bits over. A 1-bit image in plain black and white needs no PLTE, whereas the red and white one
// does.
const TKind kKinds[] = {
    {"true colour 19x11", [] { return PatternImage(19, 11, ifTrueColor); }, "IHDR gAMA pHYs IDAT IEND"},
    {"true colour 1x1", [] { return PatternImage(1, 1, ifTrueColor); }, "IHDR gAMA pHYs IDAT IEND"},
    {"true colour photo-like 97x61", [] { return PhotoLike(97, 61); }, "IHDR gAMA pHYs IDAT IEND"},
    {"true colour wide 1500x2", [] { return PhotoLike(1500, 2); }, "IHDR gAMA pHYs IDAT IEND"},
    {"grey 256 3x7", [] { return PatternImage(3, 7, ifGray256); }, "IHDR gAMA pHYs IDAT IEND"},
    {"grey 16 3x7", [] { return PatternImage(3, 7, ifGray16); }, "IHDR gAMA pHYs IDAT IEND"},
    {"1-bit grey 13x9", [] { return PatternImage(13, 9, ifBlackWhite); }, "IHDR gAMA pHYs IDAT IEND"},
    {"1-bit two colours 13x9", [] { return WithPalette(PatternImage(13, 9, ifBlackWhite), {0xFF0000, 0xFFFFFF}); },
     "IHDR gAMA PLTE pHYs IDAT IEND"},
    {"16 colours 3x7", [] { return PatternImage(3, 7, ifColor16); }, "IHDR gAMA PLTE pHYs IDAT IEND"},
    {"256 colours 33x9", [] { return PatternImage(33, 9, ifColor256); }, "IHDR gAMA PLTE pHYs IDAT IEND"},
    {"short palette padded", ShortPalette, "IHDR gAMA PLTE pHYs IDAT IEND"},
};

// Reads the file with two decoders, so an error shared by our writer and reader still shows in Qt.
// A failed ASSERT leaves this helper but not the calling test, which goes on to its next row.
void ExpectSamePixels(const TRasterImage &image, const QString &path)
{
    TRasterImage back;
    LoadPngFile(path, back);
    ASSERT_EQ(back.Width(), image.Width());
    ASSERT_EQ(back.Height(), image.Height());
    QImage qt;
    ASSERT_TRUE(qt.loadFromData(ReadBytes(path), "PNG"));
    qt = qt.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(qt.width(), image.Width());
    ASSERT_EQ(qt.height(), image.Height());
    // Mismatches are counted and reported once, as a check per pixel could print thousands of
    // failures. The size checks above keep the loops inside both decoded images.
    int wrong = 0;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            // Format_RGB32 holds 0xFF in its top byte, which must be masked off before comparing
            // with a plain 0xRRGGBB value.
            const TPixelRGB want = image.GetPixel(x, y);
            if (back.GetPixel(x, y) != want || (qt.pixel(x, y) & 0xFFFFFFu) != want)
                ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST(PngWriter, EveryKindReadsBackWithItsPixelsAndKeepsItsChunks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.png"));
    for (const TKind &kind : kKinds) {
        const TRasterImage image = kind.make();
        for (const bool interlace : {true, false}) {
            SCOPED_TRACE(std::string(kind.name) + (interlace ? ", interlaced" : ", not interlaced"));
            TPngSaveOptions options;
            options.Level = 5;
            options.Interlace = interlace;
            SavePngFile(image, path, options);
            const QByteArray file = ReadBytes(path);
            // Both modes share one expected layout: interlacing changes the header's flag and the
            // arrangement of the image data, not the chunks around it.
            EXPECT_EQ(ChunkLayout(file), kind.layout);
            // The interlace method is the last of IHDR's 13 data bytes: 8 of signature, 8 of chunk
            // length and type, then offset 12. A value of 1 means Adam7.
            EXPECT_EQ(int(std::uint8_t(file[8 + 8 + 12])), interlace ? 1 : 0);
            ExpectSamePixels(image, path);
        }
    }
}

TEST(PngWriter, LevelsAndProfilesKeepPixelsAndChunks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.png"));
    const QByteArray srgb = SrgbProfile();
    const struct {
        const char *name;
        TRasterImage image;
        int level;
        QByteArray profile;
        const char *layout;
    } rows[] = {
        {"level 0", PhotoLike(97, 61), 0, {}, "IHDR gAMA pHYs IDAT IEND"},
        {"level 1", PhotoLike(97, 61), 1, {}, "IHDR gAMA pHYs IDAT IEND"},
        {"level 9", PhotoLike(97, 61), 9, {}, "IHDR gAMA pHYs IDAT IEND"},
        {"true colour with a profile", PhotoLike(97, 61), 5, srgb, "IHDR gAMA iCCP pHYs IDAT IEND"},
        {"palette with a profile", PatternImage(33, 9, ifColor256), 5, srgb, "IHDR gAMA iCCP PLTE pHYs IDAT IEND"},
    };
    // File size by level, taken from the interlaced files without a profile. The profile's own
    // bytes would blur the comparison, and the three levels recorded share the same picture.
    std::map<int, qsizetype> sizes;
    for (const auto &row : rows) {
        for (const bool interlace : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (interlace ? ", interlaced" : ", not interlaced"));
            SavePngFile(row.image, path, TPngSaveOptions{row.level, interlace, row.profile});
            const QByteArray file = ReadBytes(path);
            EXPECT_EQ(ChunkLayout(file), row.layout);
            ExpectSamePixels(row.image, path);
            if (interlace && row.profile.isEmpty())
                sizes[row.level] = file.size();
        }
    }
    // Level 0 stores; a higher level never gives a larger file here.
    EXPECT_GT(sizes[0], 97 * 61 * 3);
    EXPECT_LT(sizes[1], sizes[0]);
    // Equality is allowed, since more effort need not find a shorter encoding.
    EXPECT_LE(sizes[9], sizes[1]);
}

// The IDAT chunks appended for `image`, and the filtered rows they inflate to.
QByteArray InflatedImageData(const TRasterImage &image, const TPngDataLayout &layout)
{
    std::vector<std::uint8_t> chunks;
    AppendPngImageData(chunks, image, layout);
    // Eight zero bytes take the place of the signature, because ChunkLayout starts reading at
    // offset 8.
    const QByteArray file = QByteArray(8, '\0') + QByteArray(reinterpret_cast<const char *>(chunks.data()), qsizetype(chunks.size()));
    EXPECT_EQ(ChunkLayout(file), "IDAT");
    // One zlib stream may run across several IDAT chunks, so their data is joined before
    // inflating.
    QByteArray stream;
    for (int at = 8; at + 12 <= file.size(); at += 12 + int(BeU32(file, at)))
        stream += file.mid(at + 8, int(BeU32(file, at)));
    // One MiB is ample for these rows: 97 x 61 RGB without interlacing takes 61 x (1 + 291) =
    // 17812 bytes, filter bytes included. A larger test image could need more, and uncompress
    // would then fail.
    QByteArray rows(1 << 20, '\0');
    uLongf size = uLongf(rows.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef *>(rows.data()), &size,
                         reinterpret_cast<const Bytef *>(stream.constData()), uLong(stream.size())),
              Z_OK);
    // Now `size` holds the inflated length; the zeros left over from the buffer must not take part
    // in the comparison.
    rows.truncate(qsizetype(size));
    return rows;
}

// Compares the inflated rows and not the compressed bytes, since two valid deflate streams of the
// same rows may differ.
TEST(PngWriter, LargeImagesDeflatedRowByRowHoldTheSameRows)
{
    const struct {
        const char *name;
        TRasterImage image;
        TPngDataLayout layout;
    } rows[] = {
        {"true colour", PhotoLike(97, 61), {8, true, true, false, 5}},
        {"grey", PatternImage(33, 9, ifGray256), {8, false, true, false, 9}},
        {"16 colours", PatternImage(13, 9, ifColor16), {4, false, false, false, 1}},
        {"1 bit", PatternImage(13, 9, ifBlackWhite), {1, false, false, false, 0}},
    };
    for (const auto &row : rows) {
        for (const bool interlace : {true, false}) {
            SCOPED_TRACE(std::string(row.name) + (interlace ? ", interlaced" : ", not interlaced"));
            TPngDataLayout whole = row.layout;
            whole.Interlace = interlace;
            TPngDataLayout streamed = whole;
            // The limit is the one difference between the two layouts; at 0 even these small
            // images take the row-by-row way.
            streamed.WholeBufferLimit = 0;
            const QByteArray expected = InflatedImageData(row.image, whole);
            // Two empty results would compare equal and hide a failure of both ways.
            EXPECT_FALSE(expected.isEmpty());
            EXPECT_EQ(InflatedImageData(row.image, streamed), expected);
        }
    }
}

TEST(PngWriter, ErrorsAreReported)
{
    QTemporaryDir dir;
    // The folder `missing` does not exist in the fresh directory, so the file cannot be created;
    // the save must throw and leave nothing there.
    const QString missing = dir.filePath(QStringLiteral("missing/out.png"));
    EXPECT_NE(ThrownText([&] { SavePngFile(PatternImage(5, 5, ifTrueColor), missing); }), "");
    EXPECT_FALSE(QFile::exists(missing));

}

TEST(PngWriter, AProfileLibpngRefusesIsLeftOutAndSaid)
{
    // An RGB profile cannot describe grey samples: the image is written
    // whole without it, and the result says so.
    const TEncodedImage grey = EncodePng(PatternImage(3, 7, ifGray256), TPngSaveOptions{5, true, SrgbProfile()});
    EXPECT_TRUE(grey.IccLeftOut);
    const QByteArray bytes(reinterpret_cast<const char *>(grey.Bytes.data()), qsizetype(grey.Bytes.size()));
    // This searches the raw bytes of the whole file, not the parsed chunk names.
    EXPECT_FALSE(bytes.contains("iCCP"));
    TRasterImage back;
    DecodePng(bytes, back);
    EXPECT_EQ(back.Width(), 3);
    EXPECT_EQ(back.Height(), 7);

    // The same size, options and profile with RGB samples: the profile is kept, so it was the grey
    // format that ruled it out above.
    const TEncodedImage rgb = EncodePng(PatternImage(3, 7, ifTrueColor), TPngSaveOptions{5, true, SrgbProfile()});
    EXPECT_FALSE(rgb.IccLeftOut);
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char *>(rgb.Bytes.data()), qsizetype(rgb.Bytes.size())).contains("iCCP"));
}

} // namespace
