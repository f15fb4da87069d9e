// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppTestSupport.h"
#include "imaging/Codecs.h"

#include "app/FileNameBox.h"
#include "settings/ImageList.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QHeaderView>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Reads column 2, which holds the full path, from top to bottom, so comparing the result checks
// the order of the rows as well as their number.
QStringList ListedPaths(const TBrimzelMain &w)
{
    QStringList paths;
    for (int i = 0; i < w.lvFiles->topLevelItemCount(); ++i)
        paths.append(w.lvFiles->topLevelItem(i)->text(2));
    return paths;
}

// Leaves exactly the first `count` rows selected. The list must hold at least that many, because
// topLevelItem() returns null past the end and the result is used unchecked.
void SelectRows(TBrimzelMain &w, int count)
{
    w.lvFiles->clearSelection();
    for (int i = 0; i < count; ++i)
        w.lvFiles->topLevelItem(i)->setSelected(true);
}

} // namespace

// ---------------------------------------------------------------------------
// Enabling rules

TEST(MainWindowEnabling, StartStateAndOutputGroupRules)
{
    // These steps form one chain on one window: Resize off, ratio off through the state, Resize
    // on, then ratio on and off. Moving a step changes what the next click toggles.
    TShownWindow t;
    TBrimzelMain &w = *t.Window;

    // Only the thumbnail switch and its watermark choice wait enabled.
    EXPECT_TRUE(w.cbMakeMin->isEnabled());
    // These two are enabled although thumbnails are off. Only the first start is like this:
    // turning the thumbnail switch on and off again disables the type box, as the next test shows.
    EXPECT_TRUE(w.cbMinWatermarkType->isEnabled());
    EXPECT_TRUE(w.jvfeMinWatermark->isEnabled());
    for (QWidget *off : std::initializer_list<QWidget *>{w.rbFromOriginal, w.rbFromOutput, w.cbResizeThumbnail,
                                                         w.cbMinRatio, w.cbMinCutIfKeepRatio, w.seMinWidth,
                                                         w.seMinHeight, w.cbMinFormat, w.eMinSuffix})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();

    // Resize off: the size boxes, their labels, ratio and crop go.
    w.cbResizeIMG->click();
    for (QWidget *off : std::initializer_list<QWidget *>{w.cbOutputRatio, w.cbOutputCutIfKeepRatio, w.seOutputWidth,
                                                         w.seOutputHeight, w.Label1, w.Label2, w.Label3, w.Label4})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    // The click has to reach the job as well, not just grey out the boxes.
    EXPECT_FALSE(t.Window->State().Job().Output.Resize);

    // Ratio switched off while resizing is off (by the state, as a file
    // would): the crop box stays as it is.
    t.Window->State().EditJob([](TJobSettings &job) { job.Output.KeepRatio = false; });
    EXPECT_FALSE(w.cbOutputRatio->isChecked());
    // Disabled since Resize went off, so this shows that a ratio change arriving from the state
    // does not switch it back on.
    EXPECT_FALSE(w.cbOutputCutIfKeepRatio->isEnabled());

    // Checking Resize again enables the crop box even when Respect ratio is off.
    w.cbResizeIMG->click();
    // Turning Resize on enables the crop box without looking at the ratio, which is still
    // unchecked here. The ratio takes control again only when its own box changes.
    EXPECT_TRUE(w.cbOutputCutIfKeepRatio->isEnabled());
    EXPECT_TRUE(w.seOutputWidth->isEnabled());

    // The ratio box itself drives the crop box while resizing.
    w.cbOutputRatio->click();
    // The ratio was unchecked through the state, so the first click checks it and enables the crop
    // box, and the second one unchecks it and disables the crop box.
    EXPECT_TRUE(w.cbOutputCutIfKeepRatio->isEnabled());
    w.cbOutputRatio->click();
    EXPECT_FALSE(w.cbOutputCutIfKeepRatio->isEnabled());
    // Enabling never changes a value.
    EXPECT_FALSE(w.cbOutputCutIfKeepRatio->isChecked());
    // The width box has been disabled and enabled again and still holds its starting value.
    EXPECT_EQ(w.seOutputWidth->value(), 640);
}

