// SPDX-License-Identifier: GPL-3.0-or-later
// The size mode boxes of the main window: the chosen mode shows its own
// number box and writes through to the state, the width x height box and its
// ratio boxes rest while another mode sizes the images, and a state changed
// elsewhere (a configuration, the command line) shows in the boxes.
#include "AppTestSupport.h"
#include "../settings/SettingsTestUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace {

QStringList Shown(std::initializer_list<QWidget *> boxes)
{
    QStringList shown;
    for (QWidget *box : boxes)
        if (!box->isHidden())
            shown << box->objectName();
    return shown;
}

QStringList Enabled(std::initializer_list<QWidget *> controls)
{
    QStringList enabled;
    for (QWidget *c : controls)
        if (c->isEnabled())
            enabled << c->objectName();
    return enabled;
}

} // namespace

TEST(MainWindowSizeMode, EachModeShowsItsNumberAndRestsTheBox)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    const auto numbers = {static_cast<QWidget *>(w.seOutputLongEdge), static_cast<QWidget *>(w.seOutputShortEdge),
                          static_cast<QWidget *>(w.seOutputScale), static_cast<QWidget *>(w.seOutputMegapixels)};
    const auto box = {static_cast<QWidget *>(w.seOutputWidth), static_cast<QWidget *>(w.seOutputHeight),
                      static_cast<QWidget *>(w.cbOutputRatio), static_cast<QWidget *>(w.cbOutputCutIfKeepRatio)};
    EXPECT_EQ(w.cbOutputSizeMode->currentIndex(), 0);
    EXPECT_TRUE(Shown(numbers).isEmpty());

    const struct {
        int Item;
        const char *Box;
    } rows[] = {{1, "seOutputLongEdge"}, {2, "seOutputShortEdge"}, {3, "seOutputScale"}, {4, "seOutputMegapixels"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.Box);
        w.cbOutputSizeMode->setCurrentIndex(r.Item);
        EXPECT_EQ(t.Window->State().Job().Output.SizeMode, TSizeMode(r.Item));
        EXPECT_EQ(Shown(numbers), QStringList{QLatin1String(r.Box)});
        EXPECT_TRUE(w.findChild<QWidget *>(QLatin1String(r.Box))->isEnabled());
        EXPECT_TRUE(Enabled(box).isEmpty());
    }
    w.seOutputMegapixels->setValue(0.75);
    EXPECT_EQ(t.Window->State().Job().Output.Megapixels, 0.75);

    // Resize off rests the mode box too; on again, the mode still rests the box.
    w.cbResizeIMG->click();
    EXPECT_TRUE(Enabled({w.cbOutputSizeMode, w.lOutputSizeMode, w.seOutputMegapixels}).isEmpty());
    w.cbResizeIMG->click();
    EXPECT_EQ(Enabled({w.cbOutputSizeMode, w.seOutputMegapixels, w.seOutputWidth, w.cbOutputCutIfKeepRatio}),
              (QStringList{QStringLiteral("cbOutputSizeMode"), QStringLiteral("seOutputMegapixels")}));

    // Back to the box: everything of the box as before, no number shown.
    w.cbOutputSizeMode->setCurrentIndex(0);
    EXPECT_EQ(Enabled(box).size(), 4);
    EXPECT_TRUE(Shown(numbers).isEmpty());
    EXPECT_EQ(t.Window->State().Job().Output.SizeMode, smBox);
}

TEST(MainWindowSizeMode, ThumbnailModeFromTheStateAndItsSwitches)
{
    TShownWindow t;
    TBrimzelMain &w = *t.Window;
    // As a configuration or /thumbnailslongedge=200 would set it.
    t.Window->State().EditJob([](TJobSettings &job) {
        job.Thumbnail.SizeMode = smLongEdge;
        job.Thumbnail.LongEdge = 200;
    });
    EXPECT_EQ(w.cbMinSizeMode->currentIndex(), 1);
    EXPECT_EQ(w.seMinLongEdge->value(), 200);
    EXPECT_FALSE(w.seMinLongEdge->isHidden());
    // Thumbnails off: nothing of their size can be changed.
    EXPECT_TRUE(Enabled({w.cbMinSizeMode, w.seMinLongEdge, w.seMinWidth}).isEmpty());
    w.cbMakeMin->click();
    EXPECT_EQ(Enabled({w.cbMinSizeMode, w.seMinLongEdge, w.seMinWidth, w.cbMinRatio, w.cbMinCutIfKeepRatio}),
              (QStringList{QStringLiteral("cbMinSizeMode"), QStringLiteral("seMinLongEdge")}));
    // The output pass keeps its own mode.
    EXPECT_EQ(w.cbOutputSizeMode->currentIndex(), 0);
    EXPECT_TRUE(w.seOutputWidth->isEnabled());
}
