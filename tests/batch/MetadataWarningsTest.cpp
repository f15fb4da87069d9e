// SPDX-License-Identifier: GPL-3.0-or-later
// What outputs carry from their sources when a profile or metadata is odd:
// the pixels are always written, what was read is kept, and what was left
// out is named in the run's warnings (the built-in, French, texts here).
#include "BatchTestFolders.h"
#include "QuietObserver.h"
#include "batch/BatchRun.h"
#include "imaging/Codecs.h"
#include "imaging/ColourProfile.h"
#include "imaging/ImageMetadata.h"
#include "imaging/MetadataBlocks.h"

#include <QFile>

#include <exiv2/exiv2.hpp>
#include <lcms2.h>
#include <zlib.h>
#include <gtest/gtest.h>

// Readable failures.
void PrintTo(const TRunWarning &warning, std::ostream *os)
{
    *os << warning.Path.toStdString() << ": " << warning.Text.toStdString();
}

namespace {

// A file that cannot be opened gives empty bytes, the same as an empty file.
QByteArray FileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Takes over the handle and closes it, so callers can pass a newly created profile straight in and
// must not use it afterwards.
QByteArray ProfileBytes(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    // With no buffer, lcms2 only reports the size needed; the second call fills the buffer
    // allocated from it.
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

QByteArray MakeGreyProfile()
{
    // The curve still belongs to this function after the profile is built, so it is freed here,
    // while ProfileBytes closes the profile itself.
    cmsToneCurve *gamma = cmsBuildGamma(nullptr, 2.2);
    const QByteArray bytes = ProfileBytes(cmsCreateGrayProfile(cmsD50_xyY(), gamma));
    cmsFreeToneCurve(gamma);
    return bytes;
}

// Made once: a profile's header carries the time it was made.
const QByteArray &GreyProfile()
{
    static const QByteArray profile = MakeGreyProfile();
    return profile;
}

// A printer's profile as far as its header goes: device samples CMYK.
QByteArray MakeCmykProfile()
{
    QByteArray bytes = SrgbProfile();
    // Header bytes 16 to 19 name the colour space. Four bytes replace four, so the size and the
    // tag offsets in the file stay valid.
    bytes.replace(16, 4, "CMYK");
    return bytes;
}

// Made once: a profile's header carries the time it was made.
const QByteArray &CmykProfile()
{
    static const QByteArray profile = MakeCmykProfile();
    return profile;
}

// A profile without its creation time (header bytes 24..35): lcms2 stamps
// each sRGB profile it makes with the moment it was made.
QByteArray Undated(QByteArray profile)
{
    // Anything shorter than the date field is returned as it is, so an absent profile stays empty
    // and can be compared with QByteArray().
    if (profile.size() >= 36)
        profile.replace(24, 12, QByteArray(12, '\0'));
    return profile;
}

// The big-endian length counts its own two bytes but not the marker: a payload of 254 bytes gives
// 256, written as 01 00. The payload may therefore be at most 65533 bytes.
QByteArray JpegSegment(unsigned marker, const QByteArray &payload)
{
    const int length = int(payload.size()) + 2;
    QByteArray out;
    out.append(char(0xFF)).append(char(marker)).append(char(length >> 8)).append(char(length & 0xFF));
    return out + payload;
}

// 80 x 40 stored, left half red: turned upright by orientation 6 it is 40
// wide and 80 high.
TRasterImage Halves()
{
    TRasterImage image(80, 40, ifTrueColor);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x)
            image.SetPixel(x, y, x < 40 ? PackRGB(230, 20, 20) : PackRGB(20, 20, 230));
    return image;
}

// The returned pointer owns the image. Keep it in a variable as long as iterators or references
// into its metadata are in use.
Exiv2::Image::AutoPtr ReadBack(const QString &path)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    return image;
}

// The metadata is read before the callback runs, so the kinds it does not replace are written
// back. A set such as setExifData replaces that whole kind.
void Edit(const QString &path, const std::function<void(Exiv2::Image &)> &edit)
{
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    edit(*image);
    image->writeMetadata();
}