// Two switches are nested here: cbMakeMin governs the whole group, and cbResizeThumbnail governs
// only the size controls inside it.
TEST(MainWindowEnabling, ThumbnailGroupFollowsItsSwitches)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    // Controls that depend on cbMakeMin alone. Resizing must not affect them, which is why the
    // format box is checked again after resizing goes off.
    const std::initializer_list<QWidget *> general{w.rbFromOriginal, w.rbFromOutput, w.cbResizeThumbnail,
                                                   w.cbMinFormat,    w.eMinSuffix,   w.cbMinWatermarkType,
                                                   w.Label11,        w.Label12};
    // Controls that also need cbResizeThumbnail. They come on with the first click on cbMakeMin,
    // because resizing is already checked at the start.
    const std::initializer_list<QWidget *> sizes{w.cbMinRatio, w.cbMinCutIfKeepRatio, w.seMinWidth, w.seMinHeight,
                                                 w.Label7,     w.Label8,              w.Label9,     w.Label10};

    w.cbMakeMin->click();
    EXPECT_TRUE(t.Window->State().Job().MakeThumbnails);
    for (QWidget *on : general)
        EXPECT_TRUE(on->isEnabled()) << on->objectName().toStdString();
    for (QWidget *on : sizes)
        EXPECT_TRUE(on->isEnabled()) << on->objectName().toStdString();

    w.cbResizeThumbnail->click();
    for (QWidget *off : sizes)
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    EXPECT_TRUE(w.cbMinFormat->isEnabled());

    // Resizing comes back on, then the ratio goes from checked to unchecked and takes the crop box
    // with it.
    w.cbResizeThumbnail->click();
    w.cbMinRatio->click();
    EXPECT_FALSE(w.cbMinCutIfKeepRatio->isEnabled());
    // With thumbnails off the ratio box no longer touches the crop box.
    w.cbMakeMin->click();
    for (QWidget *off : general)
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    // setChecked() is used because click() does nothing on a disabled button. The box still
    // reports its change, and the handler has to leave the crop box disabled.
    w.cbMinRatio->setChecked(true);
    EXPECT_FALSE(w.cbMinCutIfKeepRatio->isEnabled());
    // The switch must never disable itself, or thumbnails could not be turned on again.
    EXPECT_TRUE(w.cbMakeMin->isEnabled());
}

// ---------------------------------------------------------------------------
// Watermark type

struct TWatermarkRow {
    // Also becomes the suffix of the test's name, so it may hold only letters, digits and
    // underscores and must differ between rows.
    const char *Name;
    // Index in the watermark type boxes, 0 to 2. Both passes offer the same items in the same
    // order.
    int Item;
    // Which of the three controls beside the type box should be showing. Text and picture boxes
    // exclude each other, and the customize button goes with either.
    bool TextShown, PictureShown, CustomizeShown;
    TWatermarkType Type;
};

class WatermarkTypeTable : public ::testing::TestWithParam<TWatermarkRow> {};

// Each row is run against the output and the thumbnail controls, so the two sets cannot drift
// apart.
TEST_P(WatermarkTypeTable, BoxesAndStyleFollowTheItem)
{
    const TWatermarkRow &row = GetParam();
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    w.cbMakeMin->click();
    // Ties a pass in the state to the widgets that edit it. A control wired to the wrong pass
    // fails on the style check below.
    struct {
        TPassKind Pass;
        QComboBox *Type;
        QWidget *Text, *Picture, *Customize;
    } passes[] = {
        {pkOutput, w.cbOutputWatermarkType, w.eOutputWatermark, w.jvfeOutputWatermark, w.btModifyOutputWatermark},
        {pkThumbnail, w.cbMinWatermarkType, w.eMinWatermark, w.jvfeMinWatermark, w.btModifyMinWatermark},
    };
    for (const auto &p : passes) {
        SCOPED_TRACE(p.Type->objectName().toStdString());
        // Start from another item so the change really happens.
        p.Type->setCurrentIndex((row.Item + 1) % 3);
        // A combo box signals only a real change of index. Row 0 therefore goes 1 then 0, row 1
        // goes 2 then 1, and row 2 goes 0 then 2.
        p.Type->setCurrentIndex(row.Item);
        // isHidden() tells whether the widget itself was hidden, whereas isVisible() would also
        // depend on its parents being on screen.
        EXPECT_EQ(!p.Text->isHidden(), row.TextShown);
        EXPECT_EQ(!p.Picture->isHidden(), row.PictureShown);
        EXPECT_EQ(!p.Customize->isHidden(), row.CustomizeShown);
        EXPECT_EQ(t.Window->State().Pass(p.Pass).WatermarkStyle.WatermarkType, row.Type);
    }
}

