// SPDX-License-Identifier: GPL-3.0-or-later
#include "BatchTestFolders.h"
#include "batch/BatchRun.h"

#include "common/Error.h"
#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace {

// Records everything a run tells its front end, answers questions from a
// script, and can press Cancel at a chosen poll.
class TScriptedObserver : public TBatchObserver {
public:
    QStringList Events;
    // Used from the front, one per question. When none are left the answer is No, and the surplus
    // question still shows up in Events.
    std::deque<TExistsAnswer> Answers;
    // The default of -1 is never reached, because Polls starts at 0 and counts up.
    int CancelAtPoll = -1; // poll number (0-based) that reports Cancel
    int Polls = 0;

    // Each callback has its own prefix, so a test can compare the whole sequence as text or filter
    // one kind out of it.
    void ProgressMaximum(int maximum) override { Events << QStringLiteral("max %1").arg(maximum); }
    void ProgressPosition(int position) override { Events << QStringLiteral("pos %1").arg(position); }
    void Information(const QString &text) override { Events << QStringLiteral("info ") + text; }
    TExistsAnswer AskExists(const QString &question) override
    {
        // Noted before the answer is chosen, so the question stands in its true place among the
        // progress events.
        Events << QStringLiteral("ask ") + question;
        if (Answers.empty())
            return eaNo;
        const TExistsAnswer a = Answers.front();
        Answers.pop_front();
        return a;
    }
    // The post-increment compares the number of this very poll: with CancelAtPoll = 5 the sixth
    // call returns true. Later calls return false again, so a run must act on the one report it
    // gets.
    bool Cancelled() override { return Polls++ == CancelAtPoll; }
    QString LastPosition() const
    {
        // Searched from the end, since an information text or a question may follow the last
        // position. The result is a null string if no position was reported.
        for (auto it = Events.crbegin(); it != Events.crend(); ++it)
            if (it->startsWith(QLatin1String("pos ")))
                return *it;
        return {};
    }
};

// The extension of the path picks the file format. A failed ASSERT returns from this helper only,
// and the calling test goes on with its failure recorded.
void WriteImage(const QString &path, int w, int h, int seed = 0)
{
    QImage img(w, h, QImage::Format_RGB888);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 7 + seed * 31) & 255, (y * 5 + seed) & 255, (x * y + seed * 3) & 255));
    ASSERT_TRUE(img.save(path)) << path.toStdString();
}

// Compares files byte by byte in effect, not by decoded pixels. A file that cannot be opened gives
// an empty array.
QByteArray Digest(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
}

// Builds the expected question from the same text table and formatter as the program, so the tests
// do not depend on the wording.
QString Msg(const char *key, const QString &arg)
{
    return FormatText(LangConsts::Text(QString::fromLatin1(key)), {arg});
}

class BatchRun : public TBatchFolderTest {
protected:

    void SetUp() override
    {
        // The base class goes first, and the sizes are then set on its Job. Outputs are 40 wide
        // and thumbnails 16, while files planted by the tests are 8 wide, so a width alone tells
        // who wrote a file.
        TBatchFolderTest::SetUp();
        Job.Output.Width = 40;
        Job.Output.Height = 30;
        Job.Thumbnail.Width = 16;
        Job.Thumbnail.Height = 12;
    }
    // Writes img0, img1 and so on into the source folder, each one pixel wider than the last, and
    // returns the paths in that order. A second call writes the same files anew, which repairs
    // sources a test has changed.
    QStringList MakeSources(int count, const QString &ext = QStringLiteral(".png"))
    {
        QStringList files;
        for (int i = 0; i < count; ++i) {
            const QString path = In + QStringLiteral("/img%1").arg(i) + ext;
            WriteImage(path, 64 + i, 48, i);
            files << path;
        }
        return files;
    }
    // Out already ends in a slash, unlike In, so the name is appended directly.
    bool OutExists(const QString &name) const { return QFile::exists(Out + name); }
    void EmptyOut()
    {
        // This removes the folder itself with its contents, so it has to be made again before the
        // next run.
        QDir(Out).removeRecursively();
        QDir().mkpath(Out);
    }
};

} // namespace