// Runs batches on one worker into a 64 x 64 box unless a test turns resizing off. Job, In and Out
// come from the base fixture; Out is joined to file names directly, while In needs a separator,
// which Source adds.
class MetadataWarnings : public TBatchFolderTest {
protected:
    TQuietObserver Observer;

    void SetUp() override
    {
        TBatchFolderTest::SetUp();
        Job.Output.Width = 64;
        Job.Output.Height = 64;
        // Several tests loop over cases that write the same output name, so an existing output has
        // to be replaced.
        Job.OnExists = oeAutoErase;
    }
    TRunResult Run(const QStringList &files) { return RunBatch(Job, files, Observer, TRunOptions{1}); }
    QString Source(const QString &name) const { return In + QLatin1Char('/') + name; }
};

// The profile is split over two APP2 segments in unusual ways. Repeated or reordered chunks can
// still be joined; two different versions of one chunk cannot, and then only the profile may be
// lost, with a warning.
TEST_F(MetadataWarnings, AProfileInOddChunksNeverCostsTheOrientationOrTheExif)
{
    const QByteArray profile = SrgbProfile();
    const qsizetype half = profile.size() / 2;
    // The 12 bytes are the 11 letters and their closing zero. The chunk's number, counted from 1,
    // and the total of 2 follow, one byte each.
    const auto chunk = [&](int sequence, const QByteArray &part) {
        return JpegSegment(0xE2, QByteArray("ICC_PROFILE", 12) + char(sequence) + char(2) + part);
    };
    // In the last case the filler is as long as the real second half, so the two chunks numbered 2
    // differ in content alone.
    const struct {
        const char *Name;
        QByteArray Chunks;
        bool ProfileKept;
        QString Warning;
    } cases[] = {
        {"second chunk first", chunk(2, profile.mid(half)) + chunk(1, profile.left(half)), true, {}},
        {"both chunks twice", chunk(1, profile.left(half)) + chunk(2, profile.mid(half)) + chunk(1, profile.left(half))
                                  + chunk(2, profile.mid(half)),
         true, {}},
        {"two different second chunks",
         chunk(1, profile.left(half)) + chunk(2, profile.mid(half)) + chunk(2, QByteArray(profile.size() - half, 'x')),
         false,
         QStringLiteral("le profil de couleurs est enregistré deux fois avec des contenus différents ; il n'a pas été "
                        "repris")},
    };
    Job.Processing.AutoOrient = true;
    Job.Processing.KeepMetadata = true;
    Job.Processing.KeepIcc = true;
    Job.Processing.ToSrgb = true;
    Job.Output.OutputFormat = ofJpg;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString source = Source(QStringLiteral("photo.jpg"));
        // Written afresh for each case and without a profile, so the chunks inserted below are the
        // only ones in the file.
        SaveJpegFile(Halves(), source);
        // Done before the chunks go in: exiv2 rewrites the file here, and the odd chunks must
        // reach the batch exactly as built.
        Edit(source, [](Exiv2::Image &image) {
            Exiv2::ExifData exif;
            exif["Exif.Image.Orientation"] = uint16_t(6);
            exif["Exif.Image.Artist"] = "Ann Example";
            image.setExifData(exif);
        });
        QByteArray bytes = FileBytes(source);
        // Offset 2 is just after the start-of-image marker, so the chunks come ahead of the EXIF
        // segment and a reader that gave up on them would miss the orientation.
        bytes.insert(2, c.Chunks);
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closing flushes the bytes to disk before the batch opens the same path.
        file.close();

        const TRunResult result = Run({source});
        ASSERT_EQ(result.Outcome, roCompleted) << result.ErrorText.toStdString();
        TRasterImage out;
        LoadJpegFile(Out + QStringLiteral("photo.jpg"), out);
        // The stored image is 80 x 40, so an output higher than wide shows that the orientation
        // was read and applied.
        EXPECT_LT(out.Width(), out.Height()) << "turned upright";
        const auto image = ReadBack(Out + QStringLiteral("photo.jpg"));
        const auto artist = image->exifData().findKey(Exiv2::ExifKey("Exif.Image.Artist"));
        ASSERT_NE(artist, image->exifData().end());
        EXPECT_EQ(artist->toString(), "Ann Example");
        // Converted to sRGB, the output carries an sRGB profile of its own.
        EXPECT_EQ(Undated(ReadSourceMetadata(Out + QStringLiteral("photo.jpg")).IccProfile),
                  c.ProfileKept ? Undated(profile) : QByteArray());
        // A warning is tied to the source path, not the output's, and the file still counts as
        // completed.
        if (c.Warning.isEmpty()) {
            EXPECT_TRUE(result.Warnings.isEmpty());
        } else {
            EXPECT_EQ(result.Warnings, (QList<TRunWarning>{{source, c.Warning}}));
            EXPECT_EQ(result.Counts.Warned, 1);
        }
    }
}