// The empty prefix leaves test names that end in /None, /Text and /Picture.
INSTANTIATE_TEST_SUITE_P(, WatermarkTypeTable,
                         ::testing::Values(TWatermarkRow{"None", 0, false, false, false, wtNone},
                                           TWatermarkRow{"Text", 1, true, false, true, wtText},
                                           TWatermarkRow{"Picture", 2, false, true, true, wtImage}),
                         [](const auto &info) { return std::string(info.param.Name); });

TEST(MainWindowWatermark, TextAndPictureBoxesWriteThrough)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    w.cbOutputWatermarkType->setCurrentIndex(1);
    w.eOutputWatermark->setText(QStringLiteral("© [FileName]"));
    EXPECT_EQ(t.Window->State().Job().Output.WatermarkStyle.Text.ToString(), QStringLiteral("© [FileName]"));
    w.jvfeMinWatermark->Edit()->setText(QStringLiteral("/pictures/logo.png"));
    EXPECT_EQ(t.Window->State().Job().Thumbnail.WatermarkStyle.Image.ToString(), QStringLiteral("/pictures/logo.png"));
    // The picture boxes browse with the catalog's title, and a filter of
    // every format a reader knows.
    EXPECT_EQ(w.jvfeOutputWatermark->DialogTitle(), QStringLiteral("Select a image"));
    EXPECT_EQ(w.jvfeMinWatermark->Filter(),
              QStringLiteral("All images supported|*.jpg;*.jpeg;*.jpe;*.jfif;*.png;*.bmp;*.webp;*.heic;*.heif;*.hif;"
                             "*.avif;*.jxl;*.ico;*.tif;*.tiff;*.tga;*.vst;*.afi;*.cr2;*.cr3;*.nef;*.arw;*.dng;*.orf;"
                             "*.rw2;*.raf;*.pef;*.srw"));
}

// ---------------------------------------------------------------------------
// Language

