// SPDX-License-Identifier: GPL-3.0-or-later
// What the window says and when: headings of its messages, run errors that
// name their file, hovers that never open a box, addresses nothing could
// open, and configurations from a command line that enable controls exactly
// as File > Open does.
#include "AppTestSupport.h"

#include "common/FileNames.h"
#include "imaging/Codecs.h"
#include "platform/ShellOpen.h"
#include "settings/ConfFile.h"
#include "settings/ProgramState.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QLineEdit>
#include <QStatusBar>
#include <QTreeWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include "../support/DngFile.h"
#include "../support/ExifJpeg.h"

#include <cstdio>

namespace {

// An ASSERT in a helper leaves only the helper, so a test goes on even if the file could not be
// opened. The bytes are flushed when `file` goes out of scope.
void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST(MainWindowMessages, HeadingIsTheKindsCaption)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    w.AddFiles({t.File(QStringLiteral("photo.gif"))});
    w.AddFiles({WriteImage(t.File(QStringLiteral("a.png")))});
    t.Dialogs.Answers = {mbNo};
    w.BtClearClick();
    ASSERT_EQ(t.Dialogs.Asked.size(), 2);
    EXPECT_EQ(t.Dialogs.Asked.at(0).Title, QStringLiteral("Error"));
    EXPECT_EQ(t.Dialogs.Asked.at(1).Title, QStringLiteral("Confirm"));

    // French: the French captions.
    t.Languages.SetLanguageCode(QStringLiteral("fr"));
    t.Dialogs.Asked.clear();
    t.Dialogs.Answers = {mbNo};
    w.BtClearClick();
    ASSERT_EQ(t.Dialogs.Asked.size(), 1);
    EXPECT_EQ(t.Dialogs.Asked.at(0).Title, QStringLiteral("Confirmation"));
    w.AddFiles({t.File(QStringLiteral("photo.gif"))});
    EXPECT_EQ(t.Dialogs.Asked.last().Title, QStringLiteral("Erreur"));
}

// A run that stops on an error says why, names the file once by its name
// and folder, and how many files were written and how many were not reached.
TEST(MainWindowMessages, RunErrorNamesTheFileAndCounts)
{
    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        ASSERT_TRUE(image.save(&buffer, "JPG"));
    }
    const struct {
        const char *Name;
        QByteArray Bytes;
        QString Reason;
    } rows[] = {
        {"not a picture", "not a picture at all", QStringLiteral("Unable to determine graphic format")},
        // The decoder's own text names the file: it is not said twice.
        {"cut short", jpeg.left(jpeg.size() - 8), QStringLiteral("Premature end of JPEG file")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        TShownWindow t;
        TBrimzelMain &w = *t.Window;
        QDir().mkpath(t.File(QStringLiteral("in")));
        const QString broken = t.File(QStringLiteral("in/b.jpg"));
        WriteBytes(broken, row.Bytes);
        w.AddFiles({WriteImage(t.File(QStringLiteral("in/a.png"))), broken,
                    WriteImage(t.File(QStringLiteral("in/c.png")))});
        w.eOutput->setText(t.File(QStringLiteral("out")));
        w.BtStartClick();
        ASSERT_EQ(t.Dialogs.Errors.size(), 1);
        EXPECT_EQ(t.Dialogs.Errors.at(0), row.Reason + QStringLiteral("\r\nFile: b.jpg (in ") + t.File(QStringLiteral("in"))
                                              + QStringLiteral(")\r\n\r\nFiles written: 1. Files not processed: 1."));
        EXPECT_TRUE(t.Dialogs.Asked.isEmpty());
    }
}

TEST(MainWindowMessages, FolderTextShowsItsDelimiterWhenTheFolderCannotBeMade)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    w.AddFiles({WriteImage(t.File(QStringLiteral("a.png")))});
    // A file stands where a folder would have to be made.
    WriteBytes(t.File(QStringLiteral("blocker")), "x");
    const QString folder = t.File(QStringLiteral("blocker/out"));
    w.eOutput->setText(folder);
    w.BtStartClick();
    ASSERT_EQ(t.Dialogs.Errors.size(), 1);
    // What failed, then where and why.
    EXPECT_EQ(t.Dialogs.Errors.at(0),
              QStringLiteral("Unable to create the output folder\r\n") + folder + QStringLiteral("/: Not a directory"));
    EXPECT_EQ(w.eOutput->text(), folder + QLatin1Char('/'));
}

