// SPDX-License-Identifier: GPL-3.0-or-later
// HEIC and AVIF through libheif: files made by the formats' own tools at test
// time decode to their pixels, the container's turns are applied once, our
// files read back in the tools, and damaged files fail with the format's text.
#include "CodecTestSupport.h"

#include "imaging/CodecTable.h"
#include "imaging/Codecs.h"
#include "imaging/ColourProfile.h"
#include "imaging/DecodeBudget.h"
#include "imaging/HeifSupport.h"
#include "imaging/ImageMetadata.h"
#include "imaging/MetadataBlocks.h"
#include "imaging/Orientation.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <libheif/heif.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

// A picture whose every pixel differs from its neighbours, smooth enough for
// lossy coding to stay close, and (optionally) alpha that runs from clear to
// opaque, with a fully clear column and a fully opaque row.
TRasterImage Detailed(int w, int h, bool alpha)
{
    // Up to 45 x 27, the largest size whose pixels are compared, the three ramps stay within a
    // byte: red reaches 44 * 5 + 26 = 246, green falls to 90 and blue reaches 244.
    TRasterImage image(w, h, ifTrueColor);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetPixel(x, y, PackRGB(x * 5 + y, 220 - y * 5, 60 + 3 * x + 2 * y));
    // The clear column wins over the opaque row, so the top left corner has alpha 0. Elsewhere the
    // sum wraps at 256: x = 30, y = 1 gives 274 and is stored as 18.
    if (alpha) {
        image.AllocateAlpha();
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.AlphaLine(y)[x] = std::uint8_t(x == 0 ? 0 : y == 0 ? 255 : (x * 9 + y * 4) & 0xFF);
    }
    return image;
}

QImage ToQImage(const TRasterImage &image)
{
    // The format with alpha is chosen only if the image has a plane, so a PNG saved from an opaque
    // picture has no alpha channel. The colours are not premultiplied, which would round them
    // where alpha is low.
    QImage q(image.Width(), image.Height(), image.HasAlpha() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const TPixelRGB c = image.GetPixel(x, y);
            const int a = image.HasAlpha() ? image.AlphaLine(y)[x] : 255;
            q.setPixelColor(x, y, QColor(int(RedOf(c)), int(GreenOf(c)), int(BlueOf(c)), a));
        }
    return q;
}

// Largest difference of any colour sample, and of alpha, between `image` and
// `expected`; colours count only where the pixel is not fully clear.
struct TDifference {
    int Colour = 0;
    int Alpha = 0;
};
// Walks over the size of `expected`, so a larger `image` would go unnoticed unless the sizes are
// compared as well.
TDifference Difference(const QImage &image, const TRasterImage &expected)
{
    TDifference d;
    for (int y = 0; y < expected.Height(); ++y)
        for (int x = 0; x < expected.Width(); ++x) {
            const TPixelRGB c = expected.GetPixel(x, y);
            const int a = expected.HasAlpha() ? expected.AlphaLine(y)[x] : 255;
            const QColor got = image.pixelColor(x, y);
            // Alpha is measured before clear pixels are skipped, so a pixel that should be clear
            // and is not still counts.
            d.Alpha = std::max(d.Alpha, std::abs(got.alpha() - a));
            // The colour under a fully clear pixel is invisible, and a coder may store anything
            // there.
            if (a == 0)
                continue;
            d.Colour = std::max({d.Colour, std::abs(got.red() - int(RedOf(c))), std::abs(got.green() - int(GreenOf(c))),
                                 std::abs(got.blue() - int(BlueOf(c)))});
        }
    return d;
}

QImage AsQImage(const TRasterImage &image) { return ToQImage(image); }

// A command line program found through the search path. The tests use such tools as an independent
// second opinion on the codecs.
struct TTool {
    const char *Program;
    bool Found() const { return !QStandardPaths::findExecutable(QLatin1String(Program)).isEmpty(); }
    // Runs the tool and returns its error output when it fails.
    std::string Run(const QStringList &arguments) const
    {
        QProcess process;
        process.start(QLatin1String(Program), arguments);
        // A program that does not start or takes longer than two minutes counts as failed too. The
        // fixed prefix keeps the result non-empty even if the tool printed nothing, since an empty
        // string means success.
        if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            return "failed: " + process.readAllStandardError().toStdString() + process.readAllStandardOutput().toStdString();
        return {};
    }
};
// Tests tell the tools apart by the address of these objects, so table rows must point to them and
// not to copies.
const TTool kHeifEnc{"heif-enc"}, kHeifConvert{"heif-convert"}, kAvifEnc{"avifenc"}, kAvifDec{"avifdec"};

