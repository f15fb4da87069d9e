// SPDX-License-Identifier: GPL-3.0-or-later
// The colour picker and the font lists.
#include "EditorTestSupport.h"

#include "watermark/ColorWidgets.h"
#include "watermark/FontCombos.h"
#include "watermark/fmSelectColor.h"
#include "watermark/fmWatermark.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

namespace {

// Tests the colour dialog, the font, size and charset lists, and the language entries of both
// watermark dialogs. The fixture builds a new TSelectColor for each test and looks up its spin
// edits, its hue and saturation field and its lightness bar. The tests then change one of these
// controls and check that the others and the selected colour follow. The font tests work on the
// combo boxes and their helper functions directly and need the DejaVu Sans face installed. The
// last test compares the language files with the names of the dialogs' components.
class ColorPicker : public EditorTest {
protected:
    void SetUp() override
    {
        // The base class goes first, because the dialog is built with its Languages object.
        EditorTest::SetUp();
        Picker = std::make_unique<TSelectColor>(Languages.get());
        Red = Child<QSpinBox>(Picker.get(), "cxseRed");
        Green = Child<QSpinBox>(Picker.get(), "cxseGreen");
        Blue = Child<QSpinBox>(Picker.get(), "cxseBlue");
        Field = Picker->findChild<THueSaturationField *>();
        Bar = Picker->findChild<TLightnessBar *>();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use both
        // pointers without checking them.
        ASSERT_NE(Field, nullptr);
        ASSERT_NE(Bar, nullptr);
    }
    // Packs the three spin values with red in the lowest byte: red 18, green 52 and blue 86 give
    // 0x00563412.
    TColor Spins() const
    {
        return TColor(Red->value()) | TColor(Green->value()) << 8 | TColor(Blue->value()) << 16;
    }

    // Owns the dialog. The pointers below refer to widgets inside it and are valid only as long as
    // it lives.
    std::unique_ptr<TSelectColor> Picker;
    QSpinBox *Red = nullptr;
    QSpinBox *Green = nullptr;
    QSpinBox *Blue = nullptr;
    THueSaturationField *Field = nullptr;
    TLightnessBar *Bar = nullptr;
};

} // namespace

TEST_F(ColorPicker, OldSwatchHintAndBothColours)
{
    Picker->SetActualColor(0x00FFFFFF);
    EXPECT_EQ(Child<QLabel>(Picker.get(), "lColorOld")->toolTip(), QStringLiteral("Red: 255 Green: 255 Blue: 255"));
    EXPECT_EQ(Picker->ColorOld(), 0x00FFFFFFu);
    EXPECT_EQ(Picker->ColorSelected(), 0x00FFFFFFu);
    // A second call must replace both the old and the selected colour, not just the selected one.
    Picker->SetActualColor(0x00563412); // red 0x12, green 0x34, blue 0x56
    EXPECT_EQ(Child<QLabel>(Picker.get(), "lColorOld")->toolTip(), QStringLiteral("Red: 18 Green: 52 Blue: 86"));
    EXPECT_EQ(Spins(), 0x00563412u);
    EXPECT_EQ(Picker->windowTitle(), QStringLiteral("A colour selection"));
}

TEST_F(ColorPicker, SpinEditsSetTheNewColourWithinTheirRange)
{
    Picker->SetActualColor(0x00000000);
    // The spin edit limits the value to its range, so 300 becomes 255, and that is the red value
    // which reaches the colour below.
    Red->setValue(300);
    EXPECT_EQ(Red->value(), 255);
    Blue->setValue(-4);
    EXPECT_EQ(Blue->value(), 0);
    Green->setValue(128);
    EXPECT_EQ(Picker->ColorSelected(), 0x000080FFu);
    // Editing changes only the new colour. The old one stays for comparison.
    EXPECT_EQ(Picker->ColorOld(), 0x00000000u);
}