TEST(MainWindowMessages, HoverOverAnUnreadableFileOpensNoDialog)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    const QString broken = t.File(QStringLiteral("broken.png"));
    WriteBytes(broken, "not a picture");
    w.AddFiles({broken});
    for (int hover = 0; hover < 2; ++hover)
        w.LvFilesInfoTip(broken);
    EXPECT_TRUE(t.Dialogs.Errors.isEmpty());
    EXPECT_TRUE(t.Dialogs.Asked.isEmpty());
    EXPECT_TRUE(w.PreviewedFile().isEmpty());
    EXPECT_TRUE(w.JvStatusBar1->currentMessage().startsWith(QStringLiteral("broken.png: ")));
    EXPECT_FALSE(w.GroupBox3->isHidden());

    // A readable file still shows its picture.
    const QString good = WriteImage(t.File(QStringLiteral("good.png")));
    w.AddFiles({good});
    w.LvFilesInfoTip(good);
    EXPECT_EQ(w.PreviewedFile(), good);

    // WebP files, which Qt has no reader for here, show through the program's
    // own reader; a cut one says the reader's reason on the status line.
    const QString webp = t.File(QStringLiteral("photo.webp"));
    SaveWebpFile(TRasterImage(30, 20, ifTrueColor), webp, TWebpSaveOptions{});
    w.AddFiles({webp});
    w.LvFilesInfoTip(webp);
    EXPECT_EQ(w.PreviewedFile(), webp);
    const QString cut = t.File(QStringLiteral("cut.webp"));
    QFile whole(webp);
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    WriteBytes(cut, whole.readAll().left(20));
    w.AddFiles({cut});
    w.LvFilesInfoTip(cut);
    EXPECT_TRUE(w.PreviewedFile().isEmpty());
    EXPECT_EQ(w.JvStatusBar1->currentMessage(), QStringLiteral("cut.webp: WebP file is not valid or corrupted"));
}

// The hover shows a phone portrait the way the run writes it: upright while
// photos are turned by their orientation, as stored when they are not.
TEST(MainWindowMessages, HoverShowsThePhotoUprightWhenTheRunWould)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    const QString photo = t.File(QStringLiteral("phone.jpg"));
    ASSERT_TRUE(WriteOrientedJpeg(photo, 60, 40, 6));
    w.AddFiles({photo});
    const struct {
        const char *Name;
        bool AutoOrient;
        QSize Size;
        QPoint Red; // a pixel inside the red quarter
    } cases[] = {
        {"turned by default", true, QSize(40, 60), QPoint(30, 5)},
        {"kept as stored when off", false, QSize(60, 40), QPoint(5, 5)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        w.State().EditJob([&](TJobSettings &job) { job.Processing.AutoOrient = c.AutoOrient; });
        w.HidePreview();
        w.LvFilesInfoTip(photo);
        ASSERT_EQ(w.PreviewedFile(), photo);
        const QImage shown = w.cxiPreview->pixmap().toImage();
        ASSERT_EQ(shown.size(), c.Size);
        EXPECT_GT(qRed(shown.pixel(c.Red)), 200);
        EXPECT_LT(qGreen(shown.pixel(c.Red)), 60);
    }
}