// Skipping returns from the enclosing function, so the macro belongs directly in the body of a
// test and not in a helper that returns a value.
#define REQUIRE_TOOL(tool)                                                                                             \
    if (!(tool).Found())                                                                                               \
    GTEST_SKIP() << (tool).Program << " is not installed (scripts/install-deps.sh installs it)"

// Makes a copy of the bytes, so the encoder's result may be a temporary, as it is in most calls
// here.
QByteArray Encoded(const TEncodedImage &e)
{
    return QByteArray(reinterpret_cast<const char *>(e.Bytes.data()), qsizetype(e.Bytes.size()));
}

// An ftyp box: size, type, major brand, minor version, compatible brands.
QByteArray Ftyp(const char *major, std::initializer_list<const char *> compatible, int declaredSize = -1)
{
    QByteArray box;
    // The size normally covers 16 fixed bytes plus 4 for each compatible brand, so two brands give
    // 24. `declaredSize` changes the number written and leaves the bytes that follow as they are,
    // which makes a box that disagrees with its contents.
    const int size = declaredSize >= 0 ? declaredSize : int(16 + 4 * compatible.size());
    box.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
    box.append("ftyp").append(major, 4).append(QByteArray(4, '\0'));
    for (const char *brand : compatible)
        box.append(brand, 4);
    // Eight more bytes follow the box, so the data does not end where the box does.
    return box + QByteArray(8, '\0');
}

