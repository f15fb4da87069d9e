// SPDX-License-Identifier: GPL-3.0-or-later
// The size modes as long options: one number for the long or the short side,
// a percentage or a pixel budget, for the output pass and the thumbnails.
// Each row sets the pass's mode and its number, as the main window's size
// mode box and the box beside it do; --stretch, --fit and --crop go back to
// the width x height box.

#include "CliOptions.h"

#include "settings/ProgramState.h"
#include "settings/SizeSettings.h"

// Serves both spellings: the long options pass a bare name such as "scale", CheckSharedOption one
// with a slash. It either returns a number that ReadSizeValue accepted for the mode or throws, so
// callers need no check of their own.
double ReadSizeNumber(const QString &option, TSizeMode mode, const QString &value)
{
    NeedValue(option, value);
    double v = 0;
    if (ReadSizeValue(value, mode, v))
        return v;
    // An edge that could not be read is handed to the whole-number reader for the sake of its
    // message: 3 is below the smallest edge of 5, for instance. Percentages and megapixels may
    // have decimals and get the message below instead.
    if (mode == smLongEdge || mode == smShortEdge)
        ReadWholeNumber(option, value, kMinEdge, kMaxEdge); // throws its message
    const QString shown = option.startsWith(QLatin1Char('/')) ? option : QStringLiteral("--") + option;
    throw ECliUsage{
        CliText("msg_CliDecimalNumber", {shown, SizeValueMinimum(mode), SizeValueMaximum(mode), value})};
}