// A camera raw file shows the preview its camera embedded, turned like the
// photo, and its developed sensor data when it has none (Qt alone would show
// the first TIFF directory).
TEST(MainWindowMessages, HoverShowsARawFilesPreview)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    TDngScene scene;
    scene.Width = 64;
    scene.Height = 48;
    scene.Orientation = 6;
    scene.Colour = [](int x, int y) {
        return x < 32 && y < 24 ? std::array<double, 3>{0.8, 0.1, 0.1} : std::array<double, 3>{1, 1, 1};
    };
    const QString plain = t.File(QStringLiteral("plain.dng"));
    WriteBytes(plain, DngBytes(scene));
    QImage blue(40, 30, QImage::Format_RGB32);
    blue.fill(qRgb(30, 50, 210));
    QBuffer buffer(&scene.PreviewJpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(blue.save(&buffer, "JPEG", 95));
    scene.PreviewWidth = 40;
    scene.PreviewHeight = 30;
    const QString withPreview = t.File(QStringLiteral("shot.NEF"));
    WriteBytes(withPreview, DngBytes(scene));
    w.AddFiles({plain, withPreview});
    const struct {
        const QString &Path;
        QSize Size;
        QRgb Colour; // at the top right: the stored top-left
    } cases[] = {
        {withPreview, QSize(30, 40), qRgb(30, 50, 210)},
        {plain, QSize(48, 64), qRgb(231, 89, 89)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Path.toStdString());
        w.HidePreview();
        w.LvFilesInfoTip(c.Path);
        ASSERT_EQ(w.PreviewedFile(), c.Path);
        const QImage shown = w.cxiPreview->pixmap().toImage();
        ASSERT_EQ(shown.size(), c.Size);
        const QRgb px = shown.pixel(shown.width() - 4, 4);
        EXPECT_NEAR(qRed(px), qRed(c.Colour), 12);
        EXPECT_NEAR(qBlue(px), qBlue(c.Colour), 12);
    }
}

// A Latin-1 name from an old archive: listed with its size, previewed and
// handed to the desktop by its own bytes.
TEST(MainWindowMessages, ANameThatIsNotUtf8IsListedPreviewedAndOpened)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    const QString plain = WriteImage(t.File(QStringLiteral("plain.png")));
    const QString latin1 = DecodeFileName(EncodeFileName(t.Dir.path()) + "/caf\xE9.png");
    ASSERT_EQ(::rename(EncodeFileName(plain).constData(), EncodeFileName(latin1).constData()), 0);
    QList<QUrl> opened;
    SetShellOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    // Add's file dialog reads the name as Qt does, with U+FFFD for the byte.
    t.Dialogs.FilesToOpen = {QString::fromUtf8(EncodeFileName(latin1))};
    w.BtAddClick();
    w.DropFiles({latin1});
    ASSERT_EQ(w.lvFiles->topLevelItemCount(), 1);
    EXPECT_EQ(w.lvFiles->topLevelItem(0)->text(2), latin1);
    EXPECT_NE(w.lvFiles->topLevelItem(0)->text(1), QStringLiteral("0 bytes"));
    w.LvFilesInfoTip(latin1);
    EXPECT_EQ(w.PreviewedFile(), latin1);
    w.lvFiles->topLevelItem(0)->setSelected(true);
    w.LvFilesDblClick();
    SetShellOpener({});
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.at(0).toEncoded().endsWith("/caf%E9.png")) << opened.at(0).toEncoded().constData();
    EXPECT_TRUE(t.Dialogs.Asked.isEmpty());
    ::remove(EncodeFileName(latin1).constData()); // QTemporaryDir would not find it
}

TEST(MainWindowMessages, NothingCouldOpenTheFile)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    // Replaces the opener for the whole process with one that always reports failure, so no real
    // program is started.
    SetShellOpener([](const QUrl &) { return false; });
    const QString photo = WriteImage(t.File(QStringLiteral("a.png")));
    w.AddFiles({photo});
    w.lvFiles->topLevelItem(0)->setSelected(true);
    w.LvFilesDblClick();
    // Put back before the first ASSERT. A failing ASSERT leaves the test at once, and later tests
    // would then keep the opener that always fails.
    SetShellOpener({});
    ASSERT_EQ(t.Dialogs.Asked.size(), 1);
    EXPECT_EQ(t.Dialogs.Asked.at(0).Text, QStringLiteral("No program could open:\r\n") + photo);
    EXPECT_EQ(t.Dialogs.Asked.at(0).Kind, TMsgDlgType::mtError);
}

