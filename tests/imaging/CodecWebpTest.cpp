// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodecTestSupport.h"

#include "imaging/CodecTable.h"
#include "imaging/Codecs.h"
#include "imaging/DecodeBudget.h"
#include "imaging/Resample.h"

#include <gtest/gtest.h>

#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <vector>

namespace {

// Tests WebP decoding and encoding against libwebp itself. Files made by libwebp go through
// DecodeWebp, and output of EncodeWebp is read by libwebp's decoder and muxer, so neither side is
// judged only by its counterpart. Buffers handed out by libwebp are copied into a QByteArray and
// then released with the library's own call, WebPFree or WebPDataClear, in that order. The
// remaining tests cover damaged input, reading the size from a file's start, and the pixel limit,
// a setting shared by all decoding that must be put back afterwards.
QByteArray FromWebp(std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    WebPFree(data);
    return bytes;
}

// Red, green, blue (and alpha) samples that differ at every pixel.
std::vector<std::uint8_t> Samples(int width, int height, int channels)
{
    std::vector<std::uint8_t> s(std::size_t(width * height * channels));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Sums above 255 wrap around: at x 12, y 8 red is 276 + 24 = 300, stored as 44.
            std::uint8_t *p = &s[std::size_t((y * width + x) * channels)];
            p[0] = std::uint8_t(x * 23 + y * 3);
            p[1] = std::uint8_t(255 - y * 17);
            p[2] = std::uint8_t((x * y * 7) ^ 0x5A);
            // Column 0 is fully transparent, even in the top row, and the rest of the top row is
            // opaque. Elsewhere alpha varies, for example 37 + 11 = 48 at x 1, y 1.
            if (channels == 4)
                p[3] = std::uint8_t(x == 0 ? 0 : y == 0 ? 255 : (x * 37 + y * 11) & 255);
        }
    return s;
}

// Copies the encoder's byte vector into the type that the decoder and the file helpers take.
QByteArray Encoded(const TEncodedImage &e)
{
    return QByteArray(reinterpret_cast<const char *>(e.Bytes.data()), qsizetype(e.Bytes.size()));
}