TEST(CodecHeifBrands, TheBrandsNameTheFormat)
{
    // A declared size of 12 ends the box right after the major brand. A size of 20 takes in the
    // first compatible brand, at bytes 16 to 19, and leaves out the "heic" behind it. Generic
    // brands alone choose no codec, because they fit both formats.
    const struct {
        const char *name;
        QByteArray head;
        const TImageCodec *codec;
    } rows[] = {
        {"HEIC major brand", Ftyp("heic", {"mif1", "heic"}), &kHeicCodec},
        {"HEIF sequence major brand", Ftyp("hevc", {"msf1"}), &kHeicCodec},
        {"generic major, HEIC among the compatible brands", Ftyp("mif1", {"mif1", "miaf", "heic"}), &kHeicCodec},
        {"AVIF major brand", Ftyp("avif", {"mif1", "miaf"}), &kAvifCodec},
        {"AVIF sequence", Ftyp("avis", {"avif", "msf1"}), &kAvifCodec},
        {"generic major, AVIF among the compatible brands", Ftyp("mif1", {"avif", "mif1"}), &kAvifCodec},
        {"generic brands only", Ftyp("mif1", {"mif1", "miaf"}), nullptr},
        {"an MP4 video", Ftyp("isom", {"isom", "avc1", "mp41"}), nullptr},
        {"a box too short to hold its brands", Ftyp("mif1", {"heic"}, 12), nullptr},
        {"brands beyond the box are not its own", Ftyp("mif1", {"mif1", "heic"}, 20), nullptr},
        {"no ftyp", QByteArray("\0\0\0\x18moovheic\0\0\0\0mif1heic", 24), nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Codecs are compared by address: the lookup must return the shared table object itself,
        // or null if the content names neither format.
        EXPECT_EQ(CodecForContent(row.head), row.codec);
    }
}

class CodecHeif : public ::testing::Test {
protected:
    // Each test gets its own folder, removed with its contents afterwards. Within one test a file
    // name used twice overwrites the earlier file.
    QTemporaryDir Dir;
    QString Path(const QString &name) const { return Dir.filePath(name); }
};

// One file to be made by a reference tool, and how closely our decoder must reproduce the picture
// it was made from.
struct TToolFile {
    const char *Name;
    const TTool *Tool;
    QStringList Arguments; // before the input and output paths
    const char *Extension;
    const TImageCodec *Codec;
    bool Alpha;
    int Tolerance; // largest colour (and alpha) difference; 0 for lossless files
};

TEST_F(CodecHeif, FilesOfTheReferenceToolsDecodeToTheirPixels)
{
    // Chroma 4:4:4 keeps a colour sample for each pixel. With halved colour planes a tolerance of
    // one step could not be expected.
    const QStringList heicLossless = {"-L", "-p", "chroma=444", "--matrix_coefficients=0"};
    const QStringList heicLossy = {"-q", "90"};
    const QStringList avifLossless = {"--lossless"};
    // These are quantizer limits, where lower means finer. Alpha is held at 0, its finest setting,
    // while the colours may lose a little.
    const QStringList avifLossy = {"--min", "4", "--max", "8", "--minalpha", "0", "--maxalpha", "0"};
    const TToolFile rows[] = {
        // The tool's lossless HEIC files come back one step off in places,
        // in its own decoder too: its colour conversion rounds.
        {"HEIC lossless", &kHeifEnc, heicLossless, "heic", &kHeicCodec, false, 1},
        {"HEIC lossless with alpha", &kHeifEnc, heicLossless, "heic", &kHeicCodec, true, 1},
        {"HEIC lossy", &kHeifEnc, heicLossy, "heic", &kHeicCodec, false, 16},
        {"AVIF lossless", &kAvifEnc, avifLossless, "avif", &kAvifCodec, false, 0},
        {"AVIF lossless with alpha", &kAvifEnc, avifLossless, "avif", &kAvifCodec, true, 0},
        {"AVIF lossy with alpha", &kAvifEnc, avifLossy, "avif", &kAvifCodec, true, 16},
    };
    for (const TToolFile &row : rows) {
        SCOPED_TRACE(row.Name);
        // Unlike the tests that skip, this one reports a missing tool as a failure and goes on, so
        // rows whose tool is present still run.
        if (!row.Tool->Found()) {
            ADD_FAILURE() << row.Tool->Program << " is missing";
            continue;
        }
        // Both sides are odd, so the picture does not fill whole coding blocks and any padding
        // left in the result shows as a wrong size.
        const TRasterImage source = Detailed(37, 23, row.Alpha);
        const QString png = Path(QStringLiteral("source.png"));
        const QString file = Path(QStringLiteral("made.") + QLatin1String(row.Extension));
        ASSERT_TRUE(ToQImage(source).save(png));
        // Rows with the same extension share a file name. Removing the old file keeps an earlier
        // row's output from standing in for one the tool did not write.
        QFile::remove(file);
        QStringList arguments = row.Arguments;
        arguments << png;
        // heif-enc takes its output path after an option, while avifenc takes it as the last plain
        // argument.
        if (row.Tool == &kHeifEnc)
            arguments << QStringLiteral("-o");
        arguments << file;
        ASSERT_EQ(row.Tool->Run(arguments), "");
        const QByteArray bytes = ReadBytes(file);
        EXPECT_EQ(CodecForContent(bytes), row.Codec);
        TRasterImage image;
        LoadImageFile(file, QString(), image);
        // Sizes are asserted because the pixel comparison below uses the coordinates of `source`
        // on the decoded image.
        ASSERT_EQ(image.Width(), source.Width());
        ASSERT_EQ(image.Height(), source.Height());
        ASSERT_EQ(image.PixelFormat(), ifTrueColor);
        EXPECT_EQ(image.HasAlpha(), row.Alpha);
        const TDifference d = Difference(AsQImage(image), source);
        EXPECT_LE(d.Colour, row.Tolerance);
        EXPECT_LE(d.Alpha, row.Tolerance);
    }
}

TEST_F(CodecHeif, AnOpaqueAlphaChannelLeavesNoPlane)
{
    REQUIRE_TOOL(kAvifEnc);
    REQUIRE_TOOL(kHeifEnc);
    // A PNG with an alpha channel in which every pixel is opaque: the files
    // carry an alpha picture, and the image comes out as an opaque one does.
    QImage opaque = ToQImage(Detailed(16, 12, false)).convertToFormat(QImage::Format_RGBA8888);
    // Both tools read this one PNG, so the two files differ in format and not in content.
    const QString png = Path(QStringLiteral("opaque.png"));
    ASSERT_TRUE(opaque.save(png));
    ASSERT_EQ(kAvifEnc.Run({"--lossless", png, Path(QStringLiteral("opaque.avif"))}), "");
    ASSERT_EQ(kHeifEnc.Run({"-q", "90", png, "-o", Path(QStringLiteral("opaque.heic"))}), "");
    for (const char *name : {"opaque.avif", "opaque.heic"}) {
        SCOPED_TRACE(name);
        TRasterImage image;
        LoadImageFile(Path(QLatin1String(name)), QString(), image);
        // Shows that a picture was really decoded; an image left empty would have no alpha plane
        // either.
        EXPECT_EQ(image.Width(), 16);
        EXPECT_FALSE(image.HasAlpha());
    }
}

// Quadrants of four colours in a wide picture, so every turn and mirror
// puts a different colour in each corner.
TRasterImage Quadrants()
{
    // The sides are unequal, so a missed quarter turn already shows in the size: 48 x 32 becomes
    // 32 x 48.
    TRasterImage image(48, 32, ifTrueColor);
    const TPixelRGB colours[4] = {PackRGB(230, 30, 30), PackRGB(30, 200, 40), PackRGB(40, 50, 220),
                                  PackRGB(240, 230, 40)};
    // Bit 1 of the index picks the lower half and bit 0 the right half: x = 30, y = 5 takes colour
    // 1, the green one at the top right.
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            image.SetPixel(x, y, colours[(y >= 16 ? 2 : 0) + (x >= 24 ? 1 : 0)]);
    return image;
}

// A HEIC or AVIF file of `image` whose container turns it by `orientation`
// (EXIF numbering), with an EXIF block that says `exifOrientation`.
QByteArray TurnedFile(const TRasterImage &image, heif_compression_format compression, int orientation, int exifOrientation)
{
    // These are plain C objects without destructors, released by hand at the end. The checks use
    // EXPECT because ASSERT cannot return from a function with a result, so the code carries on
    // after a failed check.
    heif_context *context = heif_context_alloc();
    heif_encoder *encoder = nullptr;
    EXPECT_EQ(heif_context_get_encoder_for_format(context, compression, &encoder).code, heif_error_Ok);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image *picture = nullptr;
    heif_image_create(image.Width(), image.Height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &picture);
    heif_image_add_plane(picture, heif_channel_interleaved, image.Width(), image.Height(), 8);
    // The library may pad its rows, so the loop must step by the stride it reports and not by
    // three bytes per pixel.
    int stride = 0;
    std::uint8_t *p = heif_image_get_plane(picture, heif_channel_interleaved, &stride);
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const TPixelRGB c = image.GetPixel(x, y);
            std::uint8_t *s = p + y * stride + x * 3;
            s[0] = std::uint8_t(RedOf(c));
            s[1] = std::uint8_t(GreenOf(c));
            s[2] = std::uint8_t(BlueOf(c));
        }
    heif_encoding_options *options = heif_encoding_options_alloc();
    // The cast works because the library numbers its orientations 1 to 8 as EXIF does. The picture
    // itself is handed over unturned; the container records the turn.
    options->image_orientation = heif_orientation(orientation);
    heif_image_handle *handle = nullptr;
    EXPECT_EQ(heif_context_encode_image(context, picture, encoder, options, &handle).code, heif_error_Ok);
    // Big-endian TIFF with one entry: the orientation.
    const unsigned char exif[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1,
                                  0, std::uint8_t(exifOrientation), 0, 0, 0, 0, 0, 0, 0, 0};
    // The block belongs to one picture, so it needs the handle that encoding returned and must be
    // added before the file is written. The orientation is a 16-bit value, stored in the first two
    // bytes of its four-byte field.
    EXPECT_EQ(heif_context_add_exif_metadata(context, handle, exif, int(sizeof exif)).code, heif_error_Ok);
    std::vector<std::uint8_t> bytes;
    heif_writer writer{};
    writer.writer_api_version = 1;
    // A lambda without captures can serve as the C callback, so the target vector arrives through
    // the user pointer. It appends, so it also works if the library delivers the file in several
    // pieces.
    writer.write = [](heif_context *, const void *data, std::size_t size, void *out) {
        auto *v = static_cast<std::vector<std::uint8_t> *>(out);
        v->insert(v->end(), static_cast<const std::uint8_t *>(data), static_cast<const std::uint8_t *>(data) + size);
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
    };
    EXPECT_EQ(heif_context_write(context, &writer, &bytes).code, heif_error_Ok);
    // The file's bytes are in the vector by now and outlive the context.
    heif_image_handle_release(handle);
    heif_encoding_options_free(options);
    heif_image_release(picture);
    heif_encoder_release(encoder);
    heif_context_free(context);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size()));
}