TEST_F(ColorPicker, TheFieldDrivesTheSpinEditsWithoutFeedback)
{
    // The dialog gets its size and is shown before the clicks, since PointOf and XOf turn values
    // into positions on the laid-out widgets.
    Picker->resize(Picker->sizeHint());
    Picker->show();
    Picker->SetActualColor(0x00808080); // grey: lightness 128
    // A pale colour whose hue and saturation do not survive the trip through
    // RGB: were the spins' change events to feed back into the field, its
    // marker would move.
    int hue = -1, saturation = -1;
    QColor picked;
    // Tries a hue every 7 degrees at the low saturation of 12 and stops at the first one that
    // changes on its way through RGB.
    for (int h = 10; h < 360 && hue < 0; h += 7) {
        QTest::mouseClick(Field, Qt::LeftButton, {}, Field->PointOf(h, 12));
        picked = QColor::fromHsl(Field->Hue(), Field->Saturation(), Bar->Lightness());
        // Building the colour again from its packed RGB value drops the exact hue and saturation,
        // just as reading the spin edits would.
        const QColor trip(picked.rgb());
        if (trip.hslHue() != Field->Hue() || trip.hslSaturation() != Field->Saturation()) {
            // The field must still show the hue that was clicked, not the one worked out again
            // from RGB.
            ASSERT_EQ(Field->Hue(), h);
            hue = Field->Hue();
            saturation = Field->Saturation();
        }
    }
    // If no hue had changed on the way, the test would prove nothing, so that counts as a failure.
    ASSERT_GE(hue, 0);
    EXPECT_EQ(Picker->ColorSelected(), QColorToTColor(picked));
    EXPECT_EQ(Spins(), QColorToTColor(picked));

    // The bar changes the lightness the same way.
    QTest::mouseClick(Bar, Qt::LeftButton, {}, QPoint(Bar->XOf(60), Bar->height() / 2));
    // Uses the lightness the bar reports, so the check does not depend on the click hitting 60
    // exactly.
    const QColor darker = QColor::fromHsl(hue, saturation, Bar->Lightness());
    EXPECT_EQ(Picker->ColorSelected(), QColorToTColor(darker));
    EXPECT_EQ(Spins(), QColorToTColor(darker));
    EXPECT_EQ(Field->Hue(), hue);
    EXPECT_EQ(Field->Saturation(), saturation);
}

TEST_F(ColorPicker, PickingInTheFieldAtBlackBringsTheLightnessToTheMiddle)
{
    Picker->resize(Picker->sizeHint());
    Picker->show();
    Picker->SetActualColor(0x00000000);
    // At lightness 0 every hue is black, so a click in the field would have no visible effect if
    // the lightness stayed where it was.
    QTest::mouseClick(Field, Qt::LeftButton, {}, Field->PointOf(120, 255));
    EXPECT_EQ(Bar->Lightness(), 128);
    EXPECT_EQ(Picker->ColorSelected(), QColorToTColor(QColor::fromHsl(120, 255, 128)));
}

TEST_F(ColorPicker, DefaultSelectsTheDefaultColourAndShowsOnlyWhenSet)
{
    Picker->SetActualColor(0x00123456);
    Picker->show();
    EXPECT_FALSE(Child<QPushButton>(Picker.get(), "sbDefault")->isVisible());
    // The dialog is hidden and shown again so that the button's visibility is checked with the
    // default colour already set.
    Picker->hide();
    Picker->SetDefaultColor(0x00FFFFFF);
    Picker->show();
    auto *button = Child<QPushButton>(Picker.get(), "sbDefault");
    EXPECT_TRUE(button->isVisible());
    button->click();
    EXPECT_EQ(Picker->ColorSelected(), 0x00FFFFFFu);
    // The default button changes the selection only. The old colour remains the one set at the
    // start.
    EXPECT_EQ(Picker->ColorOld(), 0x00123456u);
    EXPECT_EQ(Spins(), 0x00FFFFFFu);
}

TEST(FontLists, ScalableFaceOffersTheSixteenSizes)
{
    EXPECT_TRUE(IsTrueTypeFont(QStringLiteral("DejaVu Sans")));
    // Face names are compared without regard to case.
    EXPECT_TRUE(IsTrueTypeFont(QStringLiteral("dejavu sans")));
    EXPECT_FALSE(IsTrueTypeFont(QStringLiteral("No Such Face 123")));
    EXPECT_FALSE(IsTrueTypeFont(QString()));
    TFontSizeComboBox sizes;
    sizes.SetFontName(QStringLiteral("DejaVu Sans"));
    QList<int> listed;
    for (int i = 0; i < sizes.count(); ++i)
        listed.append(sizes.itemText(i).toInt());
    EXPECT_EQ(listed, TFontSizeComboBox::ScalableSizes());
    EXPECT_EQ(listed.size(), 16);
    EXPECT_GT(sizes.PixelsPerInch(), 0);
    sizes.SetFontName(QStringLiteral("No Such Face 123"));
    // An unknown face empties the list, so the sizes of the previous face do not linger.
    EXPECT_EQ(sizes.count(), 0);
}