namespace {

// The crop anchor box's item order.
const char kAnchors[] = "top-left|top|top-right|left|center|right|bottom-left|bottom|bottom-right|smart";

// Shared by the eight edge, scale and megapixel rows, which differ only in the pass, the mode and
// the name shown in messages.
void SetRule(TCliContext &c, TPassKind pass, const char *option, TSizeMode mode, const QString &value)
{
    // Read before the job is edited, so a bad value throws while the settings are still untouched.
    const double v = ReadSizeNumber(QLatin1String(option), mode, value);
    // The lambda captures by reference, so it relies on being run before SetRule returns.
    c.State.EditJob([&](TJobSettings &job) {
        // Has to be a reference, or the changes would go to a copy. Every pass other than pkOutput
        // selects the thumbnails.
        TPassSettings &p = pass == pkOutput ? job.Output : job.Thumbnail;
        // Resizing is switched on as well, so that the size option is enough by itself.
        p.Resize = true;
        p.SizeMode = mode;
        // Only the number of the chosen mode is written and the others keep theirs. After
        // --long-edge=1600 and then --scale=50, LongEdge is still 1600, but SizeMode is smPercent
        // and ScalePercent is 50.
        switch (mode) {
        case smLongEdge:
            p.LongEdge = std::int32_t(v);
            break;
        case smShortEdge:
            p.ShortEdge = std::int32_t(v);
            break;
        case smPercent:
            p.ScalePercent = v;
            break;
        // Stands for smMegapixels, the one mode the rows pass that has no case above. A new mode
        // would end up here too and overwrite Megapixels unless it gets its own case.
        default:
            p.Megapixels = v;
            break;
        }
    });
}

// The size rows name their pass, while --max-file-size and --crop-anchor write to job.Processing,
// which is not divided by pass.
const TLongOption kSizeRows[] = {
    {"long-edge", "N", nullptr, opJob,
     "Resize so that the longer side is N pixels (5 to 50000) and the other follows the image's ratio, for portraits "
     "and landscapes alike; the other side is rounded to the nearest pixel. Replaces the width and height box until "
     "--stretch, --fit or --crop.",
     [](TCliContext &c, const QString &v) { SetRule(c, pkOutput, "long-edge", smLongEdge, v); }},
    {"short-edge", "N", nullptr, opJob,
     "Resize so that the shorter side is N pixels (5 to 50000) and the other follows the image's ratio.",
     [](TCliContext &c, const QString &v) { SetRule(c, pkOutput, "short-edge", smShortEdge, v); }},
    {"scale", "PERCENT", nullptr, opJob,
     "Resize both sides to this percentage of the image's own, 1 to 1000 (\"50\", \"12.5\" or \"50%\"); each side "
     "is rounded to the nearest pixel.",
     [](TCliContext &c, const QString &v) { SetRule(c, pkOutput, "scale", smPercent, v); }},
    {"megapixels", "X", nullptr, opJob,
     "Resize to at most X million pixels (0.01 to 2500, \"2\" or \"0.5\"), keeping the image's ratio: both sides "
     "are scaled by the square root of X million over the image's pixels and rounded to the nearest pixel, or down "
     "when that would exceed the budget.",
     [](TCliContext &c, const QString &v) { SetRule(c, pkOutput, "megapixels", smMegapixels, v); }},
    {"max-file-size", "SIZE", nullptr, opJob,
     "Keep JPEG, lossy WebP and AVIF outputs to at most SIZE bytes (\"500000\", or with K or M for thousands or "
     "millions: \"500K\", \"1.5M\"; 0: no limit): their quality is searched from the format's quality setting down "
     "to 40 in a few encodes, starting from the previous image's answer, and only when even quality 40 is too big "
     "does the image get smaller, in steps. --verbose and --json state the quality of each output.",
     [](TCliContext &c, const QString &v) {
         long long bytes = 0;
         // For "0" the right side is not evaluated and bytes keeps its initial 0, which is stored
         // as no limit. An empty value does reach NeedValue and is refused there; "500K" gives
         // 500000.
         if (v != u"0" && !ParseFileSize(NeedValue(QStringLiteral("max-file-size"), v), bytes))
             throw ECliUsage{CliText("msg_CliFileSize", {QStringLiteral("--max-file-size"), v})};
         c.State.EditJob([bytes](TJobSettings &job) { job.Processing.MaxFileSize = bytes; });
     }},
    {"crop-anchor", "PLACE", kAnchors, opJob,
     "Where crop to fill (--crop, --thumb-crop) keeps its box: top-left, top, top-right, left, center (the default), "
     "right, bottom-left, bottom, bottom-right, or smart: the most detailed stretch of the image (its gradient energy, "
     "measured on a grid of at most 256 points a side, summed across the kept side).",
     [](TCliContext &c, const QString &v) {
         // The position in kAnchors counts from 0: top-left is 0, center 4 and smart 9.
         const int anchor = ReadChoice(QStringLiteral("crop-anchor"), v, kAnchors);
         // The position is cast straight to TCropAnchor, so the names in kAnchors must stay in the
         // order of that enum's values. A name inserted in the middle would shift the meaning of
         // those after it.
         c.State.EditJob([anchor](TJobSettings &job) { job.Processing.CropAnchor = TCropAnchor(anchor); });
     }},
    {"thumb-long-edge", "N", nullptr, opJob, "Thumbnails: the longer side is N pixels (as --long-edge).",
     [](TCliContext &c, const QString &v) { SetRule(c, pkThumbnail, "thumb-long-edge", smLongEdge, v); }},
    {"thumb-short-edge", "N", nullptr, opJob, "Thumbnails: the shorter side is N pixels (as --short-edge).",
     [](TCliContext &c, const QString &v) { SetRule(c, pkThumbnail, "thumb-short-edge", smShortEdge, v); }},
    {"thumb-scale", "PERCENT", nullptr, opJob, "Thumbnails: this percentage of the image's size (as --scale).",
     [](TCliContext &c, const QString &v) { SetRule(c, pkThumbnail, "thumb-scale", smPercent, v); }},
    {"thumb-megapixels", "X", nullptr, opJob, "Thumbnails: at most X million pixels (as --megapixels).",
     [](TCliContext &c, const QString &v) { SetRule(c, pkThumbnail, "thumb-megapixels", smMegapixels, v); }},
};

} // namespace

BRIMZEL_CLI_OPTION_GROUP(11, "Size", kSizeRows);