// File > Open, the start's /config and a second start's /config leave the
// controls enabled alike: the three handlers run at the end of each load.
TEST(MainWindowMessages, ConfigOnTheCommandLineEnablesAsFileOpen)
{
    // The same file is loaded in three ways into three windows. The result of File > Open is the
    // reference for the other two.
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("job.xml"));
    // Thumbnails on and both ratios off: settings that bring the enabling rules into play when
    // they are loaded.
    TProgramState prepared;
    prepared.SetMakeThumbnails(true);
    prepared.EditJob([](TJobSettings &job) {
        job.Thumbnail.KeepRatio = false;
        job.Output.KeepRatio = false;
    });
    SaveConf(prepared, conf, csPartial);

    // Gives one "name on" or "name off" text per control, so a failed comparison shows which
    // control differs.
    const auto enabledStates = [](TBrimzelMain &w) {
        QStringList states;
        for (QWidget *c : std::initializer_list<QWidget *>{
                 w.cbOutputRatio, w.cbOutputCutIfKeepRatio, w.seOutputWidth, w.cbResizeThumbnail, w.cbMinRatio,
                 w.cbMinCutIfKeepRatio, w.seMinWidth, w.cbMinFormat, w.rbFromOutput})
            states.append(c->objectName() + (c->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off")));
        return states;
    };

    TShownWindow byMenu;
    byMenu.Dialogs.FileToOpen = conf;
    byMenu.Window->MiOpenClick();
    const QStringList expected = enabledStates(*byMenu.Window);
    // Rule 4 enables the crop box with the size boxes, whatever the ratio.
    EXPECT_TRUE(expected.contains(QStringLiteral("cbMinCutIfKeepRatio on")));

    // A second start hands over its whole command line as one string, together with its working
    // folder. The option is quoted so that a path with spaces stays in one piece.
    TShownWindow bySecondStart;
    bySecondStart.Window->HandOffCommandLine(QStringLiteral("Brimzel \"/config=%1\"").arg(conf), dir.path());
    // Lets queued events run before the controls are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(enabledStates(*bySecondStart.Window), expected);

    // Built by hand because the start arguments must be in the options before the window is
    // constructed. Dialogs and languages are declared first, so they outlive the window that uses
    // them.
    TScriptedDialogs dialogs;
    TLanguageManager languages(QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel"));
    TMainWindowOptions options;
    options.MainConfPath = dir.filePath(QStringLiteral("main.xml"));
    options.Dialogs = &dialogs;
    options.StartArguments = {QStringLiteral("Brimzel"), QStringLiteral("/config=") + conf};
    TBrimzelMain byStart(languages, options);
    byStart.show();
    QCoreApplication::processEvents();
    // Shows that the file was really loaded, apart from the comparison of the controls.
    EXPECT_TRUE(byStart.State().Job().MakeThumbnails);
    EXPECT_EQ(enabledStates(byStart), expected);
    byStart.hide();
}

TEST(MainWindowMessages, DestinationBoxTakesHomeAndRelativeFolders)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    // A leading ~ becomes the home folder, and a relative path is completed from the current
    // folder. An absolute path keeps its closing slash, and the two letters "ab" are left as
    // typed.
    struct {
        const char *Name;
        QString Typed;
        QString Shown;
    } rows[] = {
        {"home", QStringLiteral("~/Pictures/web"), QDir::homePath() + QStringLiteral("/Pictures/web")},
        {"relative", QStringLiteral("out/small"), QDir::current().absoluteFilePath(QStringLiteral("out/small"))},
        {"absolute stays", QStringLiteral("/srv/photos/"), QStringLiteral("/srv/photos/")},
        {"too short for a folder stays", QStringLiteral("ab"), QStringLiteral("ab")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        w.eOutput->setText(row.Typed);
        // setText() does not send this signal, which normally comes with Enter or when the box
        // loses focus, so it is sent by hand.
        emit w.eOutput->editingFinished();
        EXPECT_EQ(w.eOutput->text(), row.Shown);
        // The job has to hold the completed path, not the text that was typed.
        EXPECT_EQ(w.State().Job().OutputFolder, row.Shown);
    }
}