// No conversion is asked for here, so a profile can only be copied or dropped. The pixels written
// are RGB, which leaves sRGB as the one profile of the four that describes them.
TEST_F(MetadataWarnings, AProfileOfOtherSamplesIsLeftOutAndThePixelsWritten)
{
    const struct {
        const char *Name;
        QByteArray Profile;
        // The text is also what the warning is expected to name, so it must match the program's
        // spelling: the grey profile is reported as "Gray".
        const char *Space; // empty: the profile fits and is kept
    } profiles[] = {
        {"RGB", SrgbProfile(), ""},
        {"CMYK", CmykProfile(), "CMYK"},
        {"Lab", ProfileBytes(cmsCreateLab4Profile(nullptr)), "Lab"},
        {"grey", GreyProfile(), "Gray"},
    };
    Job.Processing.KeepIcc = true;
    // Keeps the output at the source's 80 pixels, which the width check below relies on.
    Job.Output.Resize = false;
    for (TOutputFormat format : {ofPng, ofJpg}) {
        for (const auto &p : profiles) {
            SCOPED_TRACE(std::string(p.Name) + (format == ofPng ? " into PNG" : " into JPEG"));
            ASSERT_FALSE(p.Profile.isEmpty());
            const QString source = Source(QStringLiteral("colour.jpg"));
            TJpegSaveOptions options;
            options.IccProfile = p.Profile;
            SaveJpegFile(Halves(), source, options);
            // Confirms that the source really carries the profile; otherwise an output without one
            // would prove nothing.
            ASSERT_EQ(ReadSourceMetadata(source).IccProfile, p.Profile);
            Job.Output.OutputFormat = format;
            const TRunResult result = Run({source});
            ASSERT_EQ(result.Outcome, roCompleted) << result.ErrorText.toStdString();
            const QString written = Out + (format == ofPng ? QStringLiteral("colour.png") : QStringLiteral("colour.jpg"));
            TRasterImage out;
            if (format == ofPng)
                LoadPngFile(written, out);
            else
                LoadJpegFile(written, out);
            EXPECT_EQ(out.Width(), 80);
            const bool fits = *p.Space == '\0';
            EXPECT_EQ(ReadSourceMetadata(written).IccProfile, fits ? p.Profile : QByteArray());
            if (fits) {
                EXPECT_TRUE(result.Warnings.isEmpty());
            } else {
                EXPECT_EQ(result.Warnings,
                          (QList<TRunWarning>{{source, QStringLiteral("le profil de couleurs (%1) ne décrit pas les "
                                                                      "pixels écrits ; il n'a pas été repris")
                                                           .arg(QLatin1String(p.Space))}}));
            }
        }
    }
}

