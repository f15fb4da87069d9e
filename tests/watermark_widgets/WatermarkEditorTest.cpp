// SPDX-License-Identifier: GPL-3.0-or-later
// The watermark editor: what reaches the caller's style, the sample and its
// text, the preview region, the unit lists, the colour buttons, Default, the
// preview file, and the preview matching what a run writes.
#include "EditorTestSupport.h"

#include "batch/BatchRun.h"
#include "batch/EditorSample.h"
#include "common/Error.h"
#include "common/LibraryTexts.h"
#include "platform/ShellOpen.h"
#include "watermark/ColorWidgets.h"
#include "watermark/DrawWatermark.h"
#include "watermark/FontCombos.h"
#include "watermark/WatermarkImageCache.h"
#include "watermark/fmWatermark.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "../support/ExifJpeg.h"

#include <exiv2/exiv2.hpp>

namespace {

// TextStyle gives this face to the text styles, and the tests compare it with what the font list
// shows. StyleWithoutAFaceShowsTheFallbackFace also expects FallbackFontFace() to return it, so
// the machine running the tests needs it installed and set as its sans-serif face.
const QString kFace = QStringLiteral("DejaVu Sans");
// Handed to the editor as SampleText, which stands in for a watermark text that is empty.
const QString kSite = QStringLiteral("https://www.example.org");

// Base style of the text tests. Fields not set here keep the defaults of TWatermarkStyle, so a
// test can call this again to build the expected style and compare the two as a whole.
TWatermarkStyle TextStyle(const QString &text)
{
    TWatermarkStyle s;
    s.WatermarkType = wtText;
    s.Text.Assign(text);
    s.FontName.Assign(kFace);
    s.FontSize = 20;
    s.FontStyle = fsBold;
    // Colours carry red in the lowest byte and blue in the third, so 0x0000FF00 further down is
    // green.
    s.TextColor = 0x000000FF;       // red
    s.BackgroundColor = 0x00FF0000; // blue
    s.TextPositionPredefined = TpBottomRight;
    return s;
}

// Collects what the run reports; answers nothing (outputs are new files).
class TQuietObserver : public TBatchObserver {
public:
    void ProgressMaximum(int) override {}
    void ProgressPosition(int) override {}
    void Information(const QString &) override {}
    TExistsAnswer AskExists(const QString &) override { return eaYes; }
    // Lets the run go through to its end; PreviewEqualsRun expects the outcome roCompleted.
    bool Cancelled() override { return false; }
};

// Adds to EditorTest the ways to open an editor. OpenEditor gives a test direct access to the
// object, while RunModal goes through EditWatermark and its modal loop.
class WatermarkEditor : public EditorTest {
protected:
    // The opener is reset first because a test may have installed a lambda that refers to its own
    // local variables, which are gone once the test body has returned.
    void TearDown() override
    {
        SetShellOpener({});
        EditorTest::TearDown();
    }

    // Options whose sample is the first existing file of `files`, made for
    // `pass` the way the run makes its outputs.
    TWatermarkEditorOptions Options(const QStringList &files, const TPassSettings &pass)
    {
        TWatermarkEditorOptions o;
        // A plain pointer to the fixture's object: neither the options nor an editor opened with
        // them may outlive the fixture.
        o.Languages = Languages.get();
        o.SampleText = kSite;
        // The file list and the pass are captured by value, since callers often hand over
        // temporaries. The loader's false means that no file of the list exists, and the editor
        // then has no sample; a file that exists but cannot be decoded throws instead.
        o.LoadSample = [files, pass](TWatermarkSample &sample) { return LoadWatermarkSample(files, pass, sample); };
        return o;
    }
    // Keeps the sample at the size of the file written, so a test can work out regions directly
    // from the width and height it passed to WritePng.
    static TPassSettings NoResize()
    {
        TPassSettings pass;
        pass.Resize = false;
        return pass;
    }
    // An editor opened on `style`, reporting errors into Errors.
    std::unique_ptr<TWatermark> OpenEditor(const TWatermarkStyle &style, const TWatermarkEditorOptions &options)
    {
        // If Open throws, the unique_ptr deletes the half-opened editor and the exception reaches
        // the test.
        auto editor = std::make_unique<TWatermark>(Languages.get());
        // Set before Open so that later preview errors land in the list instead of in front of a
        // user. The lambda refers to the fixture, which must therefore outlive the editor.
        editor->SetErrorReporter([this](const QString &text) { Errors.append(text); });
        editor->Open(style, options);
        return editor;
    }

    // Error texts from the editors made by OpenEditor, in order of arrival; several editors of one
    // test share the list. Dialogs run by RunModal do not report here.
    QStringList Errors;
};

// Runs EditWatermark and lets `edit` work on the dialog while it is shown.
template <typename Edit>
bool RunModal(TWatermarkStyle &style, const TWatermarkEditorOptions &options, Edit edit)
{
    bool shown = false;
    // EditWatermark blocks until the dialog closes, so the work is queued beforehand and runs
    // inside its event loop. `edit` has to end by closing the dialog, for example with a click on
    // OK or Cancel, or the call does not return.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<TWatermark *>(QApplication::activeModalWidget());
        // A failed ASSERT here leaves just the lambda, not the test. `shown` then stays false and
        // the check after EditWatermark fails as well.
        ASSERT_NE(dialog, nullptr);
        shown = true;
        edit(*dialog);
    });
    const bool ok = EditWatermark(nullptr, style, options);
    EXPECT_TRUE(shown);
    return ok;
}