TEST(BatchStart, FolderChecks)
{
    QTemporaryDir dir;
    QString folder = QStringLiteral("ab");
    // The empty list is reported first, even though this folder name would be refused as well.
    EXPECT_EQ(PrepareOutputFolder(folder, 0), scEmptyList);
    // Two characters are too few for a folder, while the three of "abc" below are accepted.
    EXPECT_EQ(PrepareOutputFolder(folder, 1), scNoFolder);

    folder = dir.filePath(QStringLiteral("new/deeper"));
    EXPECT_EQ(PrepareOutputFolder(folder, 1), scStart);
    // The folder is passed by reference and comes back with a slash at its end, ready for a file
    // name to be appended.
    EXPECT_TRUE(folder.endsWith(QLatin1String("deeper/")));
    EXPECT_TRUE(QDir(folder).exists());

    const QString saved = QDir::currentPath();
    // A relative folder is created under the current directory. That is a setting of the whole
    // process, so it is put back below before other tests run and before the temporary directory
    // is removed.
    QDir::setCurrent(dir.path());
    folder = QStringLiteral("abc");
    EXPECT_EQ(PrepareOutputFolder(folder, 1), scStart);
    EXPECT_EQ(folder, QStringLiteral("abc/"));
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("abc"))).exists());
    QDir::setCurrent(saved);

    // A regular file stands where a parent folder is needed, so creation fails whatever rights the
    // user has.
    QFile blocker(dir.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    folder = dir.filePath(QStringLiteral("file/sub"));
    try {
        PrepareOutputFolder(folder, 1);
        FAIL() << "a folder under a file cannot be created";
    } catch (const EBrimzel &e) {
        // The folder is read after the call, so the expected message has the path in the form the
        // call left it in.
        EXPECT_EQ(e.text(), LangConsts::Text(QStringLiteral("msg_CannotCreateDir")) + QStringLiteral("\r\n")
                                + folder + QStringLiteral(": Not a directory"));
    }
}