TEST(MainWindowLanguage, SwitchingKeepsSelectionsAndList)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    QStringList captions;
    for (QAction *entry : w.miLanguage->actions())
        captions.append(entry->text());
    ASSERT_EQ(captions, (QStringList{QStringLiteral("English"), QStringLiteral("French")}));
    QAction *english = w.miLanguage->actions().at(0);
    QAction *french = w.miLanguage->actions().at(1);
    EXPECT_TRUE(english->isChecked());

    w.AddFiles({WriteImage(t.File(QStringLiteral("one.png"))), WriteImage(t.File(QStringLiteral("two.png")))});
    w.cbOutputFormat->setCurrentIndex(2);
    w.cbMinFormat->setCurrentIndex(3);
    w.cbOutputWatermarkType->setCurrentIndex(1);
    w.cbMinWatermarkType->setCurrentIndex(2);
    w.eOutputSuffix->setText(QStringLiteral("_web"));

    french->trigger();
    EXPECT_TRUE(t.Dialogs.Asked.isEmpty());
    EXPECT_TRUE(french->isChecked());
    EXPECT_EQ(w.btStart->text(), QStringLiteral("&Lancer les tâches sélectionnées"));
    EXPECT_EQ(w.cbOutputFormat->currentText(), QStringLiteral("Image BMP"));
    EXPECT_EQ(w.cbMinFormat->currentText(), QStringLiteral("Image PNG"));
    EXPECT_EQ(w.cbOutputWatermarkType->currentIndex(), 1);
    EXPECT_EQ(w.cbMinWatermarkType->currentText(), QStringLiteral("Filigrane image :"));
    EXPECT_FALSE(w.eOutputWatermark->isHidden());
    EXPECT_FALSE(w.jvfeMinWatermark->isHidden());
    EXPECT_EQ(w.lvFiles->headerItem()->text(2), QStringLiteral("Emplacement"));
    EXPECT_EQ(t.Window->State().Preferences().Language.toLower(), QStringLiteral("fr"));

    english->trigger();
    EXPECT_EQ(w.cbOutputFormat->currentText(), QStringLiteral("BMP image"));
    EXPECT_EQ(w.cbMinFormat->currentIndex(), 3);
    EXPECT_EQ(w.cbOutputWatermarkType->currentText(), QStringLiteral("Watermark text:"));
    EXPECT_EQ(w.cbMinWatermarkType->currentIndex(), 2);
    EXPECT_EQ(w.eOutputSuffix->text(), QStringLiteral("_web"));
    EXPECT_EQ(ListedPaths(w).size(), 2);
    EXPECT_EQ(t.Window->State().Job().Output.OutputFormat, ofBmp);
    EXPECT_EQ(t.Window->State().Job().Thumbnail.WatermarkStyle.WatermarkType, wtImage);
}

// ---------------------------------------------------------------------------
// Image list

TEST(MainWindowList, AddListsEachFileOnceAndRefusesOtherTypes)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    const QString lower = WriteImage(t.File(QStringLiteral("a.jpg")));
    const QString upper = WriteImage(t.File(QStringLiteral("A.JPG")));
    ASSERT_TRUE(QFile::link(lower, t.File(QStringLiteral("link.jpg"))));
    w.AddFiles({lower});
    // Another file whose name differs only in case is listed; the same file
    // under another name is not.
    w.AddFiles({upper, t.File(QStringLiteral("link.jpg")), QFileInfo(lower).absolutePath() + QStringLiteral("/./a.jpg")});
    QStringList listed = ListedPaths(w);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{upper, lower}));
    EXPECT_TRUE(t.Dialogs.Asked.isEmpty());

    const QString gif = t.File(QStringLiteral("photo.gif"));
    w.AddFiles({gif, t.File(QStringLiteral("photo.JPEG"))});
    ASSERT_EQ(t.Dialogs.Asked.size(), 1);
    EXPECT_EQ(t.Dialogs.Asked.at(0).Text,
              QStringLiteral("Files with the extension \".gif\" are not authorized, the file below has not been "
                             "added in the list:\r\n")
                  + gif);
    EXPECT_EQ(t.Dialogs.Asked.at(0).Kind, TMsgDlgType::mtError);
    EXPECT_EQ(t.Dialogs.Asked.at(0).Buttons, TMsgDlgButtons(mbOK));
    // The other file of the same call still went in, in name order, with
    // its own letter case.
    EXPECT_EQ(w.lvFiles->topLevelItemCount(), 3);
    EXPECT_EQ(w.lvFiles->topLevelItem(2)->text(0), QStringLiteral("photo.JPEG"));
}

// The folder is called pictures.jpg so that a check of the name alone would let it in. The message
// must quote an empty extension, not ".jpg".
TEST(MainWindowList, DroppedFolderIsRefusedWithAnEmptyExtension)
{
    TShownWindow t;
    const QString folder = t.File(QStringLiteral("pictures.jpg"));
    QDir().mkpath(folder);
    const QString file = WriteImage(t.File(QStringLiteral("b.png")));
    t.Window->DropFiles({folder, file});
    ASSERT_EQ(t.Dialogs.Asked.size(), 1);
    EXPECT_EQ(t.Dialogs.Asked.at(0).Text,
              QStringLiteral("Files with the extension \"\" are not authorized, the file below has not been added "
                             "in the list:\r\n")
                  + folder);
    // The file dropped together with the folder is still added.
    EXPECT_EQ(ListedPaths(*t.Window), QStringList{file});
}

