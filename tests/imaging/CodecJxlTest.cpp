// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodecTestSupport.h"
#include "../support/TestProfiles.h"

#include "imaging/CodecTable.h"
#include "imaging/ColourProfile.h"
#include "imaging/Codecs.h"
#include "imaging/DecodeBudget.h"
#include "imaging/ImageMetadata.h"
#include "imaging/JxlContainer.h"
#include "imaging/MetadataBlocks.h"
#include "imaging/Resample.h"

#include <gtest/gtest.h>

#include <jxl/encode.h>
#include <jxl/encode_cxx.h>

#include <lcms2.h>

#include <QImage>
#include <QProcess>

#include <cmath>
#include <vector>

namespace {

// Runs one of libjxl's reference tools; its output on failure.
std::string RunTool(const char *tool, const QStringList &args)
{
    // An empty result means success, so callers compare with "" and a failure prints the tool's
    // own error text.
    QProcess p;
    p.start(QLatin1String(tool), args);
    // A tool that cannot be started also makes waitForFinished return false, so a missing program
    // is reported like a failed one. One that runs longer than 60 seconds counts as failed too.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::string(tool) + " failed: " + p.readAllStandardError().toStdString();
    return {};
}

QByteArray Encoded(const TEncodedImage &e)
{
    return QByteArray(reinterpret_cast<const char *>(e.Bytes.data()), qsizetype(e.Bytes.size()));
}

// A picture whose pixels differ everywhere, with a ramp of transparency.
QImage SourcePicture(QImage::Format format, int width = 23, int height = 17)
{
    QImage image(width, height, format);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Column 0 is fully transparent and the rest of row 0 opaque, so both extremes occur
            // at any size. Elsewhere the value wraps at 256: pixel (1, 1) gets 37 + 11 = 48.
            const int a = x == 0 ? 0 : y == 0 ? 255 : (x * 37 + y * 11) & 255;
            // The casts wrap on purpose to stay within a byte: at (22, 16) red is 242 + 48 = 290,
            // stored as 34.
            image.setPixelColor(x, y, QColor(std::uint8_t(x * 11 + y * 3), std::uint8_t(255 - y * 13),
                                             std::uint8_t((x * y * 7) ^ 0x5A), a));
        }
    return image;
}

// What the decoder should give for a source pixel: straight colour, alpha apart.
struct TExpected {
    TPixelRGB Colour;
    int Alpha;
};
TExpected Expect(const QImage &source, int x, int y)
{
    const QColor c = source.pixelColor(x, y);
    // Grey samples are read straight from the scan line. The 16-bit ones are scaled to 8 bits with
    // rounding to nearest, so 32768 (127.5) gives 128.
    if (source.format() == QImage::Format_Grayscale8 || source.format() == QImage::Format_Grayscale16) {
        const int v = source.format() == QImage::Format_Grayscale8
            ? source.constScanLine(y)[x]
            : (reinterpret_cast<const std::uint16_t *>(source.constScanLine(y))[x] * 255 + 32767) / 65535;
        return {PackRGB(v, v, v), 255};
    }
    // Only the 16-bit RGBA format has 64 bits per pixel. It uses the same rounding as grey, and a
    // value widened from 8 bits as v * 257 comes back as v.
    if (source.depth() == 64) {
        const QRgba64 c64 = source.pixelColor(x, y).rgba64();
        const auto to8 = [](unsigned v) { return int((v * 255 + 32767) / 65535); };
        return {PackRGB(to8(c64.red()), to8(c64.green()), to8(c64.blue())), to8(c64.alpha())};
    }
    // Formats without an alpha channel count as opaque.
    return {PackRGB(c.red(), c.green(), c.blue()), source.hasAlphaChannel() ? c.alpha() : 255};
}