TEST(BatchNaming, OutputAndThumbnailNames)
{
    TJobSettings job;
    job.OutputFolder = QStringLiteral("/out/");
    job.Output.Suffix = QStringLiteral("_web");
    job.Thumbnail.Suffix = QStringLiteral("_min");
    struct Row {
        const char *name;
        TOutputFormat output, thumbnail;
        TThumbnailSource source;
        const char *written, *thumbRead, *thumbWritten;
    };
    // A thumbnail made from the output takes the output's name as its base and so carries both
    // suffixes, IMG_01_web_min. Made from the original it carries only its own. "Original" as a
    // thumbnail format means the format of the file it reads: .png in the third row, where that is
    // the PNG output, but .jpg in the last, although the output there is a BMP.
    const Row rows[] = {
        {"original/png from original", ofOriginal, ofPng, tsFromOriginal, "/out/IMG_01_web.jpg", "/photos/IMG_01.JPG",
         "/out/IMG_01_min.png"},
        {"original/png from output", ofOriginal, ofPng, tsFromOutput, "/out/IMG_01_web.jpg", "/out/IMG_01_web.jpg",
         "/out/IMG_01_web_min.png"},
        {"png/original from output", ofPng, ofOriginal, tsFromOutput, "/out/IMG_01_web.png", "/out/IMG_01_web.png",
         "/out/IMG_01_web_min.png"},
        {"bmp/original from original", ofBmp, ofOriginal, tsFromOriginal, "/out/IMG_01_web.bmp", "/photos/IMG_01.JPG",
         "/out/IMG_01_min.jpg"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        job.Output.OutputFormat = r.output;
        job.Thumbnail.OutputFormat = r.thumbnail;
        job.ThumbnailSource = r.source;
        const TItemNames out = NameOutputItem(job, QStringLiteral("/photos/IMG_01.JPG"));
        EXPECT_EQ(out.FFileName, QStringLiteral("IMG_01"));
        // The extension is put in lower case for the new name, while the path to read keeps its
        // .JPG, which matters where file names are case sensitive.
        EXPECT_EQ(out.FFileExt, QStringLiteral(".jpg"));
        EXPECT_EQ(out.FFileNewPathNameExt, QString::fromLatin1(r.written));
        const TItemNames thumb = NameThumbnailItem(job, QStringLiteral("/photos/IMG_01.JPG"));
        EXPECT_EQ(thumb.FFile, QString::fromLatin1(r.thumbRead));
        EXPECT_EQ(thumb.FFileNewPathNameExt, QString::fromLatin1(r.thumbWritten));
    }
    // ".jpeg" stays ".jpeg" as the original format.
    job.Output.OutputFormat = ofOriginal;
    // Only the last dot starts the extension, so "a.b" remains the base name.
    EXPECT_EQ(NameOutputItem(job, QStringLiteral("/p/a.b.JPEG")).FFileNewPathNameExt,
              QStringLiteral("/out/a.b_web.jpeg"));
}

TEST_F(BatchRun, WritesEveryImageWithExactProgress)
{
    const QStringList files = MakeSources(3);
    Job.MakeThumbnails = true;
    TScriptedObserver obs;
    const TRunResult r = RunBatch(Job, files, obs);
    ASSERT_EQ(r.Outcome, roCompleted) << r.ErrorText.toStdString();
    // Each image counts four steps in each pass, so three images give 12. The maximum is sent
    // once, and the position goes back to 0 when the thumbnail pass starts.
    QStringList expected = {QStringLiteral("max 12"), QStringLiteral("pos 0"),
                            QStringLiteral("info ") + LangConsts::Text(QStringLiteral("msg_Resize"))};
    for (int i = 1; i <= 12; ++i)
        expected << QStringLiteral("pos %1").arg(i);
    expected << QStringLiteral("pos 0")
             << QStringLiteral("info ") + LangConsts::Text(QStringLiteral("msg_CreateThumb"));
    for (int i = 1; i <= 12; ++i)
        expected << QStringLiteral("pos %1").arg(i);
    EXPECT_EQ(obs.Events, expected);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(QImage(Out + QStringLiteral("img%1.png").arg(i)).width(), 40) << i;
        EXPECT_EQ(QImage(Out + QStringLiteral("img%1_min.png").arg(i)).width(), 16) << i;
    }
}

// An answer "to all" holds for the whole run: the thumbnail pass asks
// nothing more. A plain Yes or No covers one file only.
TEST_F(BatchRun, ToAllAnswersHoldForTheThumbnailPass)
{
    // Outputs and thumbnails are asked about with different messages, so the expected list also
    // shows which pass asked.
    const QString ask0 = QStringLiteral("ask ") + Msg("msg_ConfirmErase", QStringLiteral("img0.png"));
    const QString askMin0 = QStringLiteral("ask ") + Msg("msg_ConfirmEraseThumb", QStringLiteral("img0_min.png"));
    const QString askMin1 = QStringLiteral("ask ") + Msg("msg_ConfirmEraseThumb", QStringLiteral("img1_min.png"));
    struct Row {
        const char *name;
        std::deque<TExistsAnswer> answers;
        QStringList asks;
        int width1, widthMin0, widthMin1; // 8: the existing file was kept
    } rows[] = {
        {"yes to all", {eaYesToAll}, {ask0}, 40, 16, 16},
        {"no to all", {eaNoToAll}, {ask0}, 8, 8, 8},
        {"yes, then each thumbnail asked", {eaYes, eaYes, eaNo, eaYes}, {ask0, QStringLiteral("ask ")
             + Msg("msg_ConfirmErase", QStringLiteral("img1.png")), askMin0, askMin1}, 40, 8, 16},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QDir(Out).removeRecursively();
        QDir().mkpath(Out);
        const QStringList files = MakeSources(2);
        Job.MakeThumbnails = true;
        // All four targets exist beforehand, so each write of the run meets a file and falls under
        // an answer.
        for (const char *name : {"img0.png", "img1.png", "img0_min.png", "img1_min.png"})
            WriteImage(Out + QLatin1String(name), 8, 8);
        TScriptedObserver obs;
        // In the last row the four answers go in turn to img0, img1, img0_min and img1_min. The No
        // falls on img0_min, hence the widths 40, 8 and 16.
        obs.Answers = row.answers;
        ASSERT_EQ(RunBatch(Job, files, obs).Outcome, roCompleted);
        // Compares number and order of the questions: one for four existing files after an answer
        // "to all", four after plain answers.
        EXPECT_EQ(obs.Events.filter(QRegularExpression(QStringLiteral("^ask "))), row.asks);
        EXPECT_EQ(QImage(Out + QStringLiteral("img1.png")).width(), row.width1);
        EXPECT_EQ(QImage(Out + QStringLiteral("img0_min.png")).width(), row.widthMin0);
        EXPECT_EQ(QImage(Out + QStringLiteral("img1_min.png")).width(), row.widthMin1);
    }
}