TEST(MainWindowList, RemoveAsksOneOrManyWithNoPreselected)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    for (const char *name : {"c.png", "d.png", "e.png", "f.png"})
        w.AddFiles({WriteImage(t.File(QString::fromLatin1(name)))});

    // The rows run in order on the same list. The two refusals leave all 4 files, then the
    // accepted removal of 3 leaves 1. Putting the accepted row first would break the counts after
    // it.
    struct {
        const char *Name;
        int Selected;
        TMsgDlgBtn Answer;
        QString Question;
        int RowsLeft;
    } rows[] = {
        {"one, refused", 1, mbNo, QStringLiteral("Are you sure want to remove of the list the image file selected?"), 4},
        {"three, refused", 3, mbNo,
         QStringLiteral("Are you sure want to remove of the list the 3 selected images files?"), 4},
        {"three, accepted", 3, mbYes,
         QStringLiteral("Are you sure want to remove of the list the 3 selected images files?"), 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Name);
        // Emptied for each row so that exactly one question can be expected and read at index 0.
        t.Dialogs.Asked.clear();
        t.Dialogs.Answers = {row.Answer};
        SelectRows(w, row.Selected);
        w.BtDelClick();
        ASSERT_EQ(t.Dialogs.Asked.size(), 1);
        EXPECT_EQ(t.Dialogs.Asked.at(0).Text, row.Question);
        // No is preselected, so pressing Enter by reflex does not remove anything.
        EXPECT_EQ(t.Dialogs.Asked.at(0).Default, mbNo);
        EXPECT_EQ(t.Dialogs.Asked.at(0).Buttons, mbYes | mbNo);
        EXPECT_EQ(w.lvFiles->topLevelItemCount(), row.RowsLeft);
    }
    // SelectRows took c, d and e from the top, so f must be the one left.
    EXPECT_EQ(ListedPaths(w), QStringList{t.File(QStringLiteral("f.png"))});
    // The button must be usable again after the questions, also when files were really removed.
    EXPECT_TRUE(w.btDel->isEnabled());
}

TEST(MainWindowList, ClearAsksOnlyWhenThereIsSomethingToClear)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    // With an empty list the command returns without asking.
    w.BtClearClick();
    EXPECT_TRUE(t.Dialogs.Asked.isEmpty());

    w.AddFiles({WriteImage(t.File(QStringLiteral("g.png")))});
    t.Dialogs.Answers = {mbNo};
    w.BtClearClick();
    ASSERT_EQ(t.Dialogs.Asked.size(), 1);
    EXPECT_EQ(t.Dialogs.Asked.at(0).Text,
              QStringLiteral("Are you sure want to empty the list of image files to process?"));
    EXPECT_EQ(t.Dialogs.Asked.at(0).Default, mbNo);
    EXPECT_EQ(w.lvFiles->topLevelItemCount(), 1);
    // The same command again on the file that the No above kept.
    t.Dialogs.Answers = {mbYes};
    w.BtClearClick();
    EXPECT_EQ(w.lvFiles->topLevelItemCount(), 0);
}