class CodecJxl : public ::testing::Test {
protected:
    // googletest builds a new fixture for each test, so every test gets its own directory and
    // files do not leak between them.
    QTemporaryDir Dir;
    QString File(const char *name) const { return Dir.filePath(QLatin1String(name)); }
    // `picture` written as PNG and turned into JPEG XL by the reference encoder.
    QByteArray ByReferenceEncoder(const QImage &picture, const QStringList &options)
    {
        // The names are fixed, so each call overwrites the files of the one before; the result is
        // returned as bytes for that reason.
        const QString png = File("source.png"), jxl = File("source.jxl");
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns one. After a failure the helper carries on and returns whatever it
        // can read.
        EXPECT_TRUE(picture.save(png));
        EXPECT_EQ(RunTool("cjxl", QStringList{png, jxl} + options + QStringList{QStringLiteral("--quiet")}), "");
        return ReadBytes(jxl);
    }
    // The reference decoder's reading of `file`, as PNG.
    QImage ByReferenceDecoder(const QByteArray &file)
    {
        const QString jxl = File("out.jxl"), png = File("out.png");
        // The tool works on files, so the bytes under test have to be written out first.
        WriteBytes(jxl, file);
        EXPECT_EQ(RunTool("djxl", {jxl, png, QStringLiteral("--quiet")}), "");
        return QImage(png);
    }
};