// Goes from PNG to JPEG and back. A JPEG segment holds at most 65533 bytes, so 200000 bytes of one
// property have to be split off, and the return trip must join them again.
TEST_F(MetadataWarnings, XmpLargerThanOneJpegMarkerTravelsAsExtendedXmp)
{
    // Photo editors keep their history in XMP: hundreds of kilobytes.
    const std::string history(200000, 'h');
    const QString source = Source(QStringLiteral("edited.png"));
    SavePngFile(Halves(), source);
    Edit(source, [&](Exiv2::Image &image) {
        Exiv2::XmpData xmp;
        xmp["Xmp.dc.title"] = "lang=\"x-default\" Harbour";
        xmp["Xmp.photoshop.Instructions"] = history;
        image.setXmpData(xmp);
    });
    Job.Processing.KeepMetadata = true;
    Job.Output.OutputFormat = ofJpg;
    const TRunResult result = Run({source});
    ASSERT_EQ(result.Outcome, roCompleted) << result.ErrorText.toStdString();
    EXPECT_TRUE(result.Warnings.isEmpty());

    // The main packet fits its marker, keeps the small property and names
    // the extended part, which holds the large one under its MD5.
    const QString jpeg = Out + QStringLiteral("edited.jpg");
    const auto image = ReadBack(jpeg);
    const Exiv2::XmpData &main = image->xmpData();
    // Of the 65533 bytes a segment can hold, the XMP identifier with its closing zero takes 29,
    // which leaves 65504 for the packet.
    EXPECT_LE(image->xmpPacket().size(), 65504u);
    ASSERT_NE(main.findKey(Exiv2::XmpKey("Xmp.dc.title")), main.end());
    EXPECT_EQ(main.findKey(Exiv2::XmpKey("Xmp.photoshop.Instructions")), main.end());
    // This value ties the extended segments to the main packet; the reader below needs it to pick
    // out the right ones.
    const auto guid = main.findKey(Exiv2::XmpKey("Xmp.xmpNote.HasExtendedXMP"));
    ASSERT_NE(guid, main.end());
    const QByteArray bytes = FileBytes(jpeg);
    const QByteArray extended = ReadJpegExtendedXmp(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                                    std::size_t(bytes.size()), QByteArray::fromStdString(guid->toString()));
    // The history is plain letters, which XML does not escape, so it can be searched for in the
    // raw packet.
    EXPECT_TRUE(extended.contains(QByteArray::fromStdString(history)));

    // Read back as a source, the two parts are one XMP again.
    const QString again = Source(QStringLiteral("edited.jpg"));
    // QFile::copy does not overwrite, so this name must not exist yet in the source folder.
    ASSERT_TRUE(QFile::copy(jpeg, again));
    Job.Output.OutputFormat = ofPng;
    Job.Output.Suffix = QStringLiteral("_again");
    ASSERT_EQ(Run({again}).Outcome, roCompleted);
    const auto png = ReadBack(Out + QStringLiteral("edited_again.png"));
    const auto instructions = png->xmpData().findKey(Exiv2::XmpKey("Xmp.photoshop.Instructions"));
    ASSERT_NE(instructions, png->xmpData().end());
    EXPECT_EQ(instructions->toString(), history);
    // A leftover reference would point to an extended part that the PNG does not have.
    EXPECT_EQ(png->xmpData().findKey(Exiv2::XmpKey("Xmp.xmpNote.HasExtendedXMP")), png->xmpData().end());
}

} // namespace