TEST_F(BatchRun, PoliciesThatEndTheRun)
{
    // The thumbnail pass starts only after all outputs are written. A cancel in the output
    // question therefore leaves no thumbnail at all, while one in the thumbnail question leaves
    // the three outputs and the thumbnails before it. The abandon policy ends the run without
    // asking, so the answer in its row plays no part.
    struct Row {
        const char *name;
        TOnExistsPolicy policy;
        bool thumbnails;
        const char *existing;
        TExistsAnswer answer;
        QStringList written, absent;
    };
    const Row rows[] = {
        {"abandon at the second image", oeAbandon, false, "img1.png", eaNo, {"img0.png"}, {"img2.png"}},
        {"cancel in the output question", oeAskWhatDo, true, "img1.png", eaCancel, {"img0.png"},
         {"img2.png", "img0_min.png"}},
        {"cancel in the thumbnail question", oeAskWhatDo, true, "img1_min.png", eaCancel,
         {"img0.png", "img2.png", "img0_min.png"}, {"img2_min.png"}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        EmptyOut();
        const QStringList files = MakeSources(3);
        Job.OnExists = r.policy;
        Job.MakeThumbnails = r.thumbnails;
        WriteImage(Out + QLatin1String(r.existing), 8, 8);
        TScriptedObserver obs;
        obs.Answers = {r.answer};
        EXPECT_EQ(RunBatch(Job, files, obs).Outcome, roCancelled);
        for (const QString &name : r.written)
            EXPECT_TRUE(OutExists(name)) << name.toStdString();
        for (const QString &name : r.absent)
            EXPECT_FALSE(OutExists(name)) << name.toStdString();
        // The file that stopped the run must itself be untouched, still 8 wide.
        EXPECT_EQ(QImage(Out + QLatin1String(r.existing)).width(), 8);
    }
}

TEST_F(BatchRun, SkipPolicyAdvancesFourAndKeepsTheFile)
{
    const QStringList files = MakeSources(2);
    Job.OnExists = oeAutoSkip;
    WriteImage(Out + QStringLiteral("img0.png"), 8, 8);
    TScriptedObserver obs;
    ASSERT_EQ(RunBatch(Job, files, obs).Outcome, roCompleted);
    // The first three events are the maximum, position 0 and the pass text. The skipped image then
    // moves the position from 0 to 4 in one event, and the second image adds its four single
    // steps.
    EXPECT_EQ(obs.Events.mid(3), (QStringList{"pos 4", "pos 5", "pos 6", "pos 7", "pos 8"}));
    EXPECT_EQ(QImage(Out + QStringLiteral("img0.png")).width(), 8);
}

TEST_F(BatchRun, MissingSourcesAreSkippedWithoutProgress)
{
    QStringList files = MakeSources(3);
    Job.MakeThumbnails = true;
    QFile::remove(files[1]);
    TScriptedObserver obs;
    ASSERT_EQ(RunBatch(Job, files, obs).Outcome, roCompleted);
    // Two of three images are processed, 2 * 4 = 8. The missing one is not made up for, so the
    // position ends below the maximum.
    EXPECT_EQ(obs.LastPosition(), QStringLiteral("pos 8")); // of 12
    EXPECT_FALSE(OutExists(QStringLiteral("img1.png")));
    EXPECT_FALSE(OutExists(QStringLiteral("img1_min.png")));
    EXPECT_TRUE(OutExists(QStringLiteral("img2_min.png")));

    for (const QString &f : files)
        QFile::remove(f);
    EmptyOut();
    TScriptedObserver none;
    EXPECT_EQ(RunBatch(Job, files, none).Outcome, roCompleted); // the finish action still runs
    EXPECT_TRUE(QDir(Out).isEmpty());
}

TEST_F(BatchRun, ThumbnailsFromPngOutputsKeepPng)
{
    const QStringList files = MakeSources(1, QStringLiteral(".jpg"));
    Job.Output.OutputFormat = ofPng;
    Job.Output.Suffix = QStringLiteral("_web");
    Job.MakeThumbnails = true;
    // The thumbnail format is left at its default here. It follows the PNG that is read, not the
    // JPEG the run began with.
    Job.ThumbnailSource = tsFromOutput;
    TScriptedObserver obs;
    ASSERT_EQ(RunBatch(Job, files, obs).Outcome, roCompleted);
    EXPECT_TRUE(OutExists(QStringLiteral("img0_web.png")));
    EXPECT_EQ(QImage(Out + QStringLiteral("img0_web_min.png")).width(), 16);
}

TEST_F(BatchRun, OutputOverItsOwnSourceKeepsAValidImage)
{
    const QStringList files = MakeSources(2);
    // With the source folder as target, and neither a suffix nor another format set, each output
    // has the very path of its source. The source must be read before it is replaced, and the
    // erase policy lets that happen without a question.
    Job.OutputFolder = In + QLatin1Char('/');
    Job.OnExists = oeAutoErase;
    TScriptedObserver obs;
    ASSERT_EQ(RunBatch(Job, files, obs).Outcome, roCompleted);
    for (const QString &f : files)
        EXPECT_EQ(QImage(f).width(), 40) << f.toStdString();
    EXPECT_EQ(QDir(In).entryList(QDir::Files).size(), 2); // no temporary leftovers
}

TEST_F(BatchRun, AFailingImageEndsTheRunWithTheDecoderText)
{
    QStringList files = MakeSources(4);
    QFile bad(files[1]);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The eight signature bytes are those of a real PNG, so the failure comes from what follows
    // them.
    bad.write("\x89PNG\r\n\x1a\nnot really a png at all");
    bad.close();
    Job.MakeThumbnails = true;
    // Three workers may have begun later images when the second one fails. Still only img0 may be
    // written and the position must stop at 4, just as with one worker.
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        EmptyOut();
        TScriptedObserver obs;
        const TRunResult r = RunBatch(Job, files, obs, TRunOptions{workers});
        EXPECT_EQ(r.Outcome, roFailed);
        EXPECT_EQ(r.ErrorText, QStringLiteral("PNG file is not valid or corrupted"));
        EXPECT_EQ(QDir(Out).entryList(QDir::Files), QStringList{QStringLiteral("img0.png")});
        EXPECT_EQ(obs.LastPosition(), QStringLiteral("pos 4"));
    }
}

