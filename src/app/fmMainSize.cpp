// SPDX-License-Identifier: GPL-3.0-or-later
// The size mode of each pass: the classic width x height box, or one number
// (long edge, short edge, percentage, megapixels) in the box of that mode.
#include "app/fmMain.h"

#include "app/fmMainCommon.h"
#include "batch/SizeMode.h"

#include <array>

using namespace MainWindow;

namespace {

struct TSizeControls {
    QLabel *Label;
    QComboBox *Mode;
    QStackedWidget *Value; // a blank page for the box, then one page per mode
    QSpinBox *LongEdge;
    QSpinBox *ShortEdge;
    QDoubleSpinBox *Scale;
    QDoubleSpinBox *Megapixels;
    // The width x height box and what only it uses.
    std::array<QWidget *, 7> BoxOnly;
    QCheckBox *Crop;
};

TSizeControls ControlsOf(TBrimzelMain &w, TPassKind pass)
{
    if (pass == pkOutput)
        return {w.lOutputSizeMode,
                w.cbOutputSizeMode,
                w.swOutputSizeValue,
                w.seOutputLongEdge,
                w.seOutputShortEdge,
                w.seOutputScale,
                w.seOutputMegapixels,
                {w.seOutputWidth, w.seOutputHeight, w.Label1, w.Label2, w.Label3, w.Label4, w.cbOutputRatio},
                w.cbOutputCutIfKeepRatio};
    return {w.lMinSizeMode,
            w.cbMinSizeMode,
            w.swMinSizeValue,
            w.seMinLongEdge,
            w.seMinShortEdge,
            w.seMinScale,
            w.seMinMegapixels,
            {w.seMinWidth, w.seMinHeight, w.Label7, w.Label8, w.Label9, w.Label10, w.cbMinRatio},
            w.cbMinCutIfKeepRatio};
}

} // namespace

void TBrimzelMain::ConnectSizeModes()
{
    for (TPassKind pass : {pkOutput, pkThumbnail}) {
        const TSizeControls c = ControlsOf(*this, pass);
        const auto edit = [this, pass](auto change) {
            if (!FUpdating)
                FState.EditJob([&](TJobSettings &job) { change(pass == pkOutput ? job.Output : job.Thumbnail); });
        };
        connect(c.Mode, &QComboBox::currentIndexChanged, this, [this, pass, edit](int index) {
            if (index >= smBox && index <= kLastSizeMode)
                edit([index](TPassSettings &p) { p.SizeMode = TSizeMode(index); });
            // Back to the box: its controls come back as ticking Resize
            // brings them back.
            if (index == smBox)
                pass == pkOutput ? cbResizeIMGClick() : cbResizeThumbnailClick();
            else
                SizeModeChange(pass);
        });
        connect(c.LongEdge, &QSpinBox::valueChanged, this,
                [edit](int v) { edit([v](TPassSettings &p) { p.LongEdge = v; }); });
        connect(c.ShortEdge, &QSpinBox::valueChanged, this,
                [edit](int v) { edit([v](TPassSettings &p) { p.ShortEdge = v; }); });
        connect(c.Scale, &QDoubleSpinBox::valueChanged, this,
                [edit](double v) { edit([v](TPassSettings &p) { p.ScalePercent = ToHundredths(v); }); });
        connect(c.Megapixels, &QDoubleSpinBox::valueChanged, this,
                [edit](double v) { edit([v](TPassSettings &p) { p.Megapixels = ToHundredths(v); }); });
    }
}

void TBrimzelMain::UpdateSizeModesFromState()
{
    for (TPassKind pass : {pkOutput, pkThumbnail}) {
        const TSizeControls c = ControlsOf(*this, pass);
        const TPassSettings &p = FState.Pass(pass);
        // A changed mode runs the box's handler, as choosing it would.
        c.Mode->setCurrentIndex(p.SizeMode >= smBox && p.SizeMode <= kLastSizeMode ? int(p.SizeMode) : 0);
        c.LongEdge->setValue(p.LongEdge);
        c.ShortEdge->setValue(p.ShortEdge);
        c.Scale->setValue(p.ScalePercent);
        c.Megapixels->setValue(p.Megapixels);
    }
}

void TBrimzelMain::SizeModeChange(TPassKind pass)
{
    const TSizeControls c = ControlsOf(*this, pass);
    const bool resizes = pass == pkOutput ? cbResizeIMG->isChecked()
                                          : cbResizeThumbnail->isChecked() && cbMakeMin->isChecked();
    const int mode = c.Mode->currentIndex();
    c.Label->setEnabled(resizes);
    c.Mode->setEnabled(resizes);
    // The pages keep one size, so the row does not move when the mode does.
    c.Value->setCurrentIndex(mode >= smBox && mode <= kLastSizeMode ? mode : smBox);
    c.Value->setEnabled(resizes);
    // In the box mode the classic rules of the Resize and ratio boxes hold
    // as they are; any other mode has no use for the box.
    if (mode != smBox) {
        for (QWidget *w : c.BoxOnly)
            w->setEnabled(false);
        c.Crop->setEnabled(false);
    }
}