namespace {

// EXIF as a TIFF block by hand (exiv2 would not write one this large):
// the artist in IFD0, and a user comment of `commentBytes` in the EXIF IFD.
QByteArray LargeExif(int commentBytes)
{
    // Offsets count from this header. It takes 8 bytes; IFD0 takes 2 + 2 x 12 + 4 = 30, so the
    // EXIF IFD starts at 38; that one takes 2 + 12 + 4 = 18, so the comment's data starts at 56.
    // Adding an entry moves both offsets, and the numbers below must follow.
    QByteArray tiff("II\x2A\0\x08\0\0\0", 8);
    // The "II" in the header means little-endian, so the low byte goes first, and u32 likewise
    // writes its low half first.
    const auto u16 = [&tiff](unsigned v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    const auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    u16(2);
    u16(0x013B); // Artist, ASCII, 4 bytes held in the entry
    u16(2);
    u32(4);
    tiff.append("Ann", 4);
    u16(0x8769); // the EXIF IFD, right after this one
    u16(4);
    u32(1);
    u32(38);
    // A next-IFD offset of 0 ends the chain.
    u32(0);
    u16(1);
    u16(0x9286); // UserComment, UNDEFINED, after the EXIF IFD
    u16(7);
    // The 8 extra bytes are the character code that comes before the comment's text.
    u32(std::uint32_t(8 + commentBytes));
    u32(56);
    u32(0);
    tiff.append("ASCII\0\0\0", 8).append(QByteArray(commentBytes, 'c'));
    // This prefix is not part of the TIFF block, so the offsets above do not count it.
    return QByteArray("Exif\0\0", 6) + tiff;
}

// The text chunk other programs keep EXIF in: the block in hexadecimal,
// deflated.
QByteArray RawExifChunk(const QByteArray &exif)
{
    // The layout is the profile's name, its size in bytes padded to 8 places, then the hex digits
    // in lines of 72, which is 36 bytes a line.
    QByteArray text = "\nexif\n" + QByteArray::number(exif.size()).rightJustified(8, ' ') + '\n';
    const QByteArray hex = exif.toHex();
    for (qsizetype at = 0; at < hex.size(); at += 72)
        text += hex.mid(at, 72) + '\n';
    // compressBound gives the worst case for the buffer. compress2 then sets size to what it
    // really used, and the buffer is cut to that.
    uLongf size = compressBound(uLong(text.size()));
    QByteArray deflated(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef *>(deflated.data()), &size, reinterpret_cast<const Bytef *>(text.constData()),
              uLong(text.size()), 9);
    deflated.truncate(qsizetype(size));
    // The keyword has 21 characters, and a length of 22 takes in its closing zero. The zero after
    // it is the compression method, deflate.
    const QByteArray data = QByteArray("Raw profile type exif", 22) + char(0) + deflated;
    QByteArray chunk;
    // The big-endian length counts the data only, not the chunk's type or its checksum.
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.append(char(quint32(data.size()) >> shift));
    chunk.append("zTXt", 4).append(data);
    // The checksum covers the type and the data, so the 4 length bytes at the front are skipped.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(chunk.constData() + 4),
                            uInt(chunk.size() - 4));
    for (int shift = 24; shift >= 0; shift -= 8)
        chunk.append(char(crc >> shift));
    return chunk;
}

TEST_F(MetadataWarnings, AnExifBlockTooLargeToReadCostsNothingElse)
{
    // 100 KB of EXIF in the hexadecimal text chunk: more than exiv2 reads.
    const QString source = Source(QStringLiteral("notes.png"));
    SavePngFile(Halves(), source);
    // The XMP goes in first, while exiv2 can still handle the file; the large block is added to
    // the finished bytes.
    Edit(source, [](Exiv2::Image &image) {
        Exiv2::XmpData xmp;
        xmp["Xmp.dc.format"] = "kept";
        image.setXmpData(xmp);
    });
    QByteArray png = FileBytes(source);
    // The PNG signature is 8 bytes and the IHDR chunk 25 (length 4, type 4, data 13, checksum 4).
    // Inserting at 33 keeps IHDR first, as PNG requires, and puts the text ahead of the image
    // data.
    png.insert(8 + 25, RawExifChunk(LargeExif(100000)));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(png);
    file.close();
    Job.Processing.KeepMetadata = true;
    for (TOutputFormat format : {ofPng, ofJpg}) {
        SCOPED_TRACE(format);
        Job.Output.OutputFormat = format;
        const TRunResult result = Run({source});
        ASSERT_EQ(result.Outcome, roCompleted) << result.ErrorText.toStdString();
        // Exactly one warning is expected for either format: the XMP must neither be lost nor
        // reported.
        EXPECT_EQ(result.Warnings,
                  (QList<TRunWarning>{
                      {source, QStringLiteral("les métadonnées EXIF sont illisibles ; elles n'ont pas été reprises")}}));
        const auto image = ReadBack(Out + (format == ofPng ? QStringLiteral("notes.png") : QStringLiteral("notes.jpg")));
        const auto kept = image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.format"));
        ASSERT_NE(kept, image->xmpData().end()) << "the XMP beside it is copied";
        EXPECT_EQ(kept->toString(), "kept");
    }
}

} // namespace