TEST_F(CodecHeif, TheContainersTurnsAreAppliedAndTheExifTagIsNotUsedAgain)
{
    const TRasterImage stored = Quadrants();
    for (heif_compression_format compression : {heif_compression_HEVC, heif_compression_AV1})
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(testing::Message() << (compression == heif_compression_AV1 ? "AVIF" : "HEIC")
                                            << " orientation " << orientation);
            // Container and EXIF name the same turn, so applying both would show: orientation 2
            // twice mirrors the picture back to where it started, and orientation 6 twice gives a
            // half turn instead of a quarter.
            const QByteArray bytes = TurnedFile(stored, compression, orientation, orientation);
            TRasterImage expected = stored;
            // The expected picture comes from the project's own EXIF turning, applied once to the
            // unturned original.
            ApplyExifOrientation(expected, orientation);
            TRasterImage image;
            (compression == heif_compression_AV1 ? DecodeAvif : DecodeHeic)(bytes, image);
            // Orientations 5 to 8 swap the sides, so these checks catch a wrong quarter turn and
            // keep the sample points below inside the image.
            ASSERT_EQ(image.Width(), expected.Width());
            ASSERT_EQ(image.Height(), expected.Height());
            // The middle of each quadrant, away from the coded edges.
            const int w = image.Width(), h = image.Height();
            // In an unswapped 48 x 32 picture these are (12, 8), (36, 8), (12, 24) and (36, 24).
            // Any two of the four colours are at least 180 apart in some channel, so a tolerance
            // of 12 cannot hide a wrong corner.
            for (const auto &[x, y] : {std::pair{w / 4, h / 4}, {3 * w / 4, h / 4}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}}) {
                const TPixelRGB got = image.GetPixel(x, y), want = expected.GetPixel(x, y);
                EXPECT_LE(std::abs(int(RedOf(got)) - int(RedOf(want))), 12) << x << "," << y;
                EXPECT_LE(std::abs(int(GreenOf(got)) - int(GreenOf(want))), 12) << x << "," << y;
                EXPECT_LE(std::abs(int(BlueOf(got)) - int(BlueOf(want))), 12) << x << "," << y;
            }
            // The EXIF the metadata options see says the picture is upright,
            // as it is once decoded.
            const QString path = Path(QStringLiteral("turned.heif"));
            WriteBytes(path, bytes);
            const QByteArray parts = ReadMetadataParts(path);
            // The EXIF block must still be there. Otherwise the orientation of 1 checked next
            // could simply mean that the block was lost.
            EXPECT_FALSE(MetadataBlocksOnly(reinterpret_cast<const std::uint8_t *>(parts.constData()),
                                            std::size_t(parts.size()), mkExif)
                             .isEmpty());
            EXPECT_EQ(ReadSourceMetadata(path).Orientation, 1);
        }
}