TEST(CodecWebp, LosslessFilesDecodeToTheirExactPixels)
{
    const int w = 13, h = 9;
    // Three channels test a file without alpha, four a file with it.
    for (int channels : {3, 4}) {
        SCOPED_TRACE(channels);
        const std::vector<std::uint8_t> s = Samples(w, h, channels);
        std::uint8_t *out = nullptr;
        const std::size_t size = channels == 3 ? WebPEncodeLosslessRGB(s.data(), w, h, w * 3, &out)
                                               : WebPEncodeLosslessRGBA(s.data(), w, h, w * 4, &out);
        // libwebp reports a failed encode as size 0.
        ASSERT_GT(size, 0u);
        const QByteArray file = FromWebp(out, size);
        // Compares addresses, so the content lookup has to return the kWebpCodec object itself.
        EXPECT_EQ(CodecForContent(file), &kWebpCodec);
        TRasterImage image;
        DecodeWebp(file, image);
        ASSERT_EQ(image.Width(), w);
        ASSERT_EQ(image.Height(), h);
        ASSERT_EQ(image.PixelFormat(), ifTrueColor);
        // The colours as stored; alpha, where the file has it, in the plane
        // (the encoder is free to change the colour of invisible pixels).
        ASSERT_EQ(image.HasAlpha(), channels == 4);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const std::uint8_t *p = &s[std::size_t((y * w + x) * channels)];
                // Colour is skipped where alpha is 0, which is column 0 of the four-channel image,
                // but alpha is still compared there.
                if (channels == 3 || p[3] != 0)
                    wrong += image.GetPixel(x, y) != PackRGB(p[0], p[1], p[2]);
                if (channels == 4)
                    wrong += image.AlphaLine(y)[x] != p[3];
            }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(CodecWebp, AnAnimationGivesItsFirstFrame)
{
    const int w = 6, h = 4;
    WebPAnimEncoderOptions options;
    ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
    WebPAnimEncoder *encoder = WebPAnimEncoderNew(w, h, &options);
    ASSERT_NE(encoder, nullptr);
    WebPConfig config;
    ASSERT_TRUE(WebPConfigInit(&config));
    // Lossless frames allow exact colour checks at the end.
    config.lossless = 1;
    // The two frames differ strongly, so returning the last frame or a blend of both would fail.
    const std::uint32_t colours[2] = {0xFFFF2010u, 0xFF1030F0u}; // ARGB: first reddish, then blue
    for (int frame = 0; frame < 2; ++frame) {
        WebPPicture picture;
        ASSERT_TRUE(WebPPictureInit(&picture));
        // Has to be set, along with the size, before WebPPictureAlloc, which decides from it
        // whether to allocate the argb buffer filled below.
        picture.use_argb = 1;
        picture.width = w;
        picture.height = h;
        ASSERT_TRUE(WebPPictureAlloc(&picture));
        for (int i = 0; i < w * h; ++i)
            picture.argb[i] = colours[frame];
        // The third argument is the frame's start time in milliseconds: 0, then 100.
        ASSERT_TRUE(WebPAnimEncoderAdd(encoder, &picture, frame * 100, &config));
        WebPPictureFree(&picture);
    }
    // A null frame marks the end of the animation. Its time of 200 gives the second frame a length
    // of 100 ms, and it has to come before the assembly.
    ASSERT_TRUE(WebPAnimEncoderAdd(encoder, nullptr, 200, nullptr));
    WebPData data;
    WebPDataInit(&data);
    ASSERT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
    WebPAnimEncoderDelete(encoder);
    // The assembled data is separate from the encoder, so it can be copied after the encoder is
    // gone, but not after WebPDataClear.
    const QByteArray file(reinterpret_cast<const char *>(data.bytes), qsizetype(data.size));
    WebPDataClear(&data);
    TRasterImage image;
    DecodeWebp(file, image);
    ASSERT_EQ(image.Width(), w);
    ASSERT_EQ(image.Height(), h);
    EXPECT_EQ(image.GetPixel(0, 0), PackRGB(0xFF, 0x20, 0x10));
    EXPECT_EQ(image.GetPixel(w - 1, h - 1), PackRGB(0xFF, 0x20, 0x10));
}

TEST(CodecWebp, LosslessOutputKeepsTheResamplersPixels)
{
    for (TPixelFormat format : {ifTrueColor, ifGray256}) {
        SCOPED_TRACE(FormatName(format));
        TRasterImage image = PatternImage(37, 23, format);
        // Produces blended values that are not in the plain pattern, 17 x 11 pixels in all, which
        // the lossless file must return unchanged.
        ResampleImage(image, 17, 11, kLanczos3Filter);
        TWebpSaveOptions options;
        options.Lossless = true;
        const QByteArray file = Encoded(EncodeWebp(image, options));
        int w = 0, h = 0;
        std::uint8_t *rgb = WebPDecodeRGB(reinterpret_cast<const std::uint8_t *>(file.constData()),
                                          std::size_t(file.size()), &w, &h);
        ASSERT_NE(rgb, nullptr);
        ASSERT_EQ(w, image.Width());
        ASSERT_EQ(h, image.Height());
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // WebPDecodeRGB packs three bytes per pixel with no padding between rows.
                const std::uint8_t *p = rgb + std::size_t((y * w + x) * 3);
                wrong += PackRGB(p[0], p[1], p[2]) != image.GetPixel(x, y);
            }
        WebPFree(rgb);
        EXPECT_EQ(wrong, 0);
    }
}