// Changes a bit of everything the dialog edits.
void EditEverything(TWatermark &d)
{
    // The values set here are matched one by one by the expected style in
    // OkWritesTheEditedFieldsButNeverTypeTextOrPicture; change both together.
    Child<QCheckBox>(&d, "cbItalic")->setChecked(true);
    Child<QCheckBox>(&d, "cbBold")->setChecked(false);
    Child<QCheckBox>(&d, "cbBackgroundTransparent")->setChecked(true);
    Child<QComboBox>(&d, "cbFontSizeComboBox")->setEditText(QStringLiteral("31"));
    // click() acts like a user's click and emits clicked(), which setChecked() would not do.
    Child<QRadioButton>(&d, "rbMiddleLeft")->click();
    // The tab index is the position type: page 1 is tptPersonalized. The radio button chosen on
    // the other page keeps its value, so both kinds of position are expected in the saved style.
    Child<QTabWidget>(&d, "pcWatermarkPosition")->setCurrentIndex(1);
    Child<QComboBox>(&d, "cbwppHorizontalPosition")->setCurrentIndex(1);
    Child<QSpinBox>(&d, "cxsewppHorizontalValue")->setValue(17);
    // The unit goes to percentage before the value is set. 40 lies under the cap of 100 that this
    // unit brings, so it is taken as it is.
    Child<QComboBox>(&d, "cbwppVerticalType")->setCurrentIndex(1);
    Child<QSpinBox>(&d, "cxsewppVerticalValue")->setValue(40);
    Child<QSpinBox>(&d, "cxseImageOpacity")->setValue(35);
    Child<QCheckBox>(&d, "cbImageUseTransparent")->setChecked(true);
    Child<QCheckBox>(&d, "cbTextShadow")->setChecked(true);
    Child<QSpinBox>(&d, "cxseTextOpacity")->setValue(70);
    Child<QCheckBox>(&d, "cbWatermarkScale")->setChecked(true);
    // The style stores tenths of what this control shows: 12.5 is saved as 125, and the margin of
    // 3 below as 30.
    Child<QDoubleSpinBox>(&d, "cxseWatermarkScale")->setValue(12.5);
    Child<QComboBox>(&d, "cbWatermarkScaleReference")->setCurrentIndex(1);
    Child<QDoubleSpinBox>(&d, "cxseWatermarkMargin")->setValue(3);
}

} // namespace

TEST_F(WatermarkEditor, CancelLeavesTheCallersStyleUntouched)
{
    const QStringList files{WritePng(QStringLiteral("a.png"), 300, 200)};
    TWatermarkStyle style = TextStyle(QStringLiteral("Photo %ORIGINALNAME%"));
    const TWatermarkStyle before = style;
    const bool ok = RunModal(style, Options(files, NoResize()), [](TWatermark &d) {
        EditEverything(d);
        // Draws the waiting preview at once, so the test also covers whatever drawing does to the
        // working copy before Cancel is clicked.
        d.FlushPreview();
        Child<QPushButton>(&d, "btDefault")->click();
        Child<QPushButton>(&d, "cxbCancel")->click();
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(style, before);
}

TEST_F(WatermarkEditor, OkWritesTheEditedFieldsButNeverTypeTextOrPicture)
{
    const QStringList files{WritePng(QStringLiteral("a.png"), 300, 200)};
    TWatermarkStyle style = TextStyle(QStringLiteral("Photo %ORIGINALNAME%"));
    // No such file is needed, because the style is a text one. The path is there to show that OK
    // hands it back unchanged.
    style.Image.Assign(QStringLiteral("/nowhere/logo.png"));
    const bool ok = RunModal(style, Options(files, NoResize()), [](TWatermark &d) {
        EditEverything(d);
        // The working copy holds the expanded text; it must not travel back.
        EXPECT_EQ(d.WorkingStyle().Text.ToString(), QStringLiteral("Photo a.png"));
        Child<QPushButton>(&d, "cxbOk")->click();
    });
    ASSERT_TRUE(ok);
    // Built from the text with its placeholder, so an expanded "Photo a.png" finding its way into
    // the caller's style would make the comparison fail.
    TWatermarkStyle expected = TextStyle(QStringLiteral("Photo %ORIGINALNAME%"));
    expected.Image.Assign(QStringLiteral("/nowhere/logo.png"));
    expected.FontSize = 31;
    // Bold from TextStyle was unchecked and italic checked, which leaves italic alone.
    expected.FontStyle = fsItalic;
    expected.BackgroundTransparent = true;
    expected.TextPositionPredefined = TpMiddleLeft;
    expected.TextPositionType = tptPersonalized;
    expected.TextPositionPersonalized.HorizontalPosition = hpRight;
    expected.TextPositionPersonalized.HorizontalValue = 17;
    expected.TextPositionPersonalized.VerticalType = pptPercentage;
    expected.TextPositionPersonalized.VerticalValue = 40;
    expected.Opacity = 35;
    expected.UseTransparency = true;
    expected.TextEffects = teShadow;
    expected.TextOpacity = 70;
    expected.Scale = 125;
    expected.ScaleReference = srShortEdge;
    expected.Margin = 30;
    EXPECT_EQ(style, expected);
}

TEST_F(WatermarkEditor, SampleThatCannotLoadFailsBeforeAnyDialogShows)
{
    // The file exists, so it is picked as the sample, and then fails to decode. That is a
    // different case from a missing file, which is skipped without an error.
    const QString broken = Dir.filePath(QStringLiteral("broken.jpg"));
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a jpeg at all");
    }
    TWatermarkStyle style = TextStyle(QStringLiteral("x"));
    const TWatermarkStyle before = style;
    bool shown = false;
    // A way out should a dialog appear after all: it is noted and closed, so the test fails
    // instead of waiting for a user.
    QTimer::singleShot(0, [&] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            shown = true;
            w->close();
        }
    });
    EXPECT_THROW(EditWatermark(nullptr, style, Options({broken}, NoResize())), EBrimzel);
    // EditWatermark threw without running an event loop, so the timer is still queued. It has to
    // fire here, while `shown`, which it refers to, still exists.
    QCoreApplication::processEvents();
    EXPECT_FALSE(shown);
    EXPECT_EQ(style, before);
}