TEST_F(CodecHeif, DamagedFilesFailWithTheFormatsText)
{
    // With alpha, each file carries a second coded picture besides the colours.
    const TRasterImage picture = Detailed(40, 24, true);
    THeicSaveOptions heic;
    heic.Quality = 60;
    const QByteArray heicFile = Encoded(EncodeHeic(picture, heic));
    const QByteArray avifFile = Encoded(EncodeAvif(picture, TAvifSaveOptions{}));
    // Takes its bytes by value, so the good file stays intact for the other rows. Up to 64 bytes
    // from `at` on are overwritten, fewer if the file ends sooner.
    const auto damaged = [](QByteArray bytes, int at) {
        for (int i = at; i < std::min<int>(at + 64, int(bytes.size())); ++i)
            bytes[i] = char(0xA5 ^ i);
        return bytes;
    };
    const char *const heicText = "HEIF file is not valid or corrupted";
    const char *const avifText = "AVIF file is not valid or corrupted";
    // Cuts and damage leave at least the first 40 bytes alone, where the brand box begins, so the
    // failure must still be reported in the words of the right format.
    const struct {
        const char *name;
        QByteArray bytes;
        const char *text;
    } rows[] = {
        {"HEIC cut after its header", heicFile.left(40), heicText},
        {"HEIC cut in half", heicFile.left(heicFile.size() / 2), heicText},
        {"HEIC without its last bytes", heicFile.left(heicFile.size() - 10), heicText},
        {"HEIC with damaged boxes", damaged(heicFile, 40), heicText},
        {"AVIF cut after its header", avifFile.left(40), avifText},
        {"AVIF cut in half", avifFile.left(avifFile.size() / 2), avifText},
        {"AVIF without its last bytes", avifFile.left(avifFile.size() - 10), avifText},
        {"AVIF with damaged boxes", damaged(avifFile, 40), avifText},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The name has no extension, so the format has to be found from the content.
        const QString path = Path(QStringLiteral("damaged"));
        WriteBytes(path, row.bytes);
        // As an empty target would prove little, the image starts with a size of its own, which a
        // failed load must leave in place.
        TRasterImage image(3, 2, ifGray256);
        EXPECT_EQ(ThrownText([&] { LoadImageFile(path, QString(), image); }), row.text);
        EXPECT_EQ(image.Width(), 3);
    }
}