TEST(FontLists, CurrentTextStaysSelectedOnlyWhenListed)
{
    TFontSizeComboBox sizes;
    sizes.setEditable(true);
    // 13 is not among the offered sizes. The typed text has to survive the rebuild while no entry
    // is selected.
    sizes.setEditText(QStringLiteral("13"));
    sizes.SetFontName(QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(sizes.currentIndex(), -1);
    EXPECT_EQ(sizes.currentText(), QStringLiteral("13"));
    sizes.setEditText(QStringLiteral("14"));
    sizes.BuildSizeList();
    EXPECT_EQ(sizes.currentText(), QStringLiteral("14"));
    EXPECT_EQ(sizes.currentIndex(), sizes.findText(QStringLiteral("14")));
}

TEST(FontLists, BitmapFaceSizesRoundHalvesToEvenAndStaySorted)
{
    struct Row {
        int cell, leading, ppi, points;
    };
    // The size is the cell height less the leading, times 72 over the resolution. (13 - 3) * 72 /
    // 96 is 7.5 and rounds to the even 8, while 17 * 72 / 96 is 12.75 and gives 13.
    const Row rows[] = {{13, 3, 96, 8}, {16, 3, 96, 10}, {19, 3, 96, 12}, {15, 3, 96, 9}, {17, 0, 96, 13}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.cell);
        EXPECT_EQ(BitmapFaceSize(r.cell, r.leading, r.ppi), r.points);
    }
    QList<int> sizes;
    // The sizes arrive unsorted and with repeats. Each insertion has to find its place and drop a
    // size that is already there.
    for (int s : {12, 8, 10, 10, 8})
        InsertFontSize(sizes, s);
    EXPECT_EQ(sizes, (QList<int>{8, 10, 12}));
}

// A bitmap face's list from its unscaled heights: the same rounding as
// BitmapFaceSize (4.5 points is 4, 10.5 is 10), each size once.
TEST(FontLists, BitmapFaceListRoundsItsHeightsHalvesToEven)
{
    // The heights 10 and 11 come to 7.5 and 8.25 points. Both round to 8, which is listed once.
    EXPECT_EQ(BitmapFaceSizes({14, 6, 10, 11}, 96), (QList<int>{4, 8, 10}));
    EXPECT_EQ(BitmapFaceSizes({}, 96), QList<int>{});
}