TEST_F(BatchRun, UnknownExtensionIsRefusedByName)
{
    QStringList files = MakeSources(1);
    const QString gif = In + QStringLiteral("/anim.gif");
    // A copy of a good PNG under another name, so the extension is all that sets it apart from the
    // image that is accepted.
    QFile::copy(files[0], gif);
    files << gif;
    TScriptedObserver obs;
    const TRunResult r = RunBatch(Job, files, obs);
    EXPECT_EQ(r.Outcome, roFailed);
    EXPECT_TRUE(r.ErrorText.contains(QLatin1String("GIF"))) << r.ErrorText.toStdString();
    EXPECT_TRUE(r.ErrorText.endsWith(gif)) << r.ErrorText.toStdString();
    // Images ahead of the refused one in the list are still written.
    EXPECT_TRUE(OutExists(QStringLiteral("img0.png")));
}

TEST_F(BatchRun, CancelBetweenStepsStopsBeforeTheNextSave)
{
    const QStringList files = MakeSources(3);
    TScriptedObserver obs;
    obs.CancelAtPoll = 5; // polls 0-3 belong to the first image; 5 comes before the second's resize
    EXPECT_EQ(RunBatch(Job, files, obs).Outcome, roCancelled);
    EXPECT_EQ(QDir(Out).entryList(QDir::Files), QStringList{QStringLiteral("img0.png")});
    // Four steps of the first image and one of the second: the poll that cancels comes after that
    // step was reported.
    EXPECT_EQ(obs.LastPosition(), QStringLiteral("pos 5"));
}