TEST_F(CodecHeif, AnOversizedHeaderIsRefusedBeforeDecoding)
{
    const TRasterImage picture = Detailed(16, 16, false);
    for (bool avif : {false, true}) {
        SCOPED_TRACE(avif ? "AVIF" : "HEIC");
        QByteArray bytes = Encoded(avif ? EncodeAvif(picture, TAvifSaveOptions{}) : EncodeHeic(picture, THeicSaveOptions{}));
        // Every picture's spatial extent says 30000 x 30000.
        int patched = 0;
        // The four letters are followed by four bytes of version and flags, then width and height
        // as big-endian 32-bit numbers, so the fields start at `at` + 8. 30000 is 0x7530, stored
        // as 0, 0, 0x75, 0x30.
        for (qsizetype at = bytes.indexOf("ispe"); at >= 0; at = bytes.indexOf("ispe", at + 4)) {
            for (int field = 0; field < 2; ++field) {
                const qsizetype v = at + 8 + field * 4;
                bytes[v] = 0;
                bytes[v + 1] = 0;
                bytes[v + 2] = char(30000 >> 8);
                bytes[v + 3] = char(30000 & 0xFF);
            }
            ++patched;
        }
        // If nothing was patched, the file would just decode as 16 x 16 and the failures below
        // would mislead.
        ASSERT_GT(patched, 0);
        std::vector<TDecodeVerdict> verdicts;
        // The observer outlasts this call and refers to the local `verdicts`, so it has to be
        // cleared before that vector goes out of scope. `ThrownText` turns the expected exception
        // into text, which lets the clearing line run.
        SetDecodeObserver([&](const TDecodeRequest &, TDecodeVerdict v) { verdicts.push_back(v); });
        TRasterImage image;
        const std::string text = ThrownText([&] { (avif ? DecodeAvif : DecodeHeic)(bytes, image); });
        SetDecodeObserver({});
        EXPECT_EQ(text, "Image of 30000 x 30000 pixels is too large to hold in memory");
        // Exactly one verdict means that the size was put to the budget once and refused, with no
        // further attempt afterwards.
        EXPECT_EQ(verdicts, std::vector<TDecodeVerdict>{dvTooManyPixels});
    }
}

// Removes the old PNG first, so a tool that writes nothing leaves a null image whose width fails
// the caller's check. Converting to one format gives opaque pictures an alpha of 255, which is
// what `Difference` expects of them.
QImage ReadBack(const TTool &tool, const QString &file, const QString &png)
{
    QFile::remove(png);
    EXPECT_EQ(tool.Run({file, png}), "");
    return QImage(png).convertToFormat(QImage::Format_RGBA8888);
}

