// SPDX-License-Identifier: GPL-3.0-or-later
// Output names from a pattern: each field on a photo whose EXIF, place in
// the list and output size are known, names that could leave the
// destination or hide the file, patterns that cannot be read (the built-in,
// French, texts), and two outputs that would share a name, refused before
// the run reads anything and shown by the dry run.
#include "BatchTestFolders.h"
#include "QuietObserver.h"
#include "batch/BatchRun.h"
#include "batch/DryRun.h"
#include "batch/NamePattern.h"
#include "batch/OutputNames.h"
#include "imaging/Codecs.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <exiv2/exiv2.hpp>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

namespace {

// Tests the names that a pattern gives to outputs at three levels: the namer and the parser called
// directly, then whole runs compared with their dry-run plan. The fixture makes three small JPEGs
// and one job. A test changes the job's fields and then calls the code, so a field set for one
// case stays set for the next unless it is written again. File positions matter throughout,
// because the counter follows the order of the list. Folder listings include hidden files, so
// leftovers of a refused run would show too.
TRasterImage Gradient(int w, int h)
{
    // At the 64 x 48 used here the products stay within a byte: 63 * 3 is 189 and 47 * 5 is 235.
    TRasterImage image(w, h, ifTrueColor);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.SetPixel(x, y, PackRGB(std::uint8_t(x * 3), std::uint8_t(y * 5), 60));
    return image;
}

// A 64 x 48 JPEG; with a capture time and camera when given.
QString Photo(const QString &path, const char *taken = nullptr, const char *camera = nullptr)
{
    // The JPEG has to exist on disk first, because Exiv2 then opens that file and edits its
    // metadata in place.
    SaveJpegFile(Gradient(64, 48), path);
    if (taken || camera) {
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
        // Loads what the file already holds, since writeMetadata writes back the whole set and not
        // just the tags changed here.
        image->readMetadata();
        // The two tags are set independently, so a photo can have a capture time without a camera,
        // or the reverse.
        if (taken)
            image->exifData()["Exif.Photo.DateTimeOriginal"] = taken;
        if (camera)
            image->exifData()["Exif.Image.Model"] = camera;
        image->writeMetadata();
    }
    return path;
}

// Returns void because ASSERT_EQ leaves the function with a bare return. A failure here ends this
// helper and marks the test failed, but does not stop the caller.
void SetModified(const QString &path, const QDateTime &when)
{
    // Sets the access and the modification time alike, in whole seconds. The QDateTime passed in
    // is local time, so the name expected from it is in local time too.
    const utimbuf times{when.toSecsSinceEpoch(), when.toSecsSinceEpoch()};
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

class NamePattern : public TBatchFolderTest {
protected:
    TQuietObserver Observer;
    // The index in this list is what the tables below call File, and it also decides the counter:
    // index 0 is number 1 by default.
    QStringList Files;

    void SetUp() override
    {
        // The base fixture is set up first, as the lines below build on its job and its input
        // folder.
        TBatchFolderTest::SetUp();
        // A 64 x 48 photo fitted into this 32 x 32 box is halved to 32 x 24, which is what
        // {width}x{height} must give.
        Job.Output.Width = 32;
        Job.Output.Height = 32;
        Job.Output.Suffix = QStringLiteral("_web");
        Job.OnExists = oeAutoErase;
        // The first two photos have no EXIF date or camera, so they exercise the fallbacks; the
        // third has both. Its extension is in capitals, while the names expected for its outputs
        // end in a small .jpg.
        Files = {Photo(In + QStringLiteral("/first.jpg")), Photo(In + QStringLiteral("/second.jpg")),
                 Photo(In + QStringLiteral("/IMG_7.JPG"), "2024:05:17 09:30:07", "Example Cam 2")};
        // Named by their file's time when the EXIF has none.
        SetModified(Files.at(1), QDateTime(QDate(2019, 12, 31), QTime(23, 59, 58)));
    }
    // The name of the output of `file` (by its place in Files).
    QString NameOf(int file) const
    {
        // Built anew on every call so that it takes the pattern the test has just put in the job.
        // It gets the whole list, not one file, because the counter depends on the place in it.
        const TOutputNamer namer(Job, Files);
        // The path is taken relative to Out, so a name that climbed out of the folder would come
        // back with a leading ../ and fail the comparison.
        return QDir(Out).relativeFilePath(namer.Output(Files.at(file), QString()).FFileNewPathNameExt);
    }
};

// Asks the namer alone, without a run. The suffix _web follows the pattern's text in every
// expected name.
TEST_F(NamePattern, EachFieldNamesTheOutput)
{
    // The counter is its start, 1 by default, plus the file's index: {counter:7:4} for file 2
    // gives 7 + 2 = 9, padded to 0009. Doubled braces stand for one literal brace, and a lone
    // closing brace is kept as it is. In ../x the leading dot and the slash become underscores but
    // the second dot stays, giving _._x. In the last row the tab and the control character become
    // one underscore each, and the second of the two before "web" belongs to the suffix.
    const struct {
        const char *Pattern;
        int File;
        const char *Name;
    } cases[] = {
        {"", 2, "IMG_7_web.jpg"}, // no pattern: the base name
        {"{name}", 2, "IMG_7_web.jpg"},
        {"{counter}", 0, "1_web.jpg"},
        {"{counter}", 2, "3_web.jpg"},
        {"{counter:0}", 2, "2_web.jpg"},
        {"{counter:7:4}-{name}", 2, "0009-IMG_7_web.jpg"},
        {"{counter:1:2}", 1, "02_web.jpg"},
        {"{taken}", 2, "2024-05-17_09-30-07_web.jpg"},
        {"{taken:yyyymmdd}_{name}", 2, "20240517_IMG_7_web.jpg"},
        {"{taken:hh'h'nn}", 2, "09h30_web.jpg"},
        {"{taken:yyyy-mm-dd hh-nn-ss}", 1, "2019-12-31 23-59-58_web.jpg"}, // the file's time
        {"{camera} {name}", 2, "Example Cam 2 IMG_7_web.jpg"},
        {"{camera}", 0, "first_web.jpg"}, // nothing at all: the base name
        {"{name}.{ext}", 2, "IMG_7.jpg_web.jpg"},
        {"{width}x{height}", 2, "32x24_web.jpg"},
        {"{{{name}}}", 0, "{first}_web.jpg"},
        {"a}b", 0, "a}b_web.jpg"},
        // What would leave the folder, or hide the file, stays in it in sight.
        {"../x", 0, "_._x_web.jpg"},
        {"/etc/{name}", 0, "_etc_first_web.jpg"},
        {".{name}", 0, "_first_web.jpg"},
        {"tab\there\x01", 0, "tab_here__web.jpg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Pattern);
        Job.Processing.NamePattern = QString::fromUtf8(c.Pattern);
        EXPECT_EQ(NameOf(c.File), QLatin1String(c.Name));
    }
}

// Field names are case-sensitive, {name} takes no argument, a counter needs a start of zero or
// more and a width of at least 1, a date format may not be empty, and a brace must be closed.
TEST_F(NamePattern, FieldsThatCannotBeReadAreNamedInTheMessage)
{
    const struct {
        const char *Pattern;
        // The part of the pattern the message must quote, braces included. Literal text before it
        // is left out, and an unclosed field runs to the end: ab{name is reported as {name.
        const char *Field;
    } cases[] = {
        {"{foo}", "{foo}"},           {"{Name}", "{Name}"},         {"{name:3}", "{name:3}"},
        {"x{counter:a}", "{counter:a}"}, {"{counter:1:0}", "{counter:1:0}"}, {"{counter:1:2:3}", "{counter:1:2:3}"},
        {"{counter:-1}", "{counter:-1}"}, {"{taken:}", "{taken:}"},   {"ab{name", "{name"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Pattern);
        // A new parser and an empty message for each row, so nothing from the previous failure can
        // satisfy the checks.
        TNamePattern pattern;
        QString error;
        EXPECT_FALSE(pattern.Parse(QString::fromUtf8(c.Pattern), error));
        EXPECT_EQ(error, QStringLiteral("Le modèle de nom contient un champ inconnu ou mal écrit : ")
                             + QLatin1String(c.Field));
        // The run says it before reading anything.
        Job.Processing.NamePattern = QString::fromUtf8(c.Pattern);
        const TRunResult result = RunBatch(Job, Files, Observer, TRunOptions{1});
        EXPECT_EQ(result.Outcome, roFailed);
        // The run must pass on the parser's message unchanged, so both are compared with the same
        // text.
        EXPECT_EQ(result.ErrorText, error);
        EXPECT_TRUE(QDir(Out).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

TEST_F(NamePattern, TheRunWritesThePatternsNamesInsideTheDestination)
{
    // The ../ turns into _._ and the counter has two digits, so the first output is _._01_web.jpg.
    Job.Processing.NamePattern = QStringLiteral("../{counter:1:2}");
    Job.MakeThumbnails = true;
    for (const TThumbnailSource from : {tsFromOriginal, tsFromOutput}) {
        SCOPED_TRACE(from);
        // Starts again from an empty folder, since the second round expects other thumbnail names
        // and the listing must match exactly.
        QDir(Out).removeRecursively();
        QDir().mkpath(Out);
        Job.ThumbnailSource = from;
        // With two workers the photos may finish in any order, yet the names must still be
        // numbered 01 to 03 without a gap or a repeat.
        ASSERT_EQ(RunBatch(Job, Files, Observer, TRunOptions{2}).Outcome, roCompleted);
        QStringList expected = {QStringLiteral("_._01_web.jpg"), QStringLiteral("_._02_web.jpg"),
                                QStringLiteral("_._03_web.jpg")};
        // Thumbnails of the outputs extend the outputs' names.
        for (int i = 1; i <= 3; ++i)
            expected.append(QStringLiteral("_._0%1%2_min.jpg").arg(i).arg(QString::fromLatin1(from == tsFromOutput ? "_web" : "")));
        // The thumbnails were appended after the outputs, while entryList returns the names
        // sorted.
        expected.sort();
        EXPECT_EQ(QDir(Out).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        // Also looks in the test's top folder, where no file may have been written.
        EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

TEST_F(NamePattern, OutputsThatWouldShareANameStopTheRunBeforeItReadsAndTheDryRunShowsThem)
{
    Job.MakeThumbnails = true;
    // Gives thumbnails the outputs' suffix, and the next line the originals' format, so that a
    // thumbnail and an output of one photo come to the same name.
    Job.Thumbnail.Suffix = QStringLiteral("_web");
    Job.Thumbnail.OutputFormat = ofOriginal;
    const struct {
        const char *Name;
        const char *Pattern;
        bool Thumbnails;
        // Outputs come first and thumbnails after them: with three photos, items 0 to 2 are
        // outputs and 3 to 5 thumbnails. The last row expects 3, 4 and 5 because each thumbnail
        // repeats the name of its own photo's output.
        QList<int> Again; // the items (in run order) whose name an earlier one has
        // In the thumbnail row both indexes are 0, since the output and the thumbnail that clash
        // come from the same photo.
        int FirstFile;    // the run's message: whose output has the name first,
        int SecondFile;   // and who wants it again
        const char *Target;
    } cases[] = {
        {"one text for all", "photo", false, {1, 2}, 0, 1, "photo_web.jpg"},
        {"the years of the files and of the camera differ", "{taken:yy}", false, {}, 0, 0, ""},
        {"the counter keeps them apart", "{counter}", false, {}, 0, 0, ""},
        {"a camera model, and the base names of the others", "{camera}", false, {}, 0, 0, ""},
        {"thumbnails with the outputs' suffix", "{name}", true, {3, 4, 5}, 0, 0, "first_web.jpg"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        Job.Processing.NamePattern = QString::fromLatin1(c.Pattern);
        Job.MakeThumbnails = c.Thumbnails;
        const TRunResult result = RunBatch(Job, Files, Observer, TRunOptions{1});
        // Planned after the run, so in the rows that complete Out already holds these very names.
        // Files left there by an earlier run must not count as a clash under the overwriting
        // policy.
        const QList<TDryRunItem> items = PlanBatch(Job, Files);
        for (qsizetype i = 0; i < items.size(); ++i) {
            SCOPED_TRACE(i);
            // A reason must be present exactly for the items listed in Again, so a false alarm
            // fails as well as a missed clash.
            EXPECT_EQ(items.at(i).Reason.isEmpty(), !c.Again.contains(int(i))) << items.at(i).Reason.toStdString();
        }
        if (c.Again.isEmpty()) {
            EXPECT_EQ(result.Outcome, roCompleted) << result.ErrorText.toStdString();
            // Clears what this row wrote; otherwise the check for an empty folder in a later,
            // refused row would find it.
            QDir(Out).removeRecursively();
            QDir().mkpath(Out);
            continue;
        }
        EXPECT_EQ(result.Outcome, roFailed);
        // Out is joined to the name without a separator, so it has to end in a slash. The message
        // breaks its lines with a carriage return and a line feed.
        EXPECT_EQ(result.ErrorText, QStringLiteral("Deux fichiers de sortie auraient le même nom :\r\n")
                                        + Out + QLatin1String(c.Target) + QStringLiteral("\r\nà partir de ")
                                        + Files.at(c.FirstFile) + QStringLiteral(" et de ")
                                        + Files.at(c.SecondFile)
                                        + QStringLiteral(".\r\nModifiez le modèle de nom (en y ajoutant {counter}, "
                                                         "par exemple) ou les suffixes."));
        // The plan words the clash more briefly than the run and names the source file whose
        // output came first.
        EXPECT_EQ(items.at(c.Again.first()).Reason,
                  QStringLiteral("même nom que la sortie de ") + Files.at(c.FirstFile));
        EXPECT_TRUE(QDir(Out).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "nothing is written";
    }
}

TEST_F(NamePattern, AnOutputThatWouldReplaceAnotherListedImageStopsTheRunUnlessItIsKept)
{
    // Written beside the photos, the first one's number is the third one's name.
    const QString third = Photo(In + QStringLiteral("/1.jpg"));
    // With the plain counter these become 1.jpg, 2.jpg and 3.jpg, so the first output lands on the
    // third source.
    const QStringList files = {Files.at(0), Files.at(1), third};
    // Keeps the source's bytes for the comparison at the end, which shows whether the file was
    // rewritten.
    const QByteArray before = [&] {
        QFile f(third);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    Job.OutputFolder = In + QLatin1Char('/');
    // Without this the output would be 1_web.jpg and would not meet the source.
    Job.Output.Suffix.clear();
    Job.Processing.NamePattern = QStringLiteral("{counter}");
    const QString message = QStringLiteral("La sortie ") + In + QStringLiteral("/1.jpg de ") + Files.at(0)
        + QStringLiteral(" remplacerait ") + third
        + QStringLiteral(", une autre image de la liste.\r\nModifiez le modèle de nom, les suffixes ou le dossier "
                         "de destination.");
    // Asking is refused just like overwriting, because an answer could still let the source be
    // replaced.
    for (const TOnExistsPolicy policy : {oeAutoErase, oeAskWhatDo}) {
        SCOPED_TRACE(policy);
        Job.OnExists = policy;
        const TRunResult result = RunBatch(Job, files, Observer, TRunOptions{1});
        EXPECT_EQ(result.Outcome, roFailed);
        EXPECT_EQ(result.ErrorText, message);
        // Unlike a clash between two outputs, this one has the same full text in the plan and in
        // the run.
        EXPECT_EQ(PlanBatch(Job, files).at(0).Reason, message);
    }
    // A policy that keeps existing files never replaces it.
    Job.OnExists = oeAutoSkip;
    const TRunResult kept = RunBatch(Job, files, Observer, TRunOptions{1});
    ASSERT_EQ(kept.Outcome, roCompleted) << kept.ErrorText.toStdString();
    // The outputs numbered 2 and 3 are written; number 1 is skipped because the listed photo
    // already has that name.
    EXPECT_EQ(kept.Counts.Written, 2);
    EXPECT_EQ(kept.Counts.SkippedExisting, 1);
    QFile f(third);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    EXPECT_TRUE(QFile::exists(In + QStringLiteral("/2.jpg")));
    EXPECT_TRUE(QFile::exists(In + QStringLiteral("/3.jpg")));
}

} // namespace
