// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/Pipeline.h"

#include "common/Error.h"
#include "imaging/Codecs.h"
#include "imaging/Resample.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>

namespace {

// Takes images through cropping and resampling, loading by extension, and saving by way of a
// temporary file. MakePhoto supplies repeatable pictures, Box and Output fill just the parameters
// a step needs, and ErrorOf turns a thrown error into text that can be compared. The file tests
// work in a temporary folder of their own, so the listing from FilesIn can be checked exactly and
// a leftover temporary file is noticed.
TRasterImage MakePhoto(int width, int height, TPixelFormat format = ifTrueColor)
{
    TRasterImage image(width, height, format);
    // The seed comes from the size, so two calls with the same size and format give the same
    // picture. The noise is drawn row by row, and changing the loop order would change it.
    std::mt19937 rng(unsigned(width * 31 + height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.SetPixel(x, y, PackRGB(x * 255 / width, y * 255 / height, rng() % 256));
    return image;
}

TPipelineParams Box(int width, int height, bool keepRatio, bool crop)
{
    TPipelineParams params;
    params.FWidth = width;
    params.FHeight = height;
    params.FKeepRatio = keepRatio;
    params.FCutIfKeepRatio = crop;
    return params;
}

TPipelineParams Output(const QString &path, const QString &ext)
{
    TPipelineParams params;
    params.FFileNewPathNameExt = path;
    params.FFileNewExt = ext;
    return params;
}

// Catches EBrimzel alone; another kind of exception goes on to the test framework and fails the
// test. The text returned when nothing is thrown makes a missing error show up in the comparison.
QString ErrorOf(const std::function<void()> &step)
{
    try {
        step();
    } catch (const EBrimzel &e) {
        return e.text();
    }
    return QStringLiteral("(no error)");
}

// A file that cannot be opened gives the same empty result as an empty file, so the tests compare
// with content that is not empty.
QByteArray Contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The file is flushed and closed when it goes out of scope, so the caller can read it straight
    // away.
    file.write(bytes);
}

QStringList FilesIn(const QString &folder)
{
    // Hidden files are listed so that a temporary file with a leading dot would be seen. Folders
    // are left out, and the names come sorted.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

TEST(PipelineResize, ImageAtTargetSizeIsLeftUntouched)
{
    for (bool keepRatio : {false, true}) {
        SCOPED_TRACE(keepRatio);
        // Crop is on as well, but with the image already at 64 x 48 there is nothing to cut, and
        // every pixel must stay.
        TRasterImage image = MakePhoto(64, 48, ifColor256);
        const TRasterImage before = image;
        ResizeImage(image, Box(64, 48, keepRatio, true));
        EXPECT_EQ(image, before);
    }
}

TEST(PipelineResize, CropsThenResamplesToTheExactBox)
{
    // 30 x 39 into 16 x 12 with crop: 39 - 39 / 1.3333334 * 0.7692308 is
    // 16.5000003, so 17 rows go, 9 from the top and 8 from the bottom.
    TRasterImage image = MakePhoto(30, 39);
    // Does the same steps by hand: cutting 17 of the 39 rows leaves 30 x 22, which is then
    // resampled to 16 x 12.
    TRasterImage expected = image;
    expected.Crop(9, 0, 8, 0);
    ResampleImage(expected, 16, 12, kLanczos3Filter);
    ResizeImage(image, Box(16, 12, true, true));
    EXPECT_EQ(image, expected);
}

// The plan raises a side that would round to nothing to 1, as 10 * 640 / 10000 = 0.64 does, and
// the resize then refuses so thin a target.
TEST(PipelineResize, RejectsTargetsThatCollapse)
{
    struct Row { const char *name; int width, height; TPipelineParams params; const char *message; };
    const Row rows[] = {
        {"strip fitted to one row", 10000, 10, Box(640, 480, true, false), "Destination graphic too small"},
        {"strip fitted to one column", 3, 5000, Box(640, 480, true, false), "Destination graphic too small"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TRasterImage image(r.width, r.height, ifTrueColor);
        EXPECT_EQ(ErrorOf([&] { ResizeImage(image, r.params); }), QString::fromUtf8(r.message));
        // The failed resize must leave the image at its old width.
        EXPECT_EQ(image.Width(), r.width);
    }
}

TEST(PipelineFiles, EachExtensionRoundTripsThroughItsCodec)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The first bytes of the file show which codec wrote it, whatever the extension says.
    struct Row { const char *ext; TPixelFormat format; QByteArray magic; };
    const Row rows[] = {
        {".jpg", ifTrueColor, QByteArray("\xFF\xD8", 2)},
        {".jpeg", ifGray256, QByteArray("\xFF\xD8", 2)},
        {".png", ifColor16, QByteArray("\x89PNG", 4)},
        {".bmp", ifColor256, QByteArray("BM", 2)},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.ext);
        const QString ext = QString::fromLatin1(r.ext);
        const QString path = dir.filePath(QStringLiteral("out") + ext);
        const TRasterImage image = MakePhoto(21, 13, r.format);
        SaveOutputImage(image, Output(path, ext));
        EXPECT_TRUE(Contents(path).startsWith(r.magic)) << "written under its own extension";

        TPipelineParams in;
        in.FFile = path;
        in.FFileExt = ext;
        TRasterImage loaded;
        LoadSourceImage(loaded, in);
        EXPECT_EQ(loaded.Width(), 21);
        EXPECT_EQ(loaded.Height(), 13);
        // Size and pixel format are compared, not the pixels, because JPEG does not keep them
        // exactly.
        EXPECT_EQ(loaded.PixelFormat(), r.format);
    }
    EXPECT_EQ(FilesIn(dir.path()), (QStringList{"out.bmp", "out.jpeg", "out.jpg", "out.png"})) << "no temporary files left";
}

TEST(PipelineFiles, UnknownExtensionsReadAndWriteNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("x.gif"));
    WriteFile(path, "GIF89a");
    TPipelineParams in;
    in.FFile = path;
    in.FFileExt = QStringLiteral(".gif");
    // Starts with a picture in place, to show that an unknown extension leaves it there instead of
    // clearing it or raising an error.
    TRasterImage image = MakePhoto(5, 4);
    const TRasterImage before = image;
    LoadSourceImage(image, in);
    EXPECT_EQ(image, before) << "the previous image stays";

    const QString out = dir.filePath(QStringLiteral("y.tga"));
    SaveOutputImage(image, Output(out, QStringLiteral(".tga")));
    // Encoding gives an empty pending output here, so no temporary file is made either.
    EXPECT_TRUE(EncodeOutputImage(image, Output(out, QStringLiteral(".tga"))).IsEmpty());
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"x.gif"});
}