namespace {

// A profile of about a megabyte (a printer's, or one with large tables):
// the sRGB profile with a private tag of noise added.
QByteArray MakeLargeRgbProfile()
{
    cmsHPROFILE profile = cmsCreate_sRGBProfile();
    std::vector<std::uint8_t> noise(1 << 20);
    // A fixed seed gives the same bytes on each run. Noise hardly compresses, so the profile stays
    // large inside a PNG too, where it is stored deflated.
    std::uint32_t state = 12345;
    for (std::uint8_t &b : noise) {
        state = state * 1103515245u + 12345u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        b = std::uint8_t(state >> 24);
    }
    cmsWriteRawTag(profile, cmsTagSignature(0x7A6E6F69), noise.data(), cmsUInt32Number(noise.size()));
    return ProfileBytes(profile);
}

// Made once: a profile's header carries the time it was made.
const QByteArray &LargeRgbProfile()
{
    static const QByteArray profile = MakeLargeRgbProfile();
    return profile;
}

// A JPEG profile chunk holds at most 65519 bytes after its 14-byte heading, so more than 1048576
// bytes need at least 17 chunks. Numbering, order and the XMP beside them must all survive.
TEST_F(MetadataWarnings, ALargeProfileAndTheMetadataBothArrive)
{
    const QByteArray profile = LargeRgbProfile();
    ASSERT_GT(profile.size(), 1 << 20);
    const QString source = Source(QStringLiteral("print.png"));
    TPngSaveOptions options;
    options.IccProfile = profile;
    SavePngFile(Halves(), source, options);
    Edit(source, [](Exiv2::Image &image) {
        Exiv2::XmpData xmp;
        xmp["Xmp.dc.format"] = "kept";
        image.setXmpData(xmp);
    });
    ASSERT_EQ(ReadSourceMetadata(source).IccProfile, profile);
    Job.Processing.KeepMetadata = true;
    Job.Processing.KeepIcc = true;
    for (TOutputFormat format : {ofPng, ofJpg}) {
        SCOPED_TRACE(format);
        Job.Output.OutputFormat = format;
        const TRunResult result = Run({source});
        ASSERT_EQ(result.Outcome, roCompleted) << result.ErrorText.toStdString();
        EXPECT_TRUE(result.Warnings.isEmpty());
        const QString written = Out + (format == ofPng ? QStringLiteral("print.png") : QStringLiteral("print.jpg"));
        // No conversion is made, so the profile must arrive byte for byte, creation time included.
        EXPECT_EQ(ReadSourceMetadata(written).IccProfile, profile);
        const auto image = ReadBack(written);
        EXPECT_NE(image->xmpData().findKey(Exiv2::XmpKey("Xmp.dc.format")), image->xmpData().end());
    }
}

} // namespace

namespace {

// A Lab profile cannot describe the RGB samples of the JPEG. The run must still complete, leave
// the pixels alone and say so.
TEST_F(MetadataWarnings, AConversionToSrgbThatCannotBeDoneIsSaid)
{
    const QString source = Source(QStringLiteral("lab.jpg"));
    TJpegSaveOptions options;
    options.Quality = 100;
    options.IccProfile = ProfileBytes(cmsCreateLab4Profile(nullptr));
    SaveJpegFile(Halves(), source, options);
    Job.Processing.ToSrgb = true;
    // Without resizing, pixel (10, 10) is the same point in source and output, and PNG loses
    // nothing, so the two can be compared exactly.
    Job.Output.Resize = false;
    Job.Output.OutputFormat = ofPng;
    const TRunResult result = Run({source});
    ASSERT_EQ(result.Outcome, roCompleted) << result.ErrorText.toStdString();
    EXPECT_EQ(result.Warnings,
              (QList<TRunWarning>{{source, QStringLiteral("le profil de couleurs (Lab) ne permet pas de convertir les "
                                                          "pixels en sRGB ; ils sont restés tels quels")}}));
    TRasterImage stored, written;
    // The reference is the decoded JPEG, not Halves(), so what JPEG compression changed does not
    // count as a difference.
    LoadJpegFile(source, stored);
    LoadPngFile(Out + QStringLiteral("lab.png"), written);
    EXPECT_EQ(written.GetPixel(10, 10), stored.GetPixel(10, 10)) << "the pixels as stored";
}

} // namespace
