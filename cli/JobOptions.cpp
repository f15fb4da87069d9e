// SPDX-License-Identifier: GPL-3.0-or-later
// The job settings as long options. Each action changes the program state as
// the window's control of the same setting does, so a configuration saved
// afterwards holds the same values.

#include "CliOptions.h"

#include "settings/CmdLine.h"
#include "settings/ProgramState.h"

namespace {

// The range of the window's size boxes.
constexpr int kSizeMinimum = 5;
// The bounds for all four size options, --width, --height, --thumb-width and --thumb-height. Their
// help texts spell out 5 and 50000 as plain text, so a change here has to be carried into those
// rows by hand.
constexpr int kSizeMaximum = 50000;

// ReadChoice gives the zero-based place of the word in this list, and the rows cast that number
// straight to TOutputFormat: original is 0, jpg 1, webp 4, tiff 8. A format added in the middle
// shifts all the later ones, so list and enum must change together.
const char kFormats[] = "original|jpg|bmp|png|webp|jxl|avif|heic|tiff"; // item order of the format boxes
// Read row by row across the picture, from top-left as 0 through center as 4 to bottom-right as 8.
// SetPosition casts the place in the list to TTextPosition, so the order has to be that enum's
// order.
const char kPositions[] = "top-left|top|top-right|left|center|right|bottom-left|bottom|bottom-right";

// For options that are meaningless without a value: the folder, the watermark texts and the
// pictures. The two suffix rows do without it on purpose, because an empty suffix is a valid
// setting there.
QString NeedText(const char *option, const QString &value)
{
    return NeedValue(QLatin1String(option), value);
}

// Narrows a job edit to one pass, so that the output and thumbnail rows can share their helpers.
void EditPass(TCliContext &c, TPassKind pass, const std::function<void(TPassSettings &)> &edit)
{
    // Any kind other than pkOutput edits the thumbnail settings. The lambda holds `edit` and
    // `pass` by reference, so it may be called only while EditJob is running and must not be kept
    // for later.
    c.State.EditJob([&](TJobSettings &job) { edit(pass == pkOutput ? job.Output : job.Thumbnail); });
}

// Resize, Respect ratio and Crop boxes of a pass in one step.
void SetMode(TCliContext &c, TPassKind pass, bool resize, bool keepRatio, bool crop)
{
    // The --fit options arrive as true, true, false; --crop as true, true, true; --stretch as
    // true, false, false. Both ratio flags are written each time resizing is on, so --stretch
    // after --crop leaves no crop behind.
    EditPass(c, pass, [=](TPassSettings &p) {
        // With `resize` false this is the only field written: the box mode and the ratio flags
        // keep their values, and a later edit that only switches Resize back on finds them as they
        // were.
        p.Resize = resize;
        if (resize) {
            p.SizeMode = smBox; // the width x height box, not a long edge or percentage
            p.KeepRatio = keepRatio;
            p.CutIfKeepRatio = crop;
        }
    });
}

// Shared by --watermark-position and --thumb-watermark-position; `option` is the name handed on to
// ReadChoice. The watermark type is left alone, so a position by itself turns no watermark on.
void SetPosition(TCliContext &c, TPassKind pass, const char *option, const QString &value)
{
    // Read before the job is opened for editing. "bottom-left", for example, is entry 6 of
    // kPositions and is stored as TTextPosition(6).
    const int position = ReadChoice(QLatin1String(option), value, kPositions);
    EditPass(c, pass, [=](TPassSettings &p) {
        // The type is set together with the place; otherwise a job whose position was of another
        // type would keep that type, and the place chosen here would not be the one selected.
        p.WatermarkStyle.TextPositionType = tptPredefined;
        p.WatermarkStyle.TextPositionPredefined = TTextPosition(position);
    });
}

// Like SetPosition, this writes its one setting and leaves the watermark type as it is, so the
// order of --watermark-opacity and --watermark-picture does not matter to this edit.
void SetOpacity(TCliContext &c, TPassKind pass, const char *option, const QString &value)
{
    const int opacity = ReadWholeNumber(QLatin1String(option), value, 0, 100);
    EditPass(c, pass, [=](TPassSettings &p) { p.WatermarkStyle.Opacity = opacity; });
}

// Each row gives the option's name, the placeholder of its value, the permitted words, its kind,
// the help text and the action. Rows with a null placeholder ignore the string their action
// receives. Where two options write the same field, as --fit and --no-resize do, the action that
// runs last decides.
const TLongOption kOutputRows[] = {
    {"output", "FOLDER", nullptr, opJob, "Destination folder; created when the run starts.",
     [](TCliContext &c, const QString &v) { c.State.SetOutputFolder(ResolveCommandLinePath(NeedText("output", v))); }},
    {"width", "N", nullptr, opJob, "Width of the output images in pixels, 5 to 50000.",
     [](TCliContext &c, const QString &v) {
         // Only the width is written. Resize and the size mode stay as they were, so --width does
         // not by itself switch resizing on; --fit, --crop, --stretch or the loaded settings do
         // that.
         const int n = ReadWholeNumber(QStringLiteral("width"), v, kSizeMinimum, kSizeMaximum);
         EditPass(c, pkOutput, [n](TPassSettings &p) { p.Width = n; });
     }},
    {"height", "N", nullptr, opJob, "Height of the output images in pixels, 5 to 50000.",
     [](TCliContext &c, const QString &v) {
         // Independent of --width: giving one of the two leaves the other at the value the job
         // already holds.
         const int n = ReadWholeNumber(QStringLiteral("height"), v, kSizeMinimum, kSizeMaximum);
         EditPass(c, pkOutput, [n](TPassSettings &p) { p.Height = n; });
     }},
    {"stretch", nullptr, nullptr, opJob, "Resize to exactly the width and height, ignoring the aspect ratio.",
     [](TCliContext &c, const QString &) { SetMode(c, pkOutput, true, false, false); }},
    {"fit", nullptr, nullptr, opJob, "Resize to fit inside the width and height, keeping the aspect ratio.",
     [](TCliContext &c, const QString &) { SetMode(c, pkOutput, true, true, false); }},
    {"crop", nullptr, nullptr, opJob,
     "Keep the aspect ratio and crop so that the image fills the width and height exactly.",
     [](TCliContext &c, const QString &) { SetMode(c, pkOutput, true, true, true); }},
    {"no-resize", nullptr, nullptr, opJob, "Keep the images' size (convert and watermark only).",
     [](TCliContext &c, const QString &) { SetMode(c, pkOutput, false, false, false); }},
    {"format", "FORMAT", kFormats, opJob,
     "Output format: original (the source's own; JPEG for camera raw files), jpg, bmp, png, webp, jxl (JPEG XL), avif, heic or tiff.",
     [](TCliContext &c, const QString &v) {
         // Uses the same kFormats that the row lists as its permitted words, so the two cannot
         // drift apart. "png" gives 3.
         const int f = ReadChoice(QStringLiteral("format"), v, kFormats);
         EditPass(c, pkOutput, [f](TPassSettings &p) { p.OutputFormat = TOutputFormat(f); });
     }},
    {"suffix", "TEXT", nullptr, opJob,
     "Added to each output file's base name; --suffix= sets none.",
     [](TCliContext &c, const QString &v) { EditPass(c, pkOutput, [v](TPassSettings &p) { p.Suffix = v; }); }},
    {"fast", nullptr, nullptr, opJob,
     "Fast mode: JPEG files are shrunk while they are decoded (to no less than twice the target size), then resized as usual, with every option; close to the exact pixels (on detailed photos about 46 dB PSNR against exact mode, 41 dB at worst; above 54 dB on smooth ones), much sooner (the same as /fast).",
     [](TCliContext &c, const QString &) { c.State.SetFastMode(true); }},
    {"on-exists", "POLICY", "ask|skip|overwrite|cancel", opJob,
     "When an output file already exists: ask, skip the file, overwrite it, or cancel the run (the same as /onexists=0, 1, 2, 3).",
     [](TCliContext &c, const QString &v) {
         // The place in the list becomes the policy, so "overwrite" is 2, the number /onexists
         // uses for it. The words stand twice in this row, as permitted words and as the argument
         // here, and both copies must keep the same order.
         c.State.SetOnExists(TOnExistsPolicy(ReadChoice(QStringLiteral("on-exists"), v, "ask|skip|overwrite|cancel")));
     }},
};
BRIMZEL_CLI_OPTION_GROUP(10, "Output", kOutputRows);

const TLongOption kWatermarkRows[] = {
    {"watermark-text", "TEXT", nullptr, opJob,
     "Draw this text on every output image; it may hold the date and file-name codes. Its font and colours are set by the watermark style options below (or a /config file).",
     [](TCliContext &c, const QString &v) {
         // The text is stored before the type selects it. Setting the type also settles a mix of
         // options: with --watermark-picture first and --watermark-text second, the type ends as
         // wtText.
         c.State.SetWatermarkText(pkOutput, NeedText("watermark-text", v));
         c.State.SetWatermarkType(pkOutput, wtText);
     }},
    {"watermark-picture", "FILE", nullptr, opJob,
     "Blend this picture onto every output image.",
     [](TCliContext &c, const QString &v) {
         // The path goes through ResolveCommandLinePath as the output folder's does, and setting
         // the type afterwards makes the picture replace a text chosen earlier.
         c.State.SetWatermarkImage(pkOutput, ResolveCommandLinePath(NeedText("watermark-picture", v)));
         c.State.SetWatermarkType(pkOutput, wtImage);
     }},
    {"no-watermark", nullptr, nullptr, opJob, "No watermark on the output images.",
     [](TCliContext &c, const QString &) { c.State.SetWatermarkType(pkOutput, wtNone); }},
    {"watermark-position", "PLACE", kPositions, opJob,
     "Where the watermark goes: top-left, top, top-right, left, center, right, bottom-left, bottom or bottom-right.",
     [](TCliContext &c, const QString &v) { SetPosition(c, pkOutput, "watermark-position", v); }},
    {"watermark-opacity", "PERCENT", nullptr, opJob, "Opacity of a picture watermark, 0 to 100.",
     [](TCliContext &c, const QString &v) { SetOpacity(c, pkOutput, "watermark-opacity", v); }},
};
BRIMZEL_CLI_OPTION_GROUP(20, "Watermark", kWatermarkRows);

// These rows mirror the output and watermark rows with pkThumbnail. Only the first two call
// SetMakeThumbnails; the thumb- options adjust the pass without asking for it, so
// --thumb-width=160 needs --thumbnails or loaded settings that already make them.
const TLongOption kThumbnailRows[] = {
    {"thumbnails", nullptr, nullptr, opJob, "Make thumbnails in a second pass.",
     [](TCliContext &c, const QString &) { c.State.SetMakeThumbnails(true); }},
    {"no-thumbnails", nullptr, nullptr, opJob, "Make no thumbnails.",
     [](TCliContext &c, const QString &) { c.State.SetMakeThumbnails(false); }},
    {"thumb-width", "N", nullptr, opJob, "Width of the thumbnails in pixels, 5 to 50000.",
     [](TCliContext &c, const QString &v) {
         const int n = ReadWholeNumber(QStringLiteral("thumb-width"), v, kSizeMinimum, kSizeMaximum);
         EditPass(c, pkThumbnail, [n](TPassSettings &p) { p.Width = n; });
     }},
    {"thumb-height", "N", nullptr, opJob, "Height of the thumbnails in pixels, 5 to 50000.",
     [](TCliContext &c, const QString &v) {
         const int n = ReadWholeNumber(QStringLiteral("thumb-height"), v, kSizeMinimum, kSizeMaximum);
         EditPass(c, pkThumbnail, [n](TPassSettings &p) { p.Height = n; });
     }},
    {"thumb-stretch", nullptr, nullptr, opJob, "Thumbnails get exactly the thumbnail size.",
     [](TCliContext &c, const QString &) { SetMode(c, pkThumbnail, true, false, false); }},
    {"thumb-fit", nullptr, nullptr, opJob, "Thumbnails fit inside the thumbnail size, keeping the aspect ratio.",
     [](TCliContext &c, const QString &) { SetMode(c, pkThumbnail, true, true, false); }},
    {"thumb-crop", nullptr, nullptr, opJob, "Thumbnails are cropped to fill the thumbnail size exactly.",
     [](TCliContext &c, const QString &) { SetMode(c, pkThumbnail, true, true, true); }},
    {"thumb-from", "SOURCE", "original|output", opJob,
     "Make thumbnails from the original files or from the files the output pass wrote.",
     [](TCliContext &c, const QString &v) {
         // Compared with 1, the place of "output", rather than cast, so this row does not depend
         // on the numeric values of the source enum.
         c.State.SetThumbnailSource(ReadChoice(QStringLiteral("thumb-from"), v, "original|output") == 1
                                        ? tsFromOutput
                                        : tsFromOriginal);
     }},
    {"thumb-format", "FORMAT", kFormats, opJob, "Thumbnail format: original (JPEG for camera raw files), jpg, bmp, png, webp, jxl, avif, heic or tiff.",
     [](TCliContext &c, const QString &v) {
         // Kept apart from the output's format: --format=webp with --thumb-format=jpg stores 4 in
         // one pass and 1 in the other.
         const int f = ReadChoice(QStringLiteral("thumb-format"), v, kFormats);
         EditPass(c, pkThumbnail, [f](TPassSettings &p) { p.OutputFormat = TOutputFormat(f); });
     }},
    {"thumb-suffix", "TEXT", nullptr, opJob, "Added to each thumbnail's base name (\"_min\" at first).",
     [](TCliContext &c, const QString &v) { EditPass(c, pkThumbnail, [v](TPassSettings &p) { p.Suffix = v; }); }},
    {"thumb-watermark-text", "TEXT", nullptr, opJob, "Draw this text on every thumbnail.",
     [](TCliContext &c, const QString &v) {
         // Touches the thumbnail pass alone; --watermark-text writes to the output pass, so a run
         // can carry a different text on each.
         c.State.SetWatermarkText(pkThumbnail, NeedText("thumb-watermark-text", v));
         c.State.SetWatermarkType(pkThumbnail, wtText);
     }},
    {"thumb-watermark-picture", "FILE", nullptr, opJob, "Blend this picture onto every thumbnail.",
     [](TCliContext &c, const QString &v) {
         c.State.SetWatermarkImage(pkThumbnail, ResolveCommandLinePath(NeedText("thumb-watermark-picture", v)));
         c.State.SetWatermarkType(pkThumbnail, wtImage);
     }},
    {"thumb-no-watermark", nullptr, nullptr, opJob, "No watermark on the thumbnails.",
     [](TCliContext &c, const QString &) { c.State.SetWatermarkType(pkThumbnail, wtNone); }},
    {"thumb-watermark-position", "PLACE", kPositions, opJob, "Where the thumbnails' watermark goes (as --watermark-position).",
     [](TCliContext &c, const QString &v) { SetPosition(c, pkThumbnail, "thumb-watermark-position", v); }},
    {"thumb-watermark-opacity", "PERCENT", nullptr, opJob, "Opacity of the thumbnails' picture watermark, 0 to 100.",
     [](TCliContext &c, const QString &v) { SetOpacity(c, pkThumbnail, "thumb-watermark-opacity", v); }},
};
BRIMZEL_CLI_OPTION_GROUP(30, "Thumbnails", kThumbnailRows);

} // namespace