// A family that several foundries ship is one entry, under its plain name.
TEST(FontLists, FamiliesOfSeveralFoundriesAppearOnce)
{
    // Only a bracketed part at the very end of a name is taken off. Names that differ only in case
    // are merged under the first spelling.
    const struct {
        const char *Name;
        QStringList Families;
        QStringList Names;
    } cases[] = {
        {"two foundries", {"Nimbus Sans [urw]", "Nimbus Sans [UKWN]"}, {"Nimbus Sans"}},
        {"plain and with a foundry", {"DejaVu Sans", "DejaVu Sans [PfEd]"}, {"DejaVu Sans"}},
        {"case aside", {"Noto Sans", "noto sans"}, {"Noto Sans"}},
        {"brackets inside a name stay", {"Odd [x] Face", "Mono"}, {"Odd [x] Face", "Mono"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FontFaceNames(c.Families), c.Names);
    }
    QComboBox faces;
    FillFontFaceList(&faces);
    QStringList shown;
    for (int i = 0; i < faces.count(); ++i)
        shown << faces.itemText(i).toLower();
    // removeDuplicates returns how many entries it removed, so 0 means that no face was listed
    // twice. The names were put in lower case first to find repeats that differ only in case.
    EXPECT_EQ(shown.removeDuplicates(), 0);
    for (const QString &name : std::as_const(shown))
        EXPECT_FALSE(name.endsWith(QLatin1Char(']'))) << name.toStdString();
    // A name with its foundry must still be recognised, although the list shows only the plain
    // name.
    EXPECT_TRUE(IsTrueTypeFont(QStringLiteral("DejaVu Sans [PfEd]")));
}

// The face list opens a dozen rows high, not as tall as the installed faces.
TEST(FontLists, FaceListOpensTwelveRowsHigh)
{
    QComboBox faces;
    FillFontFaceList(&faces);
    // With at least 30 entries the list is longer than the limit, so the height of the popup
    // depends on the limit and not on the installed fonts.
    while (faces.count() < 30)
        faces.addItem(QStringLiteral("Extra %1").arg(faces.count())); // a machine with many faces
    faces.show();
    faces.showPopup();
    QAbstractItemView *view = faces.view();
    const int row = view->sizeHintForRow(0);
    ASSERT_GT(row, 0);
    // Adding half a row before dividing rounds to the nearest whole number of rows. The checks
    // below allow one row less than the limit.
    const int rows = (view->viewport()->height() + row / 2) / row;
    EXPECT_EQ(faces.maxVisibleItems(), 12);
    EXPECT_GE(rows, 11);
    EXPECT_LE(rows, 12);
    faces.hidePopup();
}

TEST(FontLists, CharsetsOfAFaceSortedThenTheDefault)
{
    TFontCharsetComboBox charsets;
    // Set before the face name, so that the list built for the face already includes the default
    // entry.
    charsets.SetAddDefaultCharset(true);
    charsets.SetFontName(QStringLiteral("DejaVu Sans"));
    QStringList names;
    for (int i = 0; i < charsets.count(); ++i)
        names.append(charsets.itemText(i));
    // Fatal, because last() must not be called on an empty list.
    ASSERT_GE(names.size(), 3);
    EXPECT_TRUE(names.contains(QStringLiteral("Cyrillic")));
    EXPECT_TRUE(names.contains(QStringLiteral("Western")));
    EXPECT_LT(names.indexOf(QStringLiteral("Cyrillic")), names.indexOf(QStringLiteral("Western")));
    EXPECT_EQ(names.last(), QStringLiteral("(Default)"));
    EXPECT_EQ(charsets.GetCharset(charsets.count() - 1), TFontCharsetComboBox::kDefaultCharset);
    EXPECT_EQ(charsets.GetCharset(charsets.IndexOfCharset(204)), 204);
    // A charset that is not in the list gives -1.
    EXPECT_EQ(charsets.IndexOfCharset(77), -1);
    // The selected charset survives a rebuild.
    charsets.setCurrentIndex(charsets.IndexOfCharset(204));
    charsets.BuildCharsetList();
    EXPECT_EQ(charsets.GetCharset(charsets.currentIndex()), 204);
    charsets.SetFontName(QStringLiteral("No Such Face 123"));
    // With an unknown face not even the default entry is left.
    EXPECT_EQ(charsets.count(), 0);
}

// Every entry of the dialogs' language sections finds its component, in both
// shipped languages, so a translation reaches every text.
TEST_F(EditorTest, LanguageSectionsApplyWhole)
{
    for (const char *code : {"en", "fr"}) {
        SCOPED_TRACE(code);
        Languages->SetLanguageCode(QString::fromLatin1(code));
        ASSERT_EQ(Languages->LastError(), QString());
        // Both windows are built after the language is set, so they start with its texts.
        TWatermark editor(Languages.get());
        TSelectColor picker(Languages.get());
        const struct {
            QWidget *window;
            QString section;
            QStringList unused; // entries the file carries for components this window does without
        } windows[] = {{&editor, QStringLiteral("TWatermark"), {}},
                       {&picker, QStringLiteral("TSelectColor"), {QStringLiteral("cxbCancel"), QStringLiteral("cxbOk")}}};
        for (const auto &w : windows) {
            const auto entries = Languages->SectionEntries(w.section);
            ASSERT_FALSE(entries.isEmpty());
            for (const auto &entry : entries) {
                // An entry's key is the component name, a dot and the property, so the part before
                // the first dot names the component.
                const QString component = entry.first.section(QLatin1Char('.'), 0, 0);
                // Self stands for the window, which is not among its own children, so the search
                // below would never find it.
                if (component.compare(QStringLiteral("Self"), Qt::CaseInsensitive) == 0
                    || w.unused.contains(component, Qt::CaseInsensitive))
                    continue;
                bool found = false;
                // findChildren goes through nested widgets too, so a component inside a group or
                // page is also found. Names are compared without regard to case.
                for (QObject *child : w.window->findChildren<QObject *>())
                    found = found || child->objectName().compare(component, Qt::CaseInsensitive) == 0;
                EXPECT_TRUE(found) << qPrintable(w.section) << "." << qPrintable(entry.first);
            }
        }
        EXPECT_EQ(editor.windowTitle(), QString::fromLatin1(code) == QStringLiteral("en") ? QStringLiteral("Watermark")
                                                                                         : QStringLiteral("Filigrane"));
        // The lists whose items the language replaced still have a selection.
        EXPECT_EQ(Child<QComboBox>(&editor, "cbwppHorizontalType")->currentIndex(), 0);
    }
}