TEST(MainWindowList, RowsShowNameSizeAndPath)
{
    TShownWindow t;
    const QString path = t.File(QStringLiteral("sized.bmp"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Only the size matters: 1536 bytes is one and a half times 1024, which makes the text need a
    // decimal. The bytes are no picture, yet the row is still added.
    file.write(QByteArray(1536, 'x'));
    // Closed before the file is added, so that the full size is on disk when it is read.
    file.close();
    t.Window->AddFiles({path});
    const QTreeWidgetItem *row = t.Window->lvFiles->topLevelItem(0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->text(0), QStringLiteral("sized.bmp"));
    // Compared with the function's own result, as the decimal separator depends on the locale. The
    // exact wording is tested separately below.
    EXPECT_EQ(row->text(1), FormatFileSize(1536));
    EXPECT_EQ(row->text(2), path);
}

TEST(FormatFileSize, UnitsAndDecimals)
{
    // The user's decimal separator; the rows are written with a full stop.
    QLocale::setDefault(QLocale::c());
    // A unit starts only above its limit: 1024 is still shown in bytes, 1025 becomes KB. 1025 /
    // 1024 is about 1.001 and shows as "1 KB", without a trailing zero, while 1288490189 /
    // 1073741824 gives "1.2 GB".
    struct {
        qint64 Size;
        const char *Text;
    } rows[] = {
        {0, "0 bytes"},           {1024, "1024 bytes"},  {1025, "1 KB"},          {1536, "1.5 KB"},
        {1048576, "1024 KB"},     {1048577, "1 MB"},     {1073741824, "1024 MB"}, {1073741825, "1 GB"},
        {1288490189, "1.2 GB"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.Size);
        EXPECT_EQ(FormatFileSize(row.Size), QString::fromLatin1(row.Text));
    }
}

// ---------------------------------------------------------------------------
// Menus and commands

TEST(MainWindowMenus, RadioGroupsAndShortcutsFollowTheState)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    EXPECT_TRUE(w.miOnFinishMessageOpenDir->isChecked());
    EXPECT_TRUE(w.miOnExistsAskWhatDo->isChecked());
    w.miOnExistsAbord->trigger();
    EXPECT_EQ(t.Window->State().Job().OnExists, oeAbandon);
    EXPECT_FALSE(w.miOnExistsAskWhatDo->isChecked());
    t.Window->State().SetOnFinish(faCloseApp);
    EXPECT_TRUE(w.miOnFinishCloseApp->isChecked());
    EXPECT_FALSE(w.miOnFinishMessageOpenDir->isChecked());
    EXPECT_EQ(w.miSaveAs->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+S")));
    EXPECT_EQ(w.miClearFiles->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+Del")));
    EXPECT_EQ(w.seOutputWidth->minimum(), 5);
    EXPECT_EQ(w.seMinHeight->maximum(), 50000);
    // An arrow key or a wheel notch changes a size by one pixel.
    for (const QSpinBox *box : {w.seOutputWidth, w.seOutputHeight, w.seMinWidth, w.seMinHeight})
        EXPECT_EQ(box->singleStep(), 1) << box->objectName().toStdString();
}

TEST(MainWindowMenus, SaveAsThenOpenRestoresSettingsAndCaption)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    w.AddFiles({WriteImage(t.File(QStringLiteral("h.png")))});
    w.eOutput->setText(t.File(QStringLiteral("out")));
    w.seOutputWidth->setValue(800);
    const QString conf = t.File(QStringLiteral("job.xml"));
    // The scripted dialog returns this path in place of one the user would pick.
    t.Dialogs.FileToSave = conf;
    w.MiSaveAsClick();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Brimzel - ") + conf);
    ASSERT_TRUE(QFile::exists(conf));

    // Width and list are both changed after saving, so the values found after opening can only
    // have come from the file.
    w.seOutputWidth->setValue(320);
    t.Window->State().ClearImages();
    t.Dialogs.FileToOpen = conf;
    w.MiOpenClick();
    EXPECT_EQ(w.seOutputWidth->value(), 800);
    // The list of images is part of the saved file too.
    EXPECT_EQ(ListedPaths(w).size(), 1);
    EXPECT_TRUE(t.Dialogs.Errors.isEmpty());

    // A file that is not there: the caption changes first, then the error box.
    t.Dialogs.FileToOpen = t.File(QStringLiteral("missing.xml"));
    // Opening a missing file still puts its path in the caption, and reports one error that names
    // it.
    w.MiOpenClick();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Brimzel - ") + t.File(QStringLiteral("missing.xml")));
    ASSERT_EQ(t.Dialogs.Errors.size(), 1);
    EXPECT_TRUE(t.Dialogs.Errors.at(0).contains(t.File(QStringLiteral("missing.xml"))));
}

// Add folder: the folder's images, with those of its subfolders only from the
// second entry; each row shows its pixel size once its header has been read.
TEST(MainWindowList, AddFolderWithOrWithoutSubfoldersAndPixelSizes)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    ASSERT_TRUE(QDir().mkpath(t.File(QStringLiteral("photos/inner"))));
    WriteImage(t.File(QStringLiteral("photos/top.png")), 40, 30);
    WriteImage(t.File(QStringLiteral("photos/inner/deep.png")), 12, 34);
    // WebP, which Qt cannot read here, is sized by the program's own reader.
    SaveWebpFile(TRasterImage(25, 15, ifTrueColor), t.File(QStringLiteral("photos/inner/web.webp")), TWebpSaveOptions{});
    // So are JPEG XL (from its first bytes) and TIFF, whose directory follows its pixels here.
    SaveJxlFile(TRasterImage(27, 13, ifTrueColor), t.File(QStringLiteral("photos/inner/x.jxl")), TJxlSaveOptions{});
    SaveTiffFile(TRasterImage(9, 31, ifTrueColor), t.File(QStringLiteral("photos/inner/scan.tif")), TTiffSaveOptions{});
    t.Dialogs.Folder = t.File(QStringLiteral("photos"));

    w.miAddFolder->trigger();
    ASSERT_EQ(w.lvFiles->topLevelItemCount(), 1);
    EXPECT_EQ(w.lvFiles->topLevelItem(0)->text(0), QStringLiteral("top.png"));
    w.miAddFolderTree->trigger();
    ASSERT_EQ(w.lvFiles->topLevelItemCount(), 5);
    EXPECT_TRUE(t.Dialogs.Asked.isEmpty());

    const auto pixels = [&](const QString &name) {
        for (int i = 0; i < w.lvFiles->topLevelItemCount(); ++i) {
            if (w.lvFiles->topLevelItem(i)->text(0) == name)
                return w.lvFiles->topLevelItem(i)->text(3);
        }
        return QStringLiteral("(no row)");
    };
    const QDeadlineTimer deadline(10000);
    while ((pixels(QStringLiteral("deep.png")).isEmpty() || pixels(QStringLiteral("top.png")).isEmpty()
            || pixels(QStringLiteral("web.webp")).isEmpty() || pixels(QStringLiteral("x.jxl")).isEmpty()
            || pixels(QStringLiteral("scan.tif")).isEmpty())
           && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(pixels(QStringLiteral("top.png")), QStringLiteral("40 x 30"));
    EXPECT_EQ(pixels(QStringLiteral("deep.png")), QStringLiteral("12 x 34"));
    EXPECT_EQ(pixels(QStringLiteral("web.webp")), QStringLiteral("25 x 15"));
    EXPECT_EQ(pixels(QStringLiteral("x.jxl")), QStringLiteral("27 x 13"));
    EXPECT_EQ(pixels(QStringLiteral("scan.tif")), QStringLiteral("9 x 31"));
    // Shown between the file size and the path.
    EXPECT_EQ(w.lvFiles->header()->visualIndex(3), 2);
}

// The size column in the interface language's units and separator, and
// sorted by bytes (500 KB comes before 2 MB).
TEST(MainWindowList, SizesInTheLanguageAndSortedByBytes)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    const auto write = [&](const char *name, qint64 bytes) {
        const QString path = t.File(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_TRUE(file.resize(bytes));
        return path;
    };
    w.AddFiles({write("a.jpg", 7612000), write("b.jpg", 512000), write("c.jpg", 1536)});
    const auto sizes = [&] {
        QStringList texts;
        for (int i = 0; i < w.lvFiles->topLevelItemCount(); ++i)
            texts.append(w.lvFiles->topLevelItem(i)->text(1));
        return texts.join(QLatin1Char('|'));
    };
    EXPECT_EQ(sizes(), QStringLiteral("7.26 MB|500 KB|1.5 KB"));
    t.Languages.SetLanguageCode(QStringLiteral("fr"));
    EXPECT_EQ(sizes(), QStringLiteral("7,26 Mo|500,00 ko|1,50 ko"));
    w.lvFiles->sortItems(1, Qt::AscendingOrder);
    EXPECT_EQ(sizes(), QStringLiteral("1,50 ko|500,00 ko|7,26 Mo"));
}