TEST_F(CodecJxl, FilesOfTheReferenceEncoderDecodeToTheirPixels)
{
    const struct {
        const char *name;
        QImage::Format format;
        bool alpha;          // a plane is expected
        TPixelFormat pixels; // the decoded image's format
    } rows[] = {
        {"8-bit RGB", QImage::Format_RGB888, false, ifTrueColor},
        {"8-bit RGBA, straight alpha into the plane", QImage::Format_ARGB32, true, ifTrueColor},
        {"16-bit RGBA reduced to 8 bits", QImage::Format_RGBA64, true, ifTrueColor},
        {"grey", QImage::Format_Grayscale8, false, ifGray256},
        {"16-bit grey reduced to 8 bits", QImage::Format_Grayscale16, false, ifGray256},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        const QImage source = SourcePicture(row.format);
        // Distance 0 asks the encoder for lossless output, which is what allows an exact
        // comparison below.
        const QByteArray file = ByReferenceEncoder(source, {QStringLiteral("-d"), QStringLiteral("0")});
        // Checks that the content alone leads to this codec, apart from the decoding itself.
        EXPECT_EQ(CodecForContent(file), &kJxlCodec);
        TRasterImage image;
        ASSERT_EQ(ThrownText([&] { DecodeJxl(file, image); }), "");
        ASSERT_EQ(image.Width(), source.width());
        ASSERT_EQ(image.Height(), source.height());
        EXPECT_EQ(image.PixelFormat(), row.pixels);
        // Has to hold before the loop, which reads AlphaLine whenever a plane is expected.
        ASSERT_EQ(image.HasAlpha(), row.alpha);
        int wrong = 0;
        for (int y = 0; y < image.Height(); ++y)
            for (int x = 0; x < image.Width(); ++x) {
                const TExpected e = Expect(source, x, y);
                // Fully transparent pixels may keep any colour.
                const bool colourCounts = e.Alpha > 0;
                // Adds at most one per pixel, however many parts differ. Counting first and
                // checking once keeps a broken decoder from printing a failure for each pixel.
                wrong += (colourCounts && image.GetPixel(x, y) != e.Colour)
                    || (row.alpha && image.AlphaLine(y)[x] != e.Alpha);
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(CodecJxl, OpaqueAlphaLeavesNoPlaneAndLossyFilesKeepTheirSize)
{
    QImage opaque = SourcePicture(QImage::Format_ARGB32, 64, 48);
    // Setting the top byte makes each pixel opaque and keeps its colour, while the picture still
    // has an alpha channel to hand to the encoder.
    for (int y = 0; y < opaque.height(); ++y)
        for (int x = 0; x < opaque.width(); ++x)
            opaque.setPixel(x, y, opaque.pixel(x, y) | 0xFF000000u);
    // Distance 0 is lossless and 1.5 lossy; pixels are not compared, since the lossy file may
    // change them.
    for (const char *distance : {"0", "1.5"}) {
        SCOPED_TRACE(distance);
        const QByteArray file = ByReferenceEncoder(opaque, {QStringLiteral("-d"), QLatin1String(distance)});
        TRasterImage image;
        DecodeJxl(file, image);
        EXPECT_EQ(image.Width(), 64);
        EXPECT_EQ(image.Height(), 48);
        EXPECT_FALSE(image.HasAlpha());
    }
}

// A file whose header turns the picture: the decoder hands it over turned.
TEST_F(CodecJxl, TheHeadersOrientationIsAppliedByTheDecoder)
{
    const int w = 5, h = 3;
    std::vector<std::uint8_t> rgb(std::size_t(w * h * 3));
    // Red and green both carry the pixel's index, at most 14, so each stored pixel can be
    // recognised after the turn.
    for (int i = 0; i < w * h; ++i) {
        rgb[std::size_t(i * 3)] = std::uint8_t(i * 10);
        rgb[std::size_t(i * 3 + 1)] = std::uint8_t(i);
        rgb[std::size_t(i * 3 + 2)] = 7;
    }
    JxlEncoderPtr enc = JxlEncoderMake(nullptr);
    JxlBasicInfo info;
    JxlEncoderInitBasicInfo(&info);
    // These are the stored dimensions, before the orientation is applied; the decoded picture is
    // expected to be 3 x 5.
    info.xsize = w;
    info.ysize = h;
    info.bits_per_sample = 8;
    // Lossless coding needs the original colour space; without this libjxl refuses the lossless
    // setting below.
    info.uses_original_profile = JXL_TRUE;
    info.orientation = JXL_ORIENT_ROTATE_90_CW; // EXIF orientation 6
    // libjxl wants the basic info first, then the colour encoding, then the frame.
    ASSERT_EQ(JxlEncoderSetBasicInfo(enc.get(), &info), JXL_ENC_SUCCESS);
    JxlColorEncoding srgb;
    JxlColorEncodingSetToSRGB(&srgb, JXL_FALSE);
    ASSERT_EQ(JxlEncoderSetColorEncoding(enc.get(), &srgb), JXL_ENC_SUCCESS);
    JxlEncoderFrameSettings *frame = JxlEncoderFrameSettingsCreate(enc.get(), nullptr);
    ASSERT_EQ(JxlEncoderSetFrameLossless(frame, JXL_TRUE), JXL_ENC_SUCCESS);
    const JxlPixelFormat format = {3, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    ASSERT_EQ(JxlEncoderAddImageFrame(frame, &format, rgb.data(), rgb.size()), JXL_ENC_SUCCESS);
    // Tells the encoder that no more frames follow; without it the file would not be finished.
    JxlEncoderCloseInput(enc.get());
    // Ample for 15 pixels. A buffer too small would make the encoder ask for more output space,
    // and the check below would fail.
    std::vector<std::uint8_t> out(4096);
    std::uint8_t *next = out.data();
    std::size_t avail = out.size();
    ASSERT_EQ(JxlEncoderProcessOutput(enc.get(), &next, &avail), JXL_ENC_SUCCESS);
    // The encoder has moved next past the last byte written, so the difference is the length of
    // the file.
    out.resize(std::size_t(next - out.data()));

    TRasterImage image;
    DecodeJxl(QByteArray(reinterpret_cast<const char *>(out.data()), qsizetype(out.size())), image);
    ASSERT_EQ(image.Width(), h);
    ASSERT_EQ(image.Height(), w);
    // Turned a quarter clockwise: the stored bottom-left pixel shows top left.
    for (int y = 0; y < w; ++y)
        for (int x = 0; x < h; ++x) {
            // Column x shows stored row h - 1 - x and row y shows stored column y. For (0, 0) that
            // is index 2 * 5 + 0 = 10, and the stored first pixel ends up at (2, 0).
            const int i = (h - 1 - x) * w + y;
            EXPECT_EQ(image.GetPixel(x, y), PackRGB(i * 10, i, 7)) << x << "," << y;
        }
}

TEST_F(CodecJxl, BrokenFilesGiveTheFormatsMessage)
{
    const QByteArray whole = ByReferenceEncoder(SourcePicture(QImage::Format_RGB888, 64, 40), {QStringLiteral("-d"), QStringLiteral("1")});
    const QByteArray boxed = ByReferenceEncoder(SourcePicture(QImage::Format_RGB888, 64, 40),
                                                {QStringLiteral("-d"), QStringLiteral("0"), QStringLiteral("--container=1")});
    // Without a container the two container rows below would only repeat the plain ones. The
    // signature box starts with its length, 12, and its type.
    ASSERT_TRUE(boxed.startsWith(QByteArray("\0\0\0\x0CJXL ", 8)));
    // Damage starts at byte 20 and hits every seventh byte, so the signature is left whole and the
    // file is still taken for JPEG XL.
    QByteArray flipped = whole;
    for (qsizetype i = 20; i < flipped.size(); i += 7)
        flipped[i] = char(flipped[i] ^ 0xA5);
    const struct {
        const char *name;
        QByteArray bytes;
    } rows[] = {
        {"signature only", whole.left(2)},
        {"cut in the header", whole.left(8)},
        {"cut in the image data", whole.left(whole.size() / 2)},
        {"last byte missing", whole.left(whole.size() - 1)},
        {"container cut before its codestream", boxed.left(40)},
        {"container cut in its codestream", boxed.left(boxed.size() - 10)},
        {"damaged image data", flipped},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The grey starting image shows whether a failed decode changes the caller's picture.
        TRasterImage image(1, 1, ifGray16);
        EXPECT_EQ(ThrownText([&] { DecodeJxl(row.bytes, image); }), "JPEG XL file is not valid or corrupted");
        EXPECT_EQ(image.PixelFormat(), ifGray16);
    }
}

TEST_F(CodecJxl, ThePixelLimitIsAskedBeforeDecoding)
{
    const QByteArray file = ByReferenceEncoder(SourcePicture(QImage::Format_RGB888, 16, 16), {QStringLiteral("-d"), QStringLiteral("0")});
    // One less than the 256 pixels of the file, the tightest limit that still refuses it.
    SetMaxImagePixels(16 * 16 - 1);
    TRasterImage image;
    EXPECT_EQ(ThrownText([&] { DecodeJxl(file, image); }), "Image of 16 x 16 pixels is too large to hold in memory");
    // The limit outlasts the call that met it, so it has to be lifted again. Decoding the same
    // bytes afterwards shows that only the limit stood in the way.
    SetMaxImagePixels(0);
    DecodeJxl(file, image);
    EXPECT_EQ(image.Width(), 16);
}

// The resampler's pixels (and alpha) come back exactly from a lossless file,
// read by the reference decoder.
TEST_F(CodecJxl, LosslessOutputKeepsTheResamplersPixels)
{
    const struct {
        const char *name;
        TPixelFormat format;
        bool alpha;
    } rows[] = {{"true colour", ifTrueColor, false}, {"grey", ifGray256, false}, {"with alpha", ifTrueColor, true}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TRasterImage image = PatternImage(37, 23, row.format);
        ResampleImage(image, 17, 11, kLanczos3Filter);
        if (row.alpha) {
            // Added after resampling, so the plane has the new size and its values are known
            // exactly.
            image.AllocateAlpha();
            for (int y = 0; y < image.Height(); ++y)
                for (int x = 0; x < image.Width(); ++x)
                    image.AlphaLine(y)[x] = std::uint8_t(x * 15 + y);
        }
        TJxlSaveOptions options;
        options.Lossless = true;
        const QByteArray file = Encoded(EncodeJxl(image, options));
        // The PNG may come back in another layout, such as grey; one common format with straight
        // alpha lets all rows share the comparison.
        const QImage back = ByReferenceDecoder(file).convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(back.width(), image.Width());
        ASSERT_EQ(back.height(), image.Height());
        int wrong = 0;
        for (int y = 0; y < back.height(); ++y)
            for (int x = 0; x < back.width(); ++x) {
                const QRgb p = back.pixel(x, y);
                const int alpha = row.alpha ? image.AlphaLine(y)[x] : 255;
                // Colour is skipped where alpha is 0, which with x * 15 + y happens only at (0,
                // 0). The largest alpha, 16 * 15 + 10 = 250, still fits a byte.
                wrong += qAlpha(p) != alpha || (alpha > 0 && PackRGB(qRed(p), qGreen(p), qBlue(p)) != image.GetPixel(x, y));
            }
        EXPECT_EQ(wrong, 0);
        // The project's decoder reads the same file, to check that opaque pictures gain no alpha
        // plane and the transparent one keeps its own.
        TRasterImage ours;
        DecodeJxl(file, ours);
        EXPECT_EQ(ours.HasAlpha(), row.alpha);
    }
}

TEST_F(CodecJxl, QualityEffortAndTheProfileReachTheFile)
{
    const QImage photo = SourcePicture(QImage::Format_RGB888, 96, 64);
    TRasterImage image(96, 64, ifTrueColor);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 96; ++x)
            image.SetPixel(x, y, Expect(photo, x, y).Colour);
    // Returns the encoded file itself, not a number; the checks below compare either its length or
    // its bytes.
    const auto size = [&](int quality, int effort, const QByteArray &icc = {}) {
        TJxlSaveOptions o;
        o.Quality = quality;
        o.Effort = effort;
        o.IccProfile = icc;
        return Encoded(EncodeJxl(image, o));
    };
    // Effort is held at 7 so that only the quality can account for the difference in length.
    EXPECT_LT(size(40, 7).size(), size(95, 7).size());
    // Compares whole files, because a different effort need not make the file longer or shorter in
    // a known direction.
    EXPECT_NE(size(80, 1), size(80, 7));
    const QImage lossy = ByReferenceDecoder(size(80, 7));
    EXPECT_EQ(lossy.size(), QSize(96, 64));

    // A profile of other primaries travels in the file, lossy or not, and
    // reaches the colour options; a plain sRGB file hands on none.
    for (bool lossless : {false, true}) {
        SCOPED_TRACE(lossless);
        // The profile is only handed to the encoder; the pixels are the same as before, so this
        // looks at how it travels and not at any conversion.
        TJxlSaveOptions o;
        o.Lossless = lossless;
        o.IccProfile = AdobeRgbProfile();
        const QString path = File("wide.jxl");
        WriteBytes(path, Encoded(EncodeJxl(image, o)));
        const TSourceMetadata wide = ReadSourceMetadata(path);
        // The checks that follow examine the profile, so an absent one ends the test here.
        ASSERT_FALSE(wide.IccProfile.isEmpty());
        EXPECT_EQ(ProfileColourSpace(wide.IccProfile), psRgb);
        EXPECT_TRUE(wide.Notes.isEmpty());
        // Only the lossless file must return the profile byte for byte. For the lossy one the
        // colour space alone is checked.
        if (lossless)
            EXPECT_EQ(wide.IccProfile, AdobeRgbProfile());
        // Overwrites the file with one encoded without a profile, so the second reading must not
        // find the earlier one.
        WriteBytes(path, size(80, 7));
        EXPECT_TRUE(ReadSourceMetadata(path).IccProfile.isEmpty());
    }
}

} // namespace
