// SPDX-License-Identifier: GPL-3.0-or-later
// The Processing options dialog: it shows the job's options, hands back what
// the user changed, keeps the per-invocation ones, and speaks both languages.
#include "AppTestSupport.h"

#include "app/ProcessingOptionsDialog.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Goes both ways between options and widgets: a filled record sets the widgets, Options() must
// return it unchanged, then edits made on the widgets must show up in a second Options() call.
TEST(ProcessingOptionsDialog, ShowsAndReturnsTheOptions)
{
    TLanguageManager languages(QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel"));
    TProcessingOptions given;
    given.AutoOrient = true;
    given.JpegQuality = 92;
    given.JpegSubsampling = jsSub444;
    given.PngInterlace = false;
    given.WebpQuality = 65;
    given.JxlQuality = 90;
    given.JxlEffort = 3;
    given.TiffCompression = tcLzw;
    // Red sits in the highest byte here: red 0x10, green 0x20, blue 0x30. Three different bytes
    // make a swapped order show up, which a grey would hide.
    given.Background = 0x102030;
    // No widget is checked for the shard values, yet Options() has to carry them through, both
    // before and after the edits below.
    given.ShardIndex = 1;
    given.ShardCount = 4;
    TProcessingOptionsDialog dialog(languages, given);
    EXPECT_TRUE(dialog.cbAutoOrient->isChecked());
    EXPECT_EQ(dialog.seJpegQuality->value(), 92);
    // Combo boxes are checked by position, so the item order is part of the contract: 4:4:4 is
    // item 1 here, and in the TIFF list LZW is item 1 and no compression item 2.
    EXPECT_EQ(dialog.cbJpegSubsampling->currentIndex(), 1);
    EXPECT_FALSE(dialog.cbPngInterlace->isChecked());
    EXPECT_EQ(dialog.seWebpQuality->value(), 65);
    EXPECT_EQ(dialog.seJxlQuality->value(), 90);
    EXPECT_EQ(dialog.seJxlEffort->value(), 3);
    EXPECT_EQ(dialog.cbTiffCompression->currentIndex(), 1);
    EXPECT_EQ(dialog.btBackground->Color(), 0x302010u) << "a colour value: red lowest";
    // Comparing the whole record before any edit also covers fields that have no check of their
    // own above.
    EXPECT_TRUE(dialog.Options() == given) << "nothing changed, nothing lost";

    dialog.cbOnlyShrink->setChecked(true);
    dialog.cbRawPreview->setChecked(true);
    dialog.cbContinueOnError->setChecked(true);
    dialog.sePngLevel->setValue(12); // the box keeps it within 0..9
    dialog.cbWebpLossless->setChecked(true);
    dialog.cbJxlLossless->setChecked(true);
    dialog.cbTiffCompression->setCurrentIndex(2);
    dialog.btBackground->SetColor(0x0000FF); // red
    // No events are processed after the tick, so the quality box has to follow the check box at
    // once.
    EXPECT_FALSE(dialog.seWebpQuality->isEnabled()) << "lossless WebP has no quality";
    const TProcessingOptions changed = dialog.Options();
    EXPECT_TRUE(changed.WebpLossless);
    EXPECT_TRUE(changed.JxlLossless);
    EXPECT_FALSE(dialog.seJxlQuality->isEnabled()) << "lossless JPEG XL has no quality";
    EXPECT_EQ(changed.TiffCompression, tcNone);
    EXPECT_TRUE(changed.OnlyShrink);
    EXPECT_TRUE(changed.RawPreview);
    EXPECT_TRUE(changed.ContinueOnError);
    EXPECT_EQ(changed.PngLevel, 9);
    // The button was given 0x0000FF with red lowest; the option holds red highest, so the bytes
    // come back swapped as 0xFF0000.
    EXPECT_EQ(changed.Background, 0xFF0000u);
    EXPECT_EQ(changed.ShardCount, 4);
}

// The sharpening values are given while Sharpen itself is not set, to show that they survive a
// round trip with their boxes disabled.
TEST(ProcessingOptionsDialog, ResamplingAndSharpeningComeBackAsEdited)
{
    TLanguageManager languages(QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel"));
    TProcessingOptions given;
    given.Filter = rfCatmullRom;
    given.LinearLight = true;
    given.SharpenAmount = 150;
    // 1.25, like the preset's 0.5 below, has an exact binary form, so comparing with == is not
    // upset by rounding.
    given.SharpenRadius = 1.25;
    given.SharpenThreshold = 7;
    TProcessingOptionsDialog dialog(languages, given);
    EXPECT_EQ(dialog.cbFilter->currentIndex(), 3);
    // Ties the list to the constant: a filter counted there but not offered in the dialog fails
    // here.
    EXPECT_EQ(dialog.cbFilter->count(), kResizeFilterCount);
    EXPECT_TRUE(dialog.cbLinearLight->isChecked());
    EXPECT_FALSE(dialog.seSharpenAmount->isEnabled()) << "the settings wait for the check box";
    EXPECT_TRUE(dialog.Options() == given);

    dialog.cbFilter->setCurrentIndex(5);
    dialog.cbSharpen->setChecked(true);
    EXPECT_TRUE(dialog.seSharpenRadius->isEnabled());
    // One click replaces all three sharpening values: 150, 1.25 and 7 become 60, 0.5 and 2.
    dialog.btSharpenPreset->click();
    const TProcessingOptions changed = dialog.Options();
    EXPECT_EQ(changed.Filter, rfNearest);
    EXPECT_TRUE(changed.Sharpen);
    EXPECT_EQ(changed.SharpenAmount, 60);
    EXPECT_EQ(changed.SharpenRadius, 0.5);
    EXPECT_EQ(changed.SharpenThreshold, 2);
}

TEST(ProcessingOptionsDialog, NamePatternSizeSetsAndLocationComeBackAsEdited)
{
    TLanguageManager languages(QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel"));
    TProcessingOptions given;
    given.NamePattern = QStringLiteral("{counter:1:3}");
    TSizeSet own; // what a configuration file gave it beside the edge
    own.LongEdge = 1200;
    own.OwnFormat = true;
    own.Format = ofPng;
    TSizeSet plain;
    plain.LongEdge = 2400;
    // Size sets travel beside the options, not inside them, and come back through SizeSets(). The
    // field lists their long edges in the order given.
    TProcessingOptionsDialog dialog(languages, given, nullptr, {plain, own});
    EXPECT_EQ(dialog.eNamePattern->text(), QStringLiteral("{counter:1:3}"));
    EXPECT_EQ(dialog.eSizeSets->text(), QStringLiteral("2400, 1200"));
    EXPECT_FALSE(dialog.cbStripGps->isEnabled()) << "nothing to leave out without the metadata";
    dialog.cbKeepMetadata->setChecked(true);
    EXPECT_TRUE(dialog.cbStripGps->isEnabled());
    dialog.cbStripGps->setChecked(true);

    // The rows run on one dialog, so each starts from the state the previous one left. The last
    // row also proves that OK is enabled again and the tooltips are cleared after two refusals.
    const struct {
        const char *Name;
        const char *Pattern;
        const char *Edges;
        bool Ok;
    } cases[] = {
        {"both readable", "{taken:yyyy}_{name}", "600,1200", true},
        {"an unknown field", "{date}", "600", false},
        {"an edge too short", "{name}", "600, 4", false},
        {"nothing at all is fine", "", "", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        dialog.eNamePattern->setText(QString::fromLatin1(c.Pattern));
        dialog.eSizeSets->setText(QString::fromLatin1(c.Edges));
        EXPECT_EQ(dialog.btOk->isEnabled(), c.Ok);
        // A tooltip on either field goes with a disabled OK button, and with valid input both must
        // be empty.
        EXPECT_EQ(dialog.eNamePattern->toolTip().isEmpty() && dialog.eSizeSets->toolTip().isEmpty(), c.Ok);
    }
    dialog.eNamePattern->setText(QStringLiteral("{taken:yyyy}_{name}"));
    // The loop's last row emptied this field, so the format that 1200 regains cannot come from the
    // text it held just before. 2400 is gone, and 600 is new and gets a plain set.
    dialog.eSizeSets->setText(QStringLiteral("600, 1200"));
    const TProcessingOptions changed = dialog.Options();
    EXPECT_TRUE(changed.StripGps && changed.KeepMetadata);
    EXPECT_EQ(changed.NamePattern, QStringLiteral("{taken:yyyy}_{name}"));
    TSizeSet small;
    small.LongEdge = 600;
    EXPECT_EQ(dialog.SizeSets(), (QList<TSizeSet>{small, own})) << "the 1200 keeps its own format";
}

TEST(ProcessingOptionsDialog, TextsInBothLanguages)
{
    TLanguageManager languages(QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel"));
    const struct {
        const char *Code;
        const char *Title;
        const char *Subfolders;
        const char *Item444;
        const char *Background;
    } cases[] = {
        {"en", "Processing options", "Include subfolders when adding a folder (outputs mirror them)",
         "4:4:4 (sharper colour edges)", "Background of formats without transparency (JPEG, BMP):"},
        {"fr", "Options de traitement",
         "Inclure les sous-dossiers en ajoutant un dossier (la sortie reprend leur arborescence)",
         "4:4:4 (bords color\u00E9s plus nets)", "Fond des formats sans transparence (JPEG, BMP) :"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Code);
        // The language is chosen before the dialog is built, so its texts are already in that
        // language when first checked.
        languages.SetLanguageCode(QLatin1String(c.Code));
        // ASSERT leaves the whole test, so a language that fails to load does not produce a string
        // of misleading text mismatches.
        ASSERT_TRUE(languages.LastError().isEmpty());
        TProcessingOptionsDialog dialog(languages, TProcessingOptions());
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8(c.Title));
        EXPECT_EQ(dialog.cbSubfolders->text(), QString::fromUtf8(c.Subfolders));
        EXPECT_EQ(dialog.cbJpegSubsampling->itemText(1), QString::fromUtf8(c.Item444));
        EXPECT_EQ(dialog.lBackground->text(), QString::fromUtf8(c.Background));
        EXPECT_EQ(dialog.cbJpegSubsampling->currentIndex(), 0) << "the items' replacement keeps the choice";
    }
}

TEST(ProcessingOptionsDialog, MenuEntryStoresTheOptions)
{
    TShownWindow shown;
    TBrimzelMain &window = *shown.Window;
    ASSERT_TRUE(window.miProcessingOptions->isEnabled());
    // Accept the dialog as soon as it shows, with only shrink ticked.
    QTimer::singleShot(0, [] {
        // The test has no pointer to the dialog the menu entry opens, so it looks among the
        // top-level widgets; the cast passes over others, such as the main window.
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *dialog = qobject_cast<TProcessingOptionsDialog *>(w)) {
                dialog->cbOnlyShrink->setChecked(true);
                dialog->btOk->click();
            }
        }
    });
    // The timer has to be set before this call: trigger() returns only once the dialog has closed,
    // and the timer fires in the dialog's own event loop.
    window.miProcessingOptions->trigger();
    EXPECT_TRUE(window.State().Job().Processing.OnlyShrink);
}

} // namespace

namespace {

// Drops the same folder twice, and only the option changes in between, so the different result
// comes from the option alone.
TEST(ProcessingOptionsWindow, DroppedFolderWithSubfoldersOption)
{
    TShownWindow shown;
    TBrimzelMain &window = *shown.Window;
    // mkpath creates the missing parent too, so drop and drop/sub both exist before the images are
    // written.
    QDir().mkpath(shown.File(QStringLiteral("drop/sub")));
    WriteImage(shown.File(QStringLiteral("drop/a.jpg")));
    WriteImage(shown.File(QStringLiteral("drop/sub/b.png")));
    window.DropFiles({shown.File(QStringLiteral("drop"))});
    EXPECT_TRUE(window.State().Rows().isEmpty()) << "refused without the option";
    window.State().EditJob([](TJobSettings &job) { job.Processing.Subfolders = true; });
    window.DropFiles({shown.File(QStringLiteral("drop"))});
    // One row for a.jpg and one for sub/b.png: the refused first drop left nothing behind.
    EXPECT_EQ(window.State().Rows().size(), 2);
}

} // namespace

// The file size limit is shown in thousands of bytes, rounded up; a limit
// in bytes the box cannot show stays as it was until the box is changed.
TEST(ProcessingOptionsDialog, FileSizeLimitInThousandsOfBytes)
{
    TLanguageManager languages(QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel"));
    TProcessingOptions given;
    given.MaxFileSize = 123456;
    TProcessingOptionsDialog dialog(languages, given);
    // 123456 / 1000 is 123.456, shown as 124.
    EXPECT_EQ(dialog.seMaxFileSize->value(), 124);
    // Reading the box back would give 124000, so an untouched box must return the given limit
    // instead.
    EXPECT_EQ(dialog.Options().MaxFileSize, 123456);
    dialog.seMaxFileSize->setValue(500);
    // Once changed, the box decides: 500 * 1000 bytes.
    EXPECT_EQ(dialog.Options().MaxFileSize, 500000);
    dialog.seMaxFileSize->setValue(0);
    EXPECT_EQ(dialog.Options().MaxFileSize, 0);
}

TEST(ProcessingOptionsDialog, CropAnchorComesBackAsChosen)
{
    TLanguageManager languages(QCoreApplication::applicationDirPath(), QStringLiteral(":/langs/Brimzel"));
    TProcessingOptions given;
    // The temporary dialog lives until the end of this statement, long enough to read the index.
    // Untouched options start at the centre.
    EXPECT_EQ(TProcessingOptionsDialog(languages, given).cbCropAnchor->currentIndex(), int(caCenter));
    given.CropAnchor = caBottomRight;
    TProcessingOptionsDialog dialog(languages, given);
    // The index is compared with the enum's own number, so the items must stay in the order of the
    // enum values.
    EXPECT_EQ(dialog.cbCropAnchor->currentIndex(), int(caBottomRight));
    EXPECT_EQ(dialog.cbCropAnchor->count(), 10);
    dialog.cbCropAnchor->setCurrentIndex(int(caSmart));
    EXPECT_EQ(dialog.Options().CropAnchor, caSmart);
}