TEST_F(WatermarkEditor, SampleIsTheFirstExistingFileResizedAsThePassWould)
{
    const QString missing = Dir.filePath(QStringLiteral("gone.jpg"));
    const QString photo = WriteJpeg(QStringLiteral("Holiday.JPG"), 800, 600);
    TPassSettings pass; // 640 x 480, keep ratio
    pass.Width = 320;
    pass.Height = 320;
    pass.Suffix = QStringLiteral("_s");
    pass.OutputFormat = ofPng;
    TWatermarkSample sample;
    ASSERT_TRUE(LoadWatermarkSample({missing, photo}, pass, sample));
    // 800 x 600 in a box of 320 x 320 with the ratio kept: the width decides with a factor of 0.4,
    // which gives 320 x 240.
    EXPECT_EQ(sample.Image.Width(), 320);
    EXPECT_EQ(sample.Image.Height(), 240);
    // The extension comes back in lower case although the file on disk is Holiday.JPG. The
    // destination name below is the base name, then the suffix, then the extension of the output
    // format.
    EXPECT_EQ(sample.OriginalName, QStringLiteral("Holiday.jpg"));
    EXPECT_EQ(sample.DestinationName, QStringLiteral("Holiday_s.png"));
    // Neither a list of missing files nor an empty list is an error; the loader returns false for
    // both.
    EXPECT_FALSE(LoadWatermarkSample({missing}, pass, sample));
    EXPECT_FALSE(LoadWatermarkSample({}, pass, sample));
}