TEST_F(BatchRun, OneWorkerAndManyGiveTheSameFilesAndEvents)
{
    const QStringList files = MakeSources(7, QStringLiteral(".jpg"));
    Job.MakeThumbnails = true;
    Job.ThumbnailSource = tsFromOutput;
    Job.Output.OutputFormat = ofPng;
    // A text watermark with placeholders on the outputs and a picture, loaded
    // once for the pass and shared by the workers, on the thumbnails.
    TWatermarkStyle &text = Job.Output.WatermarkStyle;
    text.WatermarkType = wtText;
    text.FontName.Assign(QStringLiteral("DejaVu Sans"));
    text.FontSize = 9;
    text.TextPositionPredefined = TpBottomRight;
    // The placeholders give each image a text of its own, so a text carried over from one worker's
    // image to another would change the digests.
    text.Text.Assign(QStringLiteral("%NOMORIGINAL% -> %NOMDESTINATION%"));
    const QString picture = Dir.filePath(QStringLiteral("mark.png"));
    WriteImage(picture, 6, 5, 9);
    TWatermarkStyle &image = Job.Thumbnail.WatermarkStyle;
    image.WatermarkType = wtImage;
    image.Image.Assign(picture);
    image.Opacity = 60;
    image.TextPositionPredefined = TpMiddle;
    // One file is planted for each pass. The two answers below are Yes for img3.png and No for
    // img5_min.png, so the questions must come in list order however many workers there are.
    WriteImage(Out + QStringLiteral("img3.png"), 8, 8);
    WriteImage(Out + QStringLiteral("img5_min.png"), 8, 8);
    QStringList events[2];
    QMap<QString, QByteArray> digests[2];
    const int workerCounts[2] = {1, 4};
    for (int run = 0; run < 2; ++run) {
        // Each run gets its own folder with copies of the planted files. Out itself stays as it
        // was, so the second run meets the same conditions as the first.
        const QString out = Dir.filePath(QStringLiteral("out%1/").arg(run));
        QDir().mkpath(out);
        for (const QString &name : QDir(Out).entryList(QDir::Files))
            QFile::copy(Out + name, out + name);
        TJobSettings job = Job;
        job.OutputFolder = out;
        TScriptedObserver obs;
        obs.Answers = {eaYes, eaNo};
        ASSERT_EQ(RunBatch(job, files, obs, TRunOptions{workerCounts[run]}).Outcome, roCompleted);
        events[run] = obs.Events;
        for (const QString &name : QDir(out).entryList(QDir::Files))
            digests[run].insert(name, Digest(out + name));
    }
    // The questions name files without their folder, so events from two different folders can be
    // equal.
    EXPECT_EQ(events[0], events[1]);
    EXPECT_EQ(digests[0], digests[1]);
    // Seven outputs and seven thumbnails, with the kept img5_min.png among them. The watermark
    // picture lies outside the output folder and is not counted.
    EXPECT_EQ(digests[0].size(), 14);
    // The text's white background box sits in the bottom-right corner.
    EXPECT_EQ(QImage(Dir.filePath(QStringLiteral("out1/img0.png"))).pixel(39, 29), qRgb(255, 255, 255));
    // The run worked on its own copy: the caller's template is untouched.
    EXPECT_EQ(Job.Output.WatermarkStyle.Text.ToString(), QStringLiteral("%NOMORIGINAL% -> %NOMDESTINATION%"));
}