TEST(CodecWebp, LossyQualityAndTheProfileReachTheFile)
{
    const TRasterImage image = PatternImage(64, 48, ifTrueColor);
    TWebpSaveOptions low, high;
    low.Quality = 20;
    high.Quality = 95;
    high.IccProfile = QByteArray("not a real profile, only bytes to carry", 39);
    const QByteArray small = Encoded(EncodeWebp(image, low));
    const TEncodedImage withProfile = EncodeWebp(image, high);
    // The flag would be set if the encoder had dropped the profile; the chunk lookup below
    // confirms that the bytes are there.
    EXPECT_FALSE(withProfile.IccLeftOut);
    const QByteArray large = Encoded(withProfile);
    EXPECT_LT(small.size(), large.size());
    for (const QByteArray &file : {small, large}) {
        TRasterImage back;
        DecodeWebp(file, back);
        EXPECT_EQ(back.Width(), 64);
        EXPECT_EQ(back.Height(), 48);
    }
    const WebPData data = {reinterpret_cast<const std::uint8_t *>(large.constData()), std::size_t(large.size())};
    // The 0 tells the muxer not to copy the data, so large has to stay alive and unchanged until
    // WebPMuxDelete.
    WebPMux *mux = WebPMuxCreate(&data, 0);
    ASSERT_NE(mux, nullptr);
    WebPData icc;
    ASSERT_EQ(WebPMuxGetChunk(mux, "ICCP", &icc), WEBP_MUX_OK);
    // The chunk's bytes still belong to the muxer, so they are compared before it is deleted and
    // are not freed here.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(icc.bytes), qsizetype(icc.size)), high.IccProfile);
    WebPMuxDelete(mux);
}

TEST(CodecWebp, BrokenFilesGiveTheFormatsMessage)
{
    TWebpSaveOptions lossless;
    lossless.Lossless = true;
    const QByteArray whole = Encoded(EncodeWebp(PatternImage(40, 30, ifTrueColor), lossless));
    TWebpSaveOptions lossy;
    const QByteArray lossyWhole = Encoded(EncodeWebp(PatternImage(40, 30, ifTrueColor), lossy));
    // The first 12 bytes hold the RIFF tag, the size and the WEBP tag but no image chunk. The last
    // row is a RIFF file of another type; its length is passed explicitly because the bytes
    // contain zeros.
    const struct {
        const char *name;
        QByteArray bytes;
    } rows[] = {
        {"header only", whole.left(12)},
        {"lossless cut in half", whole.left(whole.size() / 2)},
        {"lossy cut in half", lossyWhole.left(lossyWhole.size() / 2)},
        {"lossless without its last bytes", whole.left(whole.size() - 4)},
        {"RIFF of another kind", QByteArray("RIFF\x10\x00\x00\x00WAVEfmt ", 16)},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        TRasterImage image(2, 2, ifGray256);
        EXPECT_EQ(ThrownText([&] { DecodeWebp(row.bytes, image); }), "WebP file is not valid or corrupted");
        // The decoder must not resize the target before it knows that the file is good.
        EXPECT_EQ(image.Width(), 2);
    }
}

TEST(CodecWebp, TheSizeComesFromTheFirstBytes)
{
    // Lossy and lossless streams store their dimensions in different layouts, so both are tried.
    for (bool lossless : {false, true}) {
        SCOPED_TRACE(lossless);
        TWebpSaveOptions options;
        options.Lossless = lossless;
        const QByteArray file = Encoded(EncodeWebp(PatternImage(21, 13, ifTrueColor), options));
        int w = 0, h = 0;
        // 64 bytes are enough for the size, although the image data is cut off there.
        ASSERT_TRUE(WebpPixelSize(file.left(64), w, h));
        EXPECT_EQ(w, 21);
        EXPECT_EQ(h, 13);
        EXPECT_FALSE(WebpPixelSize(QByteArray("RIFF\x10\x00\x00\x00WAVEfmt ", 16), w, h));
    }
}

TEST(CodecWebp, ThePixelLimitIsAskedBeforeDecoding)
{
    TWebpSaveOptions lossless;
    lossless.Lossless = true;
    const QByteArray file = Encoded(EncodeWebp(PatternImage(16, 16, ifTrueColor), lossless));
    // One less than 16 * 16 = 256, so the image is just too large; the limit of 256 set further
    // down admits it, which makes the limit inclusive.
    SetMaxImagePixels(255);
    TRasterImage image;
    EXPECT_EQ(ThrownText([&] { DecodeWebp(file, image); }), "Image of 16 x 16 pixels is too large to hold in memory");
    SetMaxImagePixels(256);
    DecodeWebp(file, image);
    EXPECT_EQ(image.Width(), 16);
    // The limit outlives this test, so it is changed back from 256 before others in the same
    // process decode larger images.
    SetMaxImagePixels(0);
}

} // namespace