// The sample is what the run writes: the job's only shrink, orientation and
// fast mode shape it as they shape the outputs.
TEST_F(WatermarkEditor, SampleFollowsTheJobsProcessingOptions)
{
    const QString small = WriteJpeg(QStringLiteral("small.jpg"), 300, 200);
    const QString phone = Dir.filePath(QStringLiteral("phone.jpg"));
    // Orientation 6 means the stored 120 x 80 pixels are to be shown turned by a quarter, that is
    // as 80 x 120.
    ASSERT_TRUE(WriteOrientedJpeg(phone, 120, 80, 6));
    const TPassSettings box; // 640 x 480, keep ratio
    // Starts from the default processing and changes just what the row needs. The last row changes
    // nothing and so also pins the defaults: upright, and enlarging allowed.
    const auto with = [](std::function<void(TSampleProcessing &)> set) {
        TSampleProcessing p;
        set(p);
        return p;
    };
    // The sizes follow from the 640 x 480 box. For 300 x 200 the width limits the factor to 2.133,
    // and 200 becomes 426.67, rounded to 427. The upright 80 x 120 is limited by its height, with
    // a factor of 4, giving 320 x 480.
    const struct {
        const char *Name;
        QString File;
        TSampleProcessing Processing;
        QSize Size;
    } cases[] = {
        {"enlarged to the box", small, with([](TSampleProcessing &p) { p.Options.OnlyShrink = false; }), {640, 427}},
        {"only shrink keeps it", small, with([](TSampleProcessing &p) { p.Options.OnlyShrink = true; }), {300, 200}},
        {"upright by default", phone, with([](TSampleProcessing &p) { p.Options.OnlyShrink = true; }), {80, 120}},
        {"as stored when asked", phone, with([](TSampleProcessing &p) {
             p.Options.OnlyShrink = true;
             p.Options.AutoOrient = false;
         }), {120, 80}},
        {"upright, then the box", phone, with([](TSampleProcessing &) {}), {320, 480}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TWatermarkSample sample;
        ASSERT_TRUE(LoadWatermarkSample({c.File}, box, c.Processing, sample));
        EXPECT_EQ(QSize(sample.Image.Width(), sample.Image.Height()), c.Size);
    }

    // Fast mode: the sample is decoded at a reduced scale like the outputs.
    const QString big = WriteJpeg(QStringLiteral("big.jpg"), 1600, 1200);
    TPassSettings thumb;
    thumb.Width = 100;
    thumb.Height = 75;
    TWatermarkSample exact, fast;
    ASSERT_TRUE(LoadWatermarkSample({big}, thumb, TSampleProcessing{}, exact));
    ASSERT_TRUE(LoadWatermarkSample({big}, thumb, with([](TSampleProcessing &p) { p.Fast = true; }), fast));
    EXPECT_EQ(QSize(fast.Image.Width(), fast.Image.Height()), QSize(100, 75));
    // Both samples have the same size, so only different pixels can show that fast mode really
    // took another way of decoding.
    EXPECT_FALSE(fast.Image == exact.Image);
}

TEST_F(WatermarkEditor, SampleTextAndPlaceholders)
{
    // The first file is missing on purpose: the sample and the name in the text must come from the
    // second one.
    const QStringList files{Dir.filePath(QStringLiteral("gone.png")), WriteJpeg(QStringLiteral("Holiday.JPG"), 200, 100)};
    {
        SCOPED_TRACE("placeholders");
        auto editor = OpenEditor(TextStyle(QStringLiteral("Photo %YEAR% %ORIGINALNAME%")), Options(files, NoResize()));
        EXPECT_EQ(editor->WorkingStyle().Text.ToString(),
                  QStringLiteral("Photo %1 Holiday.jpg").arg(QDate::currentDate().year()));
        // isVisibleTo tells whether the label would be seen if the editor were shown, so the check
        // does not depend on the window being on screen.
        EXPECT_TRUE(Child<QLabel>(editor.get(), "cxiPreview")->isVisibleTo(editor.get()));
        EXPECT_FALSE(Child<QLabel>(editor.get(), "lPreview")->isVisibleTo(editor.get()));
    }
    {
        SCOPED_TRACE("empty text");
        auto editor = OpenEditor(TextStyle(QString()), Options(files, NoResize()));
        EXPECT_EQ(editor->WorkingStyle().Text.ToString(), kSite);
        EXPECT_FALSE(editor->PreviewImage().isNull());
    }
    {
        SCOPED_TRACE("no sample");
        // Just the missing file is offered, so no sample is found. The lPreview label then takes
        // the place of the picture, and the preview image stays null.
        auto editor = OpenEditor(TextStyle(QStringLiteral("x")), Options({files.first()}, NoResize()));
        EXPECT_FALSE(editor->HasSample());
        EXPECT_TRUE(editor->PreviewImage().isNull());
        EXPECT_TRUE(Child<QLabel>(editor.get(), "lPreview")->isVisibleTo(editor.get()));
        EXPECT_FALSE(Child<QLabel>(editor.get(), "cxiPreview")->isVisibleTo(editor.get()));
    }
}

TEST_F(WatermarkEditor, PercentageCapsTheValueAndPixelsLiftTheBound)
{
    // Empty options hold no sample loader. The editor opens all the same and its controls work,
    // which is enough for tests that do not look at the preview.
    auto editor = OpenEditor(TextStyle(QStringLiteral("x")), {});
    auto *value = Child<QSpinBox>(editor.get(), "cxsewppHorizontalValue");
    auto *unit = Child<QComboBox>(editor.get(), "cbwppHorizontalType");
    EXPECT_EQ(value->minimum(), 0);
    value->setValue(250);
    ASSERT_EQ(value->value(), 250);
    // The entries of the unit list stand in the order of the enumeration, so its values serve as
    // indexes. Switching to percentage cuts the 250 down to 100 at once, and a later 150 is cut as
    // well.
    unit->setCurrentIndex(pptPercentage);
    EXPECT_EQ(value->value(), 100);
    value->setValue(150);
    EXPECT_EQ(value->value(), 100);
    // Going back to pixels lifts the bound but does not bring back the 250; the value stays at 100
    // until it is set again.
    unit->setCurrentIndex(pptPixels);
    EXPECT_EQ(value->value(), 100);
    value->setValue(5000);
    EXPECT_EQ(value->value(), 5000);
}

TEST_F(WatermarkEditor, PositionOffTheSampleKeepsThePreviousPreview)
{
    auto editor = OpenEditor(TextStyle(QStringLiteral("Corner")),
                             Options({WritePng(QStringLiteral("a.png"), 800, 600)}, NoResize()));
    const QRect region = editor->PreviewRegion();
    const QImage image = editor->PreviewImage();
    ASSERT_FALSE(region.isEmpty());
    Child<QTabWidget>(editor.get(), "pcWatermarkPosition")->setCurrentIndex(tptPersonalized);
    // 5000 pixels from the edge of a sample 600 high puts the text wholly outside it, so there is
    // no new region to show.
    Child<QSpinBox>(editor.get(), "cxsewppVerticalValue")->setValue(5000);
    // A change to a control just marks the preview as due. Without this check the unchanged region
    // below could simply mean that nothing was going to be redrawn.
    ASSERT_TRUE(editor->PreviewPending());
    editor->FlushPreview();
    EXPECT_EQ(Errors, QStringList());
    // The value is kept although it cannot be shown; the old preview stays on display and no error
    // is reported.
    EXPECT_EQ(editor->WorkingStyle().TextPositionPersonalized.VerticalValue, 5000);
    EXPECT_EQ(editor->PreviewRegion(), region);
    EXPECT_EQ(editor->PreviewImage(), image);
}

TEST_F(WatermarkEditor, TextPreviewRegionIsTheMeasuredBoxPlusMargins)
{
    auto editor = OpenEditor(TextStyle(QStringLiteral("Corner")),
                             Options({WritePng(QStringLiteral("a.png"), 800, 600)}, NoResize()));
    TWatermarkStyle drawn = editor->WorkingStyle();
    // The expected region is derived from the measured box, so the test does not depend on the
    // font's exact metrics. A box of 90 x 30, for instance, would touch the corner at 710, 570 and
    // give a region at 660, 520 of size 140 x 80.
    const QSize box = MeasureWatermarkText(drawn, QStringLiteral("Corner"));
    // Bottom right: the box touches the corner, so only left and top margins remain.
    EXPECT_EQ(editor->PreviewRegion(),
              QRect(800 - box.width() - 50, 600 - box.height() - 50, box.width() + 50, box.height() + 50));
    // The preview is not scaled: one pixel of the image stands for one pixel of the sample.
    EXPECT_EQ(editor->PreviewImage().size(), editor->PreviewRegion().size());
}

struct PictureRegionRow {
    const char *name;
    TTextPosition position;
    QRect region; // on a 300 x 200 sample, picture 40 x 30
    // GoogleTest finds this by its name and signature and prints the row's name in messages
    // instead of the raw bytes of the struct.
    friend void PrintTo(const PictureRegionRow &row, std::ostream *os) { *os << row.name; }
};

class PictureRegion : public WatermarkEditor, public ::testing::WithParamInterface<PictureRegionRow> {};

TEST_P(PictureRegion, IsThePicturePlusFiftyPixelsClipped)
{
    const PictureRegionRow &row = GetParam();
    TWatermarkStyle style;
    style.WatermarkType = wtImage;
    style.Image.Assign(WritePng(QStringLiteral("logo.png"), 40, 30));
    style.TextPositionPredefined = row.position;
    auto editor = OpenEditor(style, Options({WritePng(QStringLiteral("a.png"), 300, 200)}, NoResize()));
    EXPECT_EQ(editor->PreviewRegion(), row.region);
    EXPECT_TRUE(Child<QStackedWidget>(editor.get(), "swAppearance")->currentWidget()
                == Child<QWidget>(editor.get(), "pImageSettings"));
    // The preview freed the picture again.
    EXPECT_EQ(WatermarkImageCache::Peek(), nullptr);
}

// The middle row: the picture's corner is at (300 - 40) / 2 = 130 and (200 - 30) / 2 = 85. Fifty
// pixels on each side make it 80, 35 with the size 140 x 130. In the corner rows the two outer
// margins are clipped, which leaves 90 x 80.
INSTANTIATE_TEST_SUITE_P(
    Rows, PictureRegion,
    ::testing::Values(PictureRegionRow{"TopLeft", TpTopLeft, QRect(0, 0, 90, 80)},
                      PictureRegionRow{"Middle", TpMiddle, QRect(80, 35, 140, 130)},
                      PictureRegionRow{"BottomRight", TpBottomRight, QRect(210, 120, 90, 80)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(WatermarkEditor, PictureThatStopsLoadingShowsAnErrorAndKeepsThePreview)
{
    TWatermarkStyle style;
    style.WatermarkType = wtImage;
    const QString logo = WritePng(QStringLiteral("logo.png"), 40, 30);
    style.Image.Assign(logo);
    auto editor = OpenEditor(style, Options({WritePng(QStringLiteral("a.png"), 300, 200)}, NoResize()));
    const QImage before = editor->PreviewImage();
    {
        // The picture was fine when the editor opened and is spoilt now. The next drawing reads
        // the file again, because the cache does not hold the picture between previews.
        QFile f(logo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("garbage");
    }
    Child<QSpinBox>(editor.get(), "cxseImageOpacity")->setValue(50);
    editor->FlushPreview();
    // While the editor is open, a failed drawing goes to the error reporter and is not thrown at
    // the caller.
    ASSERT_EQ(Errors.size(), 1);
    EXPECT_EQ(editor->PreviewImage(), before);
    EXPECT_EQ(editor->result(), 0); // still open, nothing decided

    SCOPED_TRACE("the same picture failing at opening leaves the editor");
    TWatermarkStyle same = style;
    // The sample a.png is still good, so the exception comes from the spoilt logo. During opening
    // the error is thrown instead of reported, since there is no earlier preview to keep.
    EXPECT_THROW(OpenEditor(same, Options({Dir.filePath(QStringLiteral("a.png"))}, NoResize())), EBrimzel);
}

TEST_F(WatermarkEditor, ColourButtonsOpenThePickerWithTheirDefaults)
{
    auto editor = OpenEditor(TextStyle(QStringLiteral("x")), {});
    QList<TColor> defaults;
    // Takes the place of the colour dialog. `color` is both input and result, the second argument
    // is the button's default, and returning true means the choice was accepted.
    editor->SetColorChooser([&](TColor &color, TColor defaultColor) {
        defaults.append(defaultColor);
        color = 0x00123456;
        return true;
    });
    auto *transparent = Child<QCheckBox>(editor.get(), "cbBackgroundTransparent");
    // Checked beforehand so that the clicks can show the difference: choosing a text colour leaves
    // the box alone, while choosing a background colour clears it.
    transparent->setChecked(true);
    Child<TColorButton>(editor.get(), "JvColorButtonText")->click();
    EXPECT_TRUE(transparent->isChecked());
    Child<TColorButton>(editor.get(), "JvColorButtonBackground")->click();
    EXPECT_FALSE(transparent->isChecked());
    Child<TColorButton>(editor.get(), "jvcbImageColorTransparent")->click();
    // In the order of the clicks: black for the text, white for the background, black for the
    // picture's transparent colour.
    EXPECT_EQ(defaults, (QList<TColor>{0x00000000, 0x00FFFFFF, 0x00000000}));
    TWatermarkStyle saved;
    editor->SaveSettingsTo(saved);
    EXPECT_EQ(saved.TextColor, 0x00123456u);
    EXPECT_EQ(saved.BackgroundColor, 0x00123456u);
    EXPECT_EQ(saved.ColorTransparency, 0x00123456u);

    SCOPED_TRACE("Cancel in the picker changes nothing");
    editor->SetColorChooser([](TColor &color, TColor) {
        // The colour is changed even though the answer is false, so the editor must go by the
        // answer and drop the value.
        color = 0x00ABCDEF;
        return false;
    });
    transparent->setChecked(true);
    Child<TColorButton>(editor.get(), "JvColorButtonBackground")->click();
    EXPECT_TRUE(transparent->isChecked());
    EXPECT_EQ(Child<TColorButton>(editor.get(), "JvColorButtonBackground")->Color(), 0x00123456u);
}

TEST_F(WatermarkEditor, DefaultKeepsUseTransparencyAndSavesNoFaceAndSizeEight)
{
    TWatermarkStyle style = TextStyle(QStringLiteral("x"));
    style.UseTransparency = true;
    style.ColorTransparency = 0x0000FF00;
    style.Opacity = 20;
    style.FontStyle = fsBold | fsUnderline;
    style.BackgroundTransparent = true;
    style.TextPositionType = tptPersonalized;
    // The order of the fields is horizontal and vertical position, horizontal and vertical value,
    // then horizontal and vertical unit.
    style.TextPositionPersonalized = {hpRight, vpBottom, 30, 40, pptPercentage, pptPercentage};
    auto editor = OpenEditor(style, {});
    Child<QPushButton>(editor.get(), "btDefault")->click();
    // Starts as a copy of the style because SaveSettingsTo leaves type, text and picture alone;
    // those must come from the caller, as on OK.
    TWatermarkStyle saved = style;
    editor->SaveSettingsTo(saved);
    TWatermarkStyle expected; // the defaults, with the picture key kept
    expected.WatermarkType = style.WatermarkType;
    expected.Text = style.Text;
    // Default leaves no face selected, and without a face there is no size to choose from, so 8 is
    // saved.
    expected.FontSize = 8;
    expected.UseTransparency = true;
    expected.ColorTransparency = 0x0000FF00;
    EXPECT_EQ(saved, expected);
    EXPECT_FALSE(Child<QComboBox>(editor.get(), "cbFontSizeComboBox")->isEditable());
    auto *value = Child<QSpinBox>(editor.get(), "cxsewppHorizontalValue");
    // The horizontal unit was percentage, with its cap of 100. That 5000 is accepted shows that
    // Default put the unit back to pixels and lifted the bound.
    value->setValue(5000);
    EXPECT_EQ(value->value(), 5000);
}

TEST_F(WatermarkEditor, FaceAndSizeLists)
{
    auto editor = OpenEditor(TextStyle(QStringLiteral("x")), {});
    auto *face = Child<QComboBox>(editor.get(), "cbFont");
    auto *size = Child<QComboBox>(editor.get(), "cbFontSizeComboBox");
    EXPECT_EQ(face->currentText(), kFace);
    EXPECT_GE(face->findText(QStringLiteral("Default")), 0);
    EXPECT_TRUE(size->isEditable());
    EXPECT_EQ(size->count(), 16);
    EXPECT_EQ(size->currentText(), QStringLiteral("20"));
    TWatermarkStyle saved;
    // Text that is not a number does not stop saving; the size falls back to 8.
    size->setEditText(QStringLiteral("abc"));
    editor->SaveSettingsTo(saved);
    EXPECT_EQ(saved.FontSize, 8);
    // Typed and confirmed with Enter: a value, not a new entry of the list.
    size->setFocus();
    size->lineEdit()->selectAll();
    // Real key presses are needed here: an editable combo box can add its text to the list on
    // Enter, which setEditText would not bring out. The count must stay at 16.
    QTest::keyClicks(size->lineEdit(), QStringLiteral("13"));
    QTest::keyClick(size->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(size->count(), 16);
    editor->SaveSettingsTo(saved);
    EXPECT_EQ(saved.FontSize, 13);
    EXPECT_EQ(saved.FontName.ToString(), kFace);

    SCOPED_TRACE("a face that is not installed");
    TWatermarkStyle missing = TextStyle(QStringLiteral("x"));
    missing.FontName.Assign(QStringLiteral("No Such Face 123"));
    auto other = OpenEditor(missing, {});
    EXPECT_EQ(Child<QComboBox>(other.get(), "cbFont")->currentIndex(), -1);
    EXPECT_EQ(Child<QComboBox>(other.get(), "cbFontSizeComboBox")->count(), 0);
    // `saved` still holds the face and the 13 from the first editor, so the empty name and the 8
    // prove that both fields were written.
    other->SaveSettingsTo(saved);
    EXPECT_EQ(saved.FontName.ToString(), QString());
    EXPECT_EQ(saved.FontSize, 8);
}

// A fresh profile's style names no face: the editor shows the sans-serif
// face and the size it is drawn with, and OK keeps them.
TEST_F(WatermarkEditor, StyleWithoutAFaceShowsTheFallbackFace)
{
    const QString fallback = FallbackFontFace();
    ASSERT_FALSE(fallback.isEmpty());
    EXPECT_EQ(fallback, kFace); // the system's sans-serif face here
    // Face and Size are what the style stores, Shown and ShownSize what the lists and the saved
    // style must hold. A size of 0 becomes the default size, while 14 is kept even without a face.
    // A foundry in brackets is dropped, so the plain family name is what gets saved.
    const struct {
        const char *Name;
        QString Face;
        int Size;
        QString Shown;
        int ShownSize;
    } cases[] = {
        {"fresh profile", QString(), 0, fallback, DefaultFontPointSize()},
        {"no face, a size", QString(), 14, fallback, 14},
        {"a face with its foundry", kFace + QStringLiteral(" [PfEd]"), 20, kFace, 20},
        {"plain family", kFace, 12, kFace, 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        TWatermarkStyle style;
        style.WatermarkType = wtText;
        style.FontName.Assign(c.Face);
        style.FontSize = c.Size;
        auto editor = OpenEditor(style, {});
        EXPECT_EQ(Child<QComboBox>(editor.get(), "cbFont")->currentText(), c.Shown);
        EXPECT_EQ(Child<QComboBox>(editor.get(), "cbFontSizeComboBox")->currentText(), QString::number(c.ShownSize));
        TWatermarkStyle saved = style;
        editor->SaveSettingsTo(saved);
        EXPECT_EQ(saved.FontName.ToString(), c.Shown);
        EXPECT_EQ(saved.FontSize, c.ShownSize);
    }
}

// Stored values a spin edit cannot show stay as stored on OK unless the user
// sets the control: an opacity of -1 draws opaque, 0 would draw nothing.
TEST_F(WatermarkEditor, OutOfRangeStoredValuesAreKeptUntilSet)
{
    TWatermarkStyle style = TextStyle(QStringLiteral("x"));
    style.WatermarkType = wtImage;
    style.Opacity = -1;
    style.TextPositionType = tptPersonalized;
    style.TextPositionPersonalized = {hpLeft, vpTop, -30, 250, pptPixels, pptPercentage};
    style.TextOpacity = 300;
    style.Scale = 5000;
    style.Margin = -7;
    // A number outside the enumeration, as a stored setting may contain. The 0xF0 below likewise
    // sets bits beyond teShadow and teOutline, and these must survive saving too.
    style.ScaleReference = TWatermarkScaleReference(9);
    style.TextEffects = 0xF0 | teOutline;
    {
        SCOPED_TRACE("untouched");
        auto editor = OpenEditor(style, {});
        // The control can show no less than 0, so the -1 appears as 0. Saving what is shown would
        // turn an opaque picture into an invisible one.
        EXPECT_EQ(Child<QSpinBox>(editor.get(), "cxseImageOpacity")->value(), 0);
        EXPECT_TRUE(Child<QCheckBox>(editor.get(), "cbTextOutline")->isChecked());
        TWatermarkStyle saved = style;
        editor->SaveSettingsTo(saved);
        EXPECT_EQ(saved.Opacity, -1);
        EXPECT_EQ(saved.TextOpacity, 300);
        EXPECT_EQ(saved.Scale, 5000);
        EXPECT_EQ(saved.Margin, -7);
        EXPECT_EQ(saved.ScaleReference, 9);
        EXPECT_EQ(saved.TextEffects, 0xF0 | teOutline);
        EXPECT_EQ(saved.TextPositionPersonalized.HorizontalValue, -30);
        // Above 100 % comes down to 100, as a unit change does.
        EXPECT_EQ(saved.TextPositionPersonalized.VerticalValue, 100);
    }
    {
        SCOPED_TRACE("set by the user, even to the value shown");
        auto editor = OpenEditor(style, {});
        auto *opacity = Child<QSpinBox>(editor.get(), "cxseImageOpacity");
        // The control already shows 0, and a spin box sends no change signal when it is set to the
        // value it has. Going through 40 makes the final 0 count as set by the user.
        opacity->setValue(40);
        opacity->setValue(0);
        TWatermarkStyle saved = style;
        editor->SaveSettingsTo(saved);
        EXPECT_EQ(saved.Opacity, 0);
    }
    {
        SCOPED_TRACE("Default");
        auto editor = OpenEditor(style, {});
        Child<QPushButton>(editor.get(), "btDefault")->click();
        TWatermarkStyle saved = style;
        editor->SaveSettingsTo(saved);
        EXPECT_EQ(saved.Opacity, 100);
        EXPECT_EQ(saved.TextPositionPersonalized.HorizontalValue, 0);
        EXPECT_EQ(saved.TextOpacity, 100);
        EXPECT_EQ(saved.Scale, 0);
        EXPECT_EQ(saved.Margin, 0);
        EXPECT_EQ(saved.ScaleReference, srWidth);
        // Only the two effects that have a check box are looked at; nothing is claimed about the
        // other bits.
        EXPECT_EQ(saved.TextEffects & (teShadow | teOutline), 0);
    }
}

// The preview's Copy entry reads the language's copy text, whatever the
// language (a third one included).
TEST_F(WatermarkEditor, CopyEntryTakesTheLanguagesText)
{
    const QString key = QStringLiteral("@cxEditConsts.cxSMenuItemCaptionCopy");
    const QString before = LibraryTexts::text(key);
    // Must come before the editor is opened, which takes the text over into its action. The table
    // is shared by the whole program, so the old text is put back straight afterwards, and the
    // action keeps the new one.
    LibraryTexts::setText(key, QStringLiteral("&Kopieren"));
    auto editor = OpenEditor(TextStyle(QStringLiteral("x")), {});
    LibraryTexts::setText(key, before);
    auto *copy = editor->findChild<QAction *>(QStringLiteral("miCopyPreview"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), QStringLiteral("&Kopieren"));
}

TEST_F(WatermarkEditor, PredefinedPositionShowsTheCheckedOneInBold)
{
    auto editor = OpenEditor(TextStyle(QStringLiteral("x")), {});
    EXPECT_TRUE(Child<QRadioButton>(editor.get(), "rbBottomRight")->font().bold());
    EXPECT_FALSE(Child<QRadioButton>(editor.get(), "rbTopLeft")->font().bold());
    Child<QRadioButton>(editor.get(), "rbTopMiddle")->click();
    EXPECT_TRUE(Child<QRadioButton>(editor.get(), "rbTopMiddle")->font().bold());
    EXPECT_FALSE(Child<QRadioButton>(editor.get(), "rbBottomRight")->font().bold());
    // The right-to-left layout puts the button's round mark to the right of its caption.
    EXPECT_EQ(Child<QRadioButton>(editor.get(), "rbBottomRight")->layoutDirection(), Qt::RightToLeft);
}

TEST_F(WatermarkEditor, DoubleClickWritesTheWholeSampleAndClosingRemovesIt)
{
    QList<QUrl> opened;
    // Records the address instead of starting a program. `opened` is a local variable, which is
    // why TearDown removes the opener again.
    SetShellOpener([&](const QUrl &url) {
        opened.append(url);
        return true;
    });
    auto editor = OpenEditor(TextStyle(QStringLiteral("Corner")),
                             Options({WritePng(QStringLiteral("a.png"), 300, 200)}, NoResize()));
    // The name is fixed before anything is written, so the test can put a link in its place first.
    // The link also needs the instance's folder to exist by now.
    const QString file = editor->TemporaryFileName();
    EXPECT_EQ(QFileInfo(file).fileName(),
              QStringLiteral("brimzel_%1.jpg").arg(QDate::currentDate().toString(QStringLiteral("yyyy_MM_dd"))));
    // In this instance's own folder inside the temporary folder.
    EXPECT_EQ(QFileInfo(QFileInfo(file).absolutePath()).absolutePath(), QFileInfo(Dir.path()).absoluteFilePath());
    // A link planted where the file goes is replaced, never written through.
    const QString victim = Dir.filePath(QStringLiteral("victim.txt"));
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    ASSERT_TRUE(QFile::link(victim, file));

    editor->OpenPreviewFile();
    ASSERT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(file)});
    EXPECT_FALSE(QFileInfo(file).isSymLink());
    TRasterImage written;
    LoadJpegFile(file, written);
    // The file holds the complete sample of 300 x 200, not just the region shown as the preview.
    EXPECT_EQ(written.Width(), 300);
    EXPECT_EQ(written.Height(), 200);
    QFile f(victim);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep me"));

    editor->reject();
    EXPECT_FALSE(QFileInfo::exists(file));
}

// What the editor shows is what a run writes: the preview's pixels equal the
// same region of the run's PNG output, for a text and for a picture.
struct SameAsRunRow {
    const char *name;
    bool picture;
    bool relative = false; // sized and placed relative to the output, text with effects and photo codes
    bool transparent = false; // a picture with a transparent ground and half-transparent edges
    friend void PrintTo(const SameAsRunRow &row, std::ostream *os) { *os << row.name; }
};
// Each row opens the editor and runs the batch with the same file and the same pass settings, then
// compares the two results inside the preview region.
class PreviewEqualsRun : public WatermarkEditor, public ::testing::WithParamInterface<SameAsRunRow> {};

TEST_P(PreviewEqualsRun, PixelForPixel)
{
    const QStringList files{WriteJpeg(QStringLiteral("Photo.JPG"), 1000, 700)};
    TJobSettings job;
    // The path ends with a slash because the name of the output file is simply appended to it
    // further down.
    job.OutputFolder = Dir.filePath(QStringLiteral("out")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(job.OutputFolder));
    job.Output.Width = 500;
    job.Output.Height = 500;
    job.Output.OutputFormat = ofPng;
    job.Output.Suffix = QStringLiteral("_w");
    TWatermarkStyle style = TextStyle(QStringLiteral("%ORIGINALNAME% -> %DESTINATIONNAME%"));
    style.FontStyle = fsBold | fsItalic | fsUnderline;
    style.TextPositionType = tptPersonalized;
    style.TextPositionPersonalized = {hpRight, vpTop, 10, 20, pptPixels, pptPercentage};
    // These settings replace the absolute position from above. A picture row keeps the scale, the
    // margin and the corner, while its text settings have no effect on the output.
    if (GetParam().relative) {
        style.Text.Assign(QStringLiteral("%CAMERA% %TAKEN%yyyy-mm-dd% %SHUTTER%"));
        style.TextPositionType = tptPredefined;
        style.TextPositionPredefined = TpBottomRight;
        style.Scale = 400;
        style.ScaleReference = srShortEdge;
        style.Margin = 30;
        style.TextEffects = teShadow | teOutline;
        style.TextOpacity = 80;
        style.TextColor = 0x00FFFFFF;
        style.BackgroundTransparent = true;
        // The metadata goes into the photo before the editor and the run read it, so both expand
        // the placeholders from the same values. The model already begins with the maker's name,
        // and the expected text has that name once.
        Exiv2::Image::AutoPtr file = Exiv2::ImageFactory::open(QFile::encodeName(files.first()).toStdString());
        file->readMetadata();
        Exiv2::ExifData exif;
        exif["Exif.Image.Make"] = "Canon";
        exif["Exif.Image.Model"] = "Canon EOS R6";
        exif["Exif.Photo.DateTimeOriginal"] = "2025:08:09 10:11:12";
        exif["Exif.Photo.ExposureTime"] = Exiv2::URational(1, 500);
        file->setExifData(exif);
        file->writeMetadata();
    }
    if (GetParam().picture) {
        style.WatermarkType = wtImage;
        style.Image.Assign(WritePng(QStringLiteral("logo.png"), 60, 45));
        style.Opacity = 60;
        style.UseTransparency = true;
        // The logo comes from Gradient, whose pixel at 0, 0 is pure black. The key colour
        // therefore matches a real pixel of the picture.
        style.ColorTransparency = 0x00000000;
    }
    if (GetParam().transparent) {
        // A logo whose corners are clear (black underneath) and whose rim is
        // half transparent: the preview must show neither black corners nor
        // anything the run does not write.
        TRasterImage logo(60, 45, ifTrueColor);
        // Everything starts fully clear; the loop then gives alpha only to a disc around the
        // centre.
        logo.AllocateAlpha(0);
        for (int y = 0; y < 45; ++y)
            for (int x = 0; x < 60; ++x) {
                // r2 is the squared distance from the point 30, 22. At x = 48, y = 22 it is 324,
                // between 289 and 400, so the pixel is half transparent. Nearer ones are opaque,
                // and at x = 51 it is 441, so the pixel stays clear.
                const int dx = x - 30, dy = y - 22, r2 = dx * dx + dy * dy;
                if (r2 < 20 * 20) {
                    logo.SetPixel(x, y, PackRGB(220, 30, 30));
                    logo.AlphaLine(y)[x] = r2 < 17 * 17 ? 255 : 128;
                }
            }
        const QString path = Dir.filePath(QStringLiteral("clear-logo.png"));
        SavePngFile(logo, path);
        style.Image.Assign(path);
        // With no key colour and full opacity, the alpha values alone decide what shows through.
        style.UseTransparency = false;
        style.Opacity = 100;
    }
    // Has to be complete before the editor opens: Options copies job.Output, and later changes to
    // the job would not reach the sample.
    job.Output.WatermarkStyle = style;

    auto editor = OpenEditor(style, Options(files, job.Output));
    ASSERT_EQ(Errors, QStringList());
    if (GetParam().relative && !GetParam().picture)
        EXPECT_EQ(editor->WorkingStyle().Text.ToString(), QStringLiteral("Canon EOS R6 2025-08-09 1/500 s"));
    TQuietObserver observer;
    const TRunResult result = RunBatch(job, files, observer);
    ASSERT_EQ(result.Outcome, roCompleted) << result.ErrorText.toStdString();

    TRasterImage output;
    LoadPngFile(job.OutputFolder + QStringLiteral("Photo_w.png"), output);
    // Equal sizes come first, because the region is measured on the editor's sample and then used
    // to read pixels from the run's output.
    ASSERT_EQ(output.Width(), editor->WatermarkedSample().Width());
    ASSERT_EQ(output.Height(), editor->WatermarkedSample().Height());
    const QRect region = editor->PreviewRegion();
    const QImage preview = editor->PreviewImage();
    ASSERT_FALSE(region.isEmpty());
    ASSERT_EQ(preview.size(), region.size());
    // Counted instead of checked pixel by pixel, so a mismatch gives one message with its extent.
    // The mask removes the alpha byte of the preview's pixel, and adding the region's corner gives
    // the matching place in the output.
    int differing = 0;
    for (int y = 0; y < region.height(); ++y)
        for (int x = 0; x < region.width(); ++x)
            if ((preview.pixel(x, y) & 0xFFFFFF) != output.GetPixel(region.x() + x, region.y() + y))
                ++differing;
    EXPECT_EQ(differing, 0);
    // The watermark is really in the region: it differs from the plain sample.
    TWatermarkSample plain;
    // The loader returns the sample without a watermark, resized just like the output.
    ASSERT_TRUE(LoadWatermarkSample(files, job.Output, plain));
    int marked = 0;
    for (int y = 0; y < region.height(); ++y)
        for (int x = 0; x < region.width(); ++x)
            if ((preview.pixel(x, y) & 0xFFFFFF) != plain.Image.GetPixel(region.x() + x, region.y() + y))
                ++marked;
    // Without this, a preview and a run that both left the watermark out would pass as equal.
    EXPECT_GT(marked, 100);
    if (GetParam().transparent) {
        // Nothing of the black under the logo's clear corners shows: every
        // changed pixel is the logo's red laid over the sample.
        int dark = 0;
        for (int y = 0; y < region.height(); ++y)
            for (int x = 0; x < region.width(); ++x) {
                const QRgb p = preview.pixel(x, y);
                const TPixelRGB was = plain.Image.GetPixel(region.x() + x, region.y() + y);
                // Laying red 220 over a pixel gives a red between the old value and 220. Over 100,
                // a half-transparent rim gives 160, but black at half strength would give 50,
                // below both limits, and be counted.
                if ((p & 0xFFFFFF) != was)
                    dark += qRed(p) < int(RedOf(was)) && qRed(p) < 220;
            }
        EXPECT_EQ(dark, 0);
    }
}

// Flags left out of a row stay false. The rows cover text and picture, each with absolute and
// relative placing, and the logo with alpha in both ways.
INSTANTIATE_TEST_SUITE_P(Rows, PreviewEqualsRun,
                         ::testing::Values(SameAsRunRow{"Text", false}, SameAsRunRow{"Picture", true},
                                           SameAsRunRow{"RelativeTextWithEffects", false, true},
                                           SameAsRunRow{"RelativePicture", true, true},
                                           SameAsRunRow{"TransparentPicture", true, false, true},
                                           SameAsRunRow{"RelativeTransparentPicture", true, true, true}),
                         [](const auto &info) { return std::string(info.param.name); });