TEST(PipelineFiles, FailedSaveLeavesNoFileAndKeepsTheOldOne)
{
    // Palette and 16-grey images cannot become JPEGs; the images reach the
    // save step as the PNG and BMP decoders hand them over.
    QTemporaryDir dir;
    struct Row { const char *name; const char *via; TPixelFormat format; bool existing; };
    const Row rows[] = {
        {"palette PNG", ".png", ifColor256, false},
        {"8-bit BMP over an existing file", ".bmp", ifColor256, true},
        {"16 greys", ".png", ifGray16, true},
        {"black and white", ".bmp", ifBlackWhite, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const QString source = dir.filePath(QStringLiteral("source") + QLatin1String(r.via));
        SaveOutputImage(MakePhoto(9, 7, r.format), Output(source, QLatin1String(r.via)));
        TPipelineParams params = Output(dir.filePath(QStringLiteral("photo.jpg")), QStringLiteral(".jpg"));
        params.FFile = source;
        params.FFileExt = QLatin1String(r.via);
        TRasterImage image;
        LoadSourceImage(image, params);
        // Makes sure the decoder kept the format; if it had widened the image to true colour, the
        // save below would have no reason to fail.
        ASSERT_EQ(image.PixelFormat(), r.format);

        if (r.existing)
            WriteFile(params.FFileNewPathNameExt, "previous output");
        EXPECT_EQ(ErrorOf([&] { SaveOutputImage(image, params); }),
                  QStringLiteral("JPEG image must be gray scale or true color"));
        if (r.existing) {
            EXPECT_EQ(Contents(params.FFileNewPathNameExt), QByteArray("previous output"));
        }
        QStringList expected = {QStringLiteral("source") + QLatin1String(r.via)};
        if (r.existing) {
            // Goes in front because the listing is sorted and photo.jpg comes before source.
            expected.prepend(QStringLiteral("photo.jpg"));
        }
        EXPECT_EQ(FilesIn(dir.path()), expected);
        // Clears the folder for the next row. Removing a photo.jpg that was never written merely
        // returns false.
        QFile::remove(params.FFileNewPathNameExt);
        QFile::remove(source);
    }
}

TEST(PipelineFiles, FileErrorsNameTheTarget)
{
    QTemporaryDir dir;
    // The folder does not exist, and the message must name the requested path, not that of a
    // temporary file.
    const QString missing = dir.filePath(QStringLiteral("no such folder/out.png"));
    EXPECT_EQ(ErrorOf([&] { SaveOutputImage(MakePhoto(4, 4), Output(missing, QStringLiteral(".png"))); }),
              missing + QStringLiteral(": No such file or directory"));

    const QString folderAsTarget = dir.filePath(QStringLiteral("taken.png"));
    // A folder already has the target's name, so the output cannot be put in place there.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.png")));
    EXPECT_EQ(ErrorOf([&] { SaveOutputImage(MakePhoto(4, 4), Output(folderAsTarget, QStringLiteral(".png"))); }),
              folderAsTarget + QStringLiteral(": Is a directory"));
    // The folder taken.png is not counted, as FilesIn lists files only.
    EXPECT_EQ(FilesIn(dir.path()), QStringList()) << "the temporary file is gone";
}

TEST(PipelineFiles, PendingOutputAppearsOnlyWhenCommitted)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("a.bmp"));
    WriteFile(target, "old");
    const TRasterImage image = MakePhoto(6, 5);
    {
        TPendingOutput abandoned = EncodeOutputImage(image, Output(target, QStringLiteral(".bmp")));
        // The second file is the temporary one, which sits in the target's own folder until it is
        // committed or dropped.
        EXPECT_EQ(FilesIn(dir.path()).size(), 2);
        EXPECT_EQ(Contents(target), QByteArray("old"));
    }
    // Leaving the block without a commit removes the temporary file and keeps the old target.
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"a.bmp"});
    EXPECT_EQ(Contents(target), QByteArray("old"));

    TPendingOutput pending = EncodeOutputImage(image, Output(target, QStringLiteral(".bmp")));
    // The move hands over the temporary file, so the object moved from must neither delete nor
    // commit it.
    TPendingOutput moved = std::move(pending);
    moved.Commit();
    // A second commit must do nothing and leave the finished file in place.
    moved.Commit();
    EXPECT_EQ(FilesIn(dir.path()), QStringList{"a.bmp"});
    EXPECT_TRUE(Contents(target).startsWith("BM"));
    TRasterImage loaded;
    LoadBmpFile(target, loaded);
    // BMP loses nothing, so the whole image can be compared.
    EXPECT_EQ(loaded, image);
}

TEST(PipelineFiles, OutputsGetTheUsualPermissions)
{
    // The temporary file must not pass its private mode on to the output: a
    // new file gets what the umask allows, a replaced file keeps its own mode.
    QTemporaryDir dir;
    // The mask belongs to the whole process, so the old one is kept and put back once both files
    // are saved. With 022, a new file gets 0666 less the write bits for group and others, which is
    // 0644.
    const mode_t mask = ::umask(022);
    const QString fresh = dir.filePath(QStringLiteral("fresh.bmp"));
    const QString kept = dir.filePath(QStringLiteral("kept.bmp"));
    WriteFile(kept, "old");
    ::chmod(QFile::encodeName(kept).constData(), 0640);
    SaveOutputImage(MakePhoto(3, 3), Output(fresh, QStringLiteral(".bmp")));
    SaveOutputImage(MakePhoto(3, 3), Output(kept, QStringLiteral(".bmp")));
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    // The mask 0777 drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    ASSERT_EQ(::stat(QFile::encodeName(kept).constData(), &st), 0);
    // 0640 differs from the 0644 of a new file, so the result shows that the replaced file's own
    // mode was carried over.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}