TEST_F(CodecHeif, OurFilesReadBackInTheReferenceDecoders)
{
    const struct {
        const char *name;
        const TTool *decoder;
        bool avif;
        bool alpha;
    } rows[] = {
        {"HEIC", &kHeifConvert, false, false},
        {"HEIC with alpha", &kHeifConvert, false, true},
        {"AVIF", &kAvifDec, true, false},
        {"AVIF with alpha", &kAvifDec, true, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // A missing decoder fails the test but does not keep the remaining rows from running.
        if (!row.decoder->Found()) {
            ADD_FAILURE() << row.decoder->Program << " is missing";
            continue;
        }
        // Odd sizes: the encoders pad to whole blocks, the files must not show it.
        const TRasterImage picture = Detailed(45, 27, row.alpha);
        const QString file = Path(QLatin1String(row.avif ? "ours.avif" : "ours.heic"));
        TEncodedImage encoded;
        if (row.avif) {
            TAvifSaveOptions o;
            o.Quality = 90;
            encoded = EncodeAvif(picture, o);
        } else {
            THeicSaveOptions o;
            o.Quality = 90;
            encoded = EncodeHeic(picture, o);
        }
        WriteBytes(file, Encoded(encoded));
        // The reference tool decodes the file to a PNG, so this comparison does not depend on our
        // own decoder.
        const QImage back = ReadBack(*row.decoder, file, Path(QStringLiteral("back.png")));
        // For 45 x 27 this catches padding that leaked into the visible size, before the
        // comparison relies on it.
        ASSERT_EQ(back.width(), picture.Width());
        ASSERT_EQ(back.height(), picture.Height());
        const TDifference d = Difference(back, picture);
        EXPECT_LE(d.Colour, 16);
        EXPECT_LE(d.Alpha, 16);
        // Our own reader agrees, but for the way each decoder fills in the
        // halved colour planes.
        TRasterImage ours;
        LoadImageFile(file, QString(), ours);
        EXPECT_EQ(ours.HasAlpha(), row.alpha);
        // Both images come from the same coded file, so the loss of encoding cancels out and the
        // limit can be tighter than the 16 allowed against the original.
        EXPECT_LE(Difference(back, ours).Colour, 8);
    }
}

TEST_F(CodecHeif, QualityAndMetadataReachTheFile)
{
    const TRasterImage picture = Detailed(64, 48, false);
    // Made once: a profile made later may carry another creation time.
    const QByteArray profile = SrgbProfile();
    for (bool avif : {false, true}) {
        SCOPED_TRACE(avif ? "AVIF" : "HEIC");
        // Gives the two option types one call, so both formats run through the same checks.
        // Without `metadata` the three blocks stay empty.
        const auto encode = [&](int quality, bool metadata) {
            QByteArray icc, exif, xmp;
            if (metadata) {
                icc = profile;
                // A big-endian TIFF block with one entry, orientation 6. The length is spelled out
                // because the data contains zero bytes.
                exif = QByteArray("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
                xmp = QByteArray("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"></x:xmpmeta>");
            }
            if (avif) {
                TAvifSaveOptions o;
                o.Quality = quality;
                o.IccProfile = icc;
                o.Exif = exif;
                o.Xmp = xmp;
                return Encoded(EncodeAvif(picture, o));
            }
            THeicSaveOptions o;
            o.Quality = quality;
            o.IccProfile = icc;
            o.Exif = exif;
            o.Xmp = xmp;
            return Encoded(EncodeHeic(picture, o));
        };
        // Only the order of the sizes is checked, since the exact numbers depend on the encoder
        // library.
        EXPECT_LT(encode(20, false).size(), encode(95, false).size());
        const QByteArray plain = encode(60, false);
        const QString path = Path(QStringLiteral("meta"));
        WriteBytes(path, plain);
        // A file saved without blocks must yield none, so the parts found below can be credited to
        // the options.
        EXPECT_TRUE(ReadMetadataParts(path).isEmpty());
        WriteBytes(path, encode(60, true));
        const QByteArray parts = ReadMetadataParts(path);
        const auto *data = reinterpret_cast<const std::uint8_t *>(parts.constData());
        const TSourceMetadata metadata = ReadSourceMetadata(path);
        // The profile must come back byte for byte, not merely be present.
        EXPECT_EQ(metadata.IccProfile, profile);
        EXPECT_EQ(metadata.Orientation, 1); // the tag said 6: the container's turns rule
        EXPECT_FALSE(MetadataBlocksOnly(data, std::size_t(parts.size()), mkExif).isEmpty());
        // The blocks are picked out by kind, so EXIF and XMP each have to be found on their own;
        // one cannot stand in for the other.
        EXPECT_TRUE(MetadataBlocksOnly(data, std::size_t(parts.size()), mkXmp).contains("adobe:ns:meta/"));
    }
}

} // namespace
