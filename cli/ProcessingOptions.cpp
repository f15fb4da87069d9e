// SPDX-License-Identifier: GPL-3.0-or-later
// The processing options as long options: orientation, metadata, colour,
// only shrink, encoder settings, and how a run treats failures, folders,
// up-to-date outputs, dry runs and shards. Each row changes the program state
// as the Processing options dialog (or the slash option) does.

#include "CliOptions.h"
#include "TerminalFrontEnd.h"

#include "common/FileNames.h"
#include "imaging/Transparency.h"
#include "settings/ProcessingSettings.h"
#include "settings/ProgramState.h"

#include <cstdio>

namespace {

// The counterpart of EditPass for settings shared by the whole job. The lambda refers to `edit` by
// reference, so it is valid only during the EditJob call.
void Edit(TCliContext &c, const std::function<void(TProcessingOptions &)> &edit)
{
    c.State.EditJob([&](TJobSettings &job) { edit(job.Processing); });
}

// Actions that take a value read it into a local first and capture it by copy, so the edit itself
// only assigns. Orientation and sharpening have an option for each direction; switches such as
// --keep-icc, --only-shrink and --dry-run only turn a setting on, and no row here turns one off
// again if the loaded settings hold it.
const TLongOption kProcessingRows[] = {
    {"auto-orient", nullptr, nullptr, opJob,
     "Turn JPEG photos upright by their EXIF orientation before resizing; the target box applies to the upright image "
     "(the default).",
     [](TCliContext &c, const QString &) { Edit(c, [](TProcessingOptions &p) { p.AutoOrient = true; }); }},
    {"no-auto-orient", nullptr, nullptr, opJob,
     "Keep JPEG photos as stored, whatever their EXIF orientation says (cancels --auto-orient).",
     [](TCliContext &c, const QString &) { Edit(c, [](TProcessingOptions &p) { p.AutoOrient = false; }); }},
    {"keep-metadata", nullptr, nullptr, opJob,
     "Keep the EXIF, XMP and IPTC metadata in JPEG, PNG, WebP and TIFF outputs (EXIF and XMP in JPEG XL, AVIF and HEIC), without the embedded thumbnail and with the new "
     "pixel dimensions (orientation 1 when --auto-orient turned the image).",
     [](TCliContext &c, const QString &) { Edit(c, [](TProcessingOptions &p) { p.KeepMetadata = true; }); }},
    {"strip-gps", nullptr, nullptr, opJob,
     "With --keep-metadata: leave out where the photo was taken (the EXIF GPS block, the XMP GPS properties and place "
     "names, the IPTC city, province and country) and keep the rest of the metadata.",
     [](TCliContext &c, const QString &) { Edit(c, [](TProcessingOptions &p) { p.StripGps = true; }); }},
    {"keep-icc", nullptr, nullptr, opJob, "Keep the ICC colour profile in JPEG, PNG, WebP, JPEG XL, TIFF, AVIF and HEIC outputs.",
     [](TCliContext &c, const QString &) { Edit(c, [](TProcessingOptions &p) { p.KeepIcc = true; }); }},
    {"to-srgb", nullptr, nullptr, opJob, "Convert sources with an embedded colour profile to sRGB before resizing.",
     [](TCliContext &c, const QString &) { Edit(c, [](TProcessingOptions &p) { p.ToSrgb = true; }); }},
    {"only-shrink", nullptr, nullptr, opJob,
     "Never enlarge: an image already inside the target box keeps its own size.",
     [](TCliContext &c, const QString &) { Edit(c, [](TProcessingOptions &p) { p.OnlyShrink = true; }); }},
    {"raw-preview", nullptr, nullptr, opJob,
     "Camera raw sources: use the JPEG preview the camera embedded when it is at least as large as the output picture "
     "(much sooner than the full demosaic, with the camera's own rendering); otherwise, and without the option, the "
     "sensor data is demosaicked with the camera's white balance.",
     [](TCliContext &c, const QString &) { Edit(c, [](TProcessingOptions &p) { p.RawPreview = true; }); }},
    {"filter", "FILTER", kResizeFilterNames, opJob,
     "The resampling filter: lanczos3 (the default: sharp, with a faint halo at hard edges), lanczos2 (a little "
     "softer, less halo), mitchell (soft, no visible halo), catmull-rom (between Mitchell and Lanczos), bilinear "
     "(soft, fast) or nearest (copies pixels: a whole-number enlargement of pixel art keeps every pixel square).",
     [](TCliContext &c, const QString &v) {
         // The names come from kResizeFilterNames, both for the permitted words and for the
         // lookup. The place found is cast to TResizeFilter, so that list has to follow the order
         // of the enum.
         const int filter = ReadChoice(QStringLiteral("filter"), v, kResizeFilterNames);
         Edit(c, [=](TProcessingOptions &p) { p.Filter = TResizeFilter(filter); });
     }},
    {"linear-light", nullptr, nullptr, opJob,
     "Resample on linear light rather than on the stored sRGB values: fine bright detail on a dark ground (lights, "
     "stars, thin lines) keeps its brightness when shrunk. The resampling takes about twice as long (three times for an "
     "enlargement).",
     [](TCliContext &c, const QString &) { Edit(c, [](TProcessingOptions &p) { p.LinearLight = true; }); }},
    {"sharpen", "AMOUNT,RADIUS,THRESHOLD", nullptr, opJob,
     "Sharpen every resized image with an unsharp mask before its watermark: AMOUNT in percent (1 to 500), RADIUS in "
     "pixels (0.1 to 10), THRESHOLD in levels (0 to 255; smaller differences, such as noise on a smooth sky, are left "
     "alone). Alone, or with values left out, the preset for web downscales: 60,0.5,2.",
     [](TCliContext &c, const QString &v) {
         // A scratch set of options for the parser to fill. The job is not touched until the value
         // has proved readable, and only the three sharpening numbers are taken from it.
         TProcessingOptions read;
         // --sharpen may stand alone, and the value is then empty; this is no error but a request
         // for the preset. The test has to come before ParseSharpen, whose failure is reported as
         // wrong usage.
         if (v.isEmpty())
             UseSharpenPreset(read);
         else if (!ParseSharpen(v, read))
             throw ECliUsage{CliText("msg_CliSharpen", {QStringLiteral("--sharpen"), v})};
         // Copies field by field, because `read` holds fresh values for everything else. Assigning
         // it whole would undo earlier options: after --jpeg-quality=90 --sharpen the quality must
         // still be 90.
         Edit(c, [=](TProcessingOptions &p) {
             // Switched on here explicitly, whatever `read` says, so giving numbers is enough to
             // ask for sharpening. With --sharpen=80,1,4 the job gets an amount of 80, a radius of
             // 1 and a threshold of 4.
             p.Sharpen = true;
             p.SharpenAmount = read.SharpenAmount;
             p.SharpenRadius = read.SharpenRadius;
             p.SharpenThreshold = read.SharpenThreshold;
         });
     },
     false, true},
    {"no-sharpen", nullptr, nullptr, opJob, "No sharpening after resizing (cancels --sharpen).",
     [](TCliContext &c, const QString &) { Edit(c, [](TProcessingOptions &p) { p.Sharpen = false; }); }},
    {"jpeg-quality", "N", nullptr, opJob, "JPEG quality, 1 to 100 (default 80).",
     [](TCliContext &c, const QString &v) {
         // The limits are the shared constants, while the help text spells out 1 to 100 and the
         // default of 80; a changed constant needs the text changed with it.
         const int quality = ReadWholeNumber(QStringLiteral("jpeg-quality"), v, kMinJpegQuality, kMaxJpegQuality);
         Edit(c, [=](TProcessingOptions &p) { p.JpegQuality = quality; });
     }},
    {"jpeg-subsampling", "MODE", "420|444", opJob, "JPEG chroma subsampling: 420 (default) or 444.",
     [](TCliContext &c, const QString &v) {
         // 420 and 444 are words to ReadChoice, not numbers: the result is 0 or 1, and 1 stands
         // for "444". A value such as 422 is not in the list.
         const int mode = ReadChoice(QStringLiteral("jpeg-subsampling"), v, "420|444");
         Edit(c, [=](TProcessingOptions &p) { p.JpegSubsampling = mode == 1 ? jsSub444 : jsSub420; });
     }},
    {"png-level", "N", nullptr, opJob, "PNG compression level, 0 to 9 (default 5).",
     [](TCliContext &c, const QString &v) {
         // Concerns the size of the file and the time it takes, not the picture, since PNG
         // compression is lossless.
         const int level = ReadWholeNumber(QStringLiteral("png-level"), v, kMinPngLevel, kMaxPngLevel);
         Edit(c, [=](TProcessingOptions &p) { p.PngLevel = level; });
     }},
    {"png-interlace", "on|off", "on|off", opJob, "PNG interlacing (default on).",
     [](TCliContext &c, const QString &v) {
         // "on" is the first word, so it is place 0 that means true. Turning the list round to
         // "off|on" without changing the comparison would invert the option.
         const bool on = ReadChoice(QStringLiteral("png-interlace"), v, "on|off") == 0;
         Edit(c, [=](TProcessingOptions &p) { p.PngInterlace = on; });
     }},
    {"webp-quality", "N", nullptr, opJob, "WebP quality of lossy outputs, 1 to 100 (default 80: on detailed photographs about 2.5 dB of PSNR above JPEG at "
     "quality 80, in four fifths of its bytes).",
     [](TCliContext &c, const QString &v) {
         // Writes the quality only. WebpLossless is not cleared, so --webp-lossless followed by
         // --webp-quality=70 leaves both settings in the job.
         const int quality = ReadWholeNumber(QStringLiteral("webp-quality"), v, kMinWebpQuality, kMaxWebpQuality);
         Edit(c, [=](TProcessingOptions &p) { p.WebpQuality = quality; });
     }},
    {"webp-lossless", nullptr, nullptr, opJob, "Write WebP outputs losslessly: every pixel kept exactly.",
     [](TCliContext &c, const QString &) { Edit(c, [](TProcessingOptions &p) { p.WebpLossless = true; }); }},
    {"background", "#RRGGBB", nullptr, opJob,
     "The colour transparent sources are laid over in formats without transparency (JPEG, BMP); default #FFFFFF, "
     "white. Outputs in a format that holds transparency (PNG, WebP) keep that of their sources.",
     [](TCliContext &c, const QString &v) {
         // The starting 0 is never stored: either ParseBackgroundColour accepts the text, or the
         // throw leaves the action before the edit.
         TPixelRGB background = 0;
         if (!ParseBackgroundColour(v, background))
             throw ECliUsage{CliText("msg_CliColor", {QStringLiteral("--background"), v})};
         // A single colour for the whole job, used by the output and the thumbnails alike since it
         // lies in the shared processing options.
         Edit(c, [=](TProcessingOptions &p) { p.Background = background; });
     }},
    {"jxl-quality", "N", nullptr, opJob, "JPEG XL quality of lossy outputs, 1 to 100, on the scale of libjxl's "
     "reference encoder (90 is distance 1, visually lossless; default 80: on detailed photographs a little more PSNR "
     "than JPEG at quality 80 in two thirds of its bytes).",
     [](TCliContext &c, const QString &v) {
         // Stored as given, on the 1 to 100 scale of the help text; no conversion to an encoder
         // distance happens here. As with WebP, JxlLossless is left as it was.
         const int quality = ReadWholeNumber(QStringLiteral("jxl-quality"), v, kMinJxlQuality, kMaxJxlQuality);
         Edit(c, [=](TProcessingOptions &p) { p.JxlQuality = quality; });
     }},
    {"jxl-lossless", nullptr, nullptr, opJob, "Write JPEG XL outputs losslessly: every pixel kept exactly.",
     [](TCliContext &c, const QString &) { Edit(c, [](TProcessingOptions &p) { p.JxlLossless = true; }); }},
    {"jxl-effort", "N", nullptr, opJob, "JPEG XL encoder effort, 1 (fastest) to 9 (default 5: on detailed "
     "photographs as many bytes for the same PSNR as 7 in about half its encoding time; 8 and 9 take many times longer).",
     [](TCliContext &c, const QString &v) {
         // A higher number means more work and more time, the reverse of --avif-speed below, so
         // the two values cannot be carried over from one format to the other.
         const int effort = ReadWholeNumber(QStringLiteral("jxl-effort"), v, kMinJxlEffort, kMaxJxlEffort);
         Edit(c, [=](TProcessingOptions &p) { p.JxlEffort = effort; });
     }},
    {"avif-quality", "N", nullptr, opJob, "AVIF quality, 0 to 100 (default 50: on detailed photographs about half the bytes of JPEG at quality 80, "
     "with slightly higher PSNR).",
     [](TCliContext &c, const QString &v) {
         // The scale differs from the JPEG one: it begins at 0, and its default of 50 is not
         // comparable with JPEG's 80. Each format has its own field, so --jpeg-quality has no
         // effect on this value.
         const int quality = ReadWholeNumber(QStringLiteral("avif-quality"), v, kMinAvifQuality, kMaxAvifQuality);
         Edit(c, [=](TProcessingOptions &p) { p.AvifQuality = quality; });
     }},
    {"avif-speed", "N", nullptr, opJob, "AVIF encoder speed, 0 (slowest, smallest files) to 9 (default 6: a quarter of the time of speed 4 for "
     "about 5% more bytes and 0.5 dB less PSNR at the same quality).",
     [](TCliContext &c, const QString &v) {
         // Here a higher number is faster: 0 is the slowest setting and 9 the quickest.
         const int speed = ReadWholeNumber(QStringLiteral("avif-speed"), v, kMinAvifSpeed, kMaxAvifSpeed);
         Edit(c, [=](TProcessingOptions &p) { p.AvifSpeed = speed; });
     }},
    {"heic-quality", "N", nullptr, opJob, "HEIC quality, 0 to 100 (default 50: on detailed photographs about three quarters of the bytes of JPEG at "
     "quality 80, with about 2 dB more PSNR).",
     [](TCliContext &c, const QString &v) {
         // Separate from AvifQuality although both have the same documented range and default; a
         // job that writes AVIF outputs and HEIC thumbnails can set the two differently.
         const int quality = ReadWholeNumber(QStringLiteral("heic-quality"), v, kMinHeicQuality, kMaxHeicQuality);
         Edit(c, [=](TProcessingOptions &p) { p.HeicQuality = quality; });
     }},
    {"tiff-compression", "MODE", "deflate|lzw|none", opJob,
     "TIFF compression: deflate (default: on detailed photographs 57% of the uncompressed size, LZW 61%, for a few "
     "hundredths of a second more per image), lzw or none; deflate and LZW difference each row first.",
     [](TCliContext &c, const QString &v) {
         // The place in the list is cast to TTiffCompression: deflate 0, lzw 1, none 2. The list
         // is written out twice in this row, and both copies and the enum must agree in order.
         const int mode = ReadChoice(QStringLiteral("tiff-compression"), v, "deflate|lzw|none");
         Edit(c, [=](TProcessingOptions &p) { p.TiffCompression = TTiffCompression(mode); });
     }},
    {"continue-on-error", nullptr, nullptr, opJob,
     "A failing image no longer ends the run: the others are written, the failed files and reasons are listed at the "
     "end and the exit status is 1.",
     [](TCliContext &c, const QString &) { Edit(c, [](TProcessingOptions &p) { p.ContinueOnError = true; }); }},
    {"recursive", nullptr, nullptr, opJob,
     "Folders are added with their subfolders; the outputs mirror the folders under the destination.",
     [](TCliContext &c, const QString &) { Edit(c, [](TProcessingOptions &p) { p.Subfolders = true; }); }},
    {"skip-up-to-date", nullptr, nullptr, opJob, "An output newer than its source is kept without asking.",
     [](TCliContext &c, const QString &) { Edit(c, [](TProcessingOptions &p) { p.SkipUpToDate = true; }); }},
    {"dry-run", nullptr, nullptr, opJob,
     "List, for every file, the output and thumbnail paths, their sizes and what the existing-file policy would do; "
     "write nothing.",
     [](TCliContext &c, const QString &) { Edit(c, [](TProcessingOptions &p) { p.DryRun = true; }); }},
    {"shard", "K/N", nullptr, opJob,
     "Process only shard K of N: the list items whose rank in the byte order of their full paths, modulo N, is K. "
     "The locale plays no part, so N machines that see the same files share one batch.",
     [](TCliContext &c, const QString &v) {
         // Filled by ParseShard from the K/N text. With 1/4, the item of rank 5 is taken, since 5
         // modulo 4 is 1, and the item of rank 6 is left to shard 2/4.
         int index = 0, count = 1;
         if (!ParseShard(v, index, count))
             throw ECliUsage{CliText("msg_CliShard", {QStringLiteral("--shard")})};
         // Index and count are stored in one edit, because an index means something only together
         // with its own count; a new index beside an old count would select other files.
         Edit(c, [=](TProcessingOptions &p) {
             p.ShardIndex = index;
             p.ShardCount = count;
         });
     }},
};

} // namespace

BRIMZEL_CLI_OPTION_GROUP(40, "Processing", kProcessingRows);

// The dry run's listing is the program's output, not an error.
void TTerminalFrontEnd::ShowDryRun(const QString &listing)
{
    // With JSON output, loose text on stdout would break the report for whoever parses it. The
    // lines are kept in FDryRun instead, and blank ones are dropped: "a\nb\n" adds two entries,
    // not three. A further listing is appended to those already there.
    if (FJson) {
        // One report on stdout: the listing's lines go into it.
        for (const QString &line : listing.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            FDryRun.append(line);
        return;
    }
    // Paths whose names are not UTF-8 keep their own bytes.
    std::fputs((HasEscapedBytes(listing) ? EncodeFileName(listing) : listing.toLocal8Bit()).constData(), stdout);
    // Stdout is usually buffered in full when it goes to a file or a pipe. Flushing hands the
    // listing over now, so it is not held back behind messages written to stderr later.
    std::fflush(stdout);
}

// What outputs were written without goes to stderr, also with --quiet, but
// does not make the run fail: every image was written.
void TTerminalFrontEnd::ShowRunWarnings(const QString &warnings)
{
    // A copy, because the line ends are changed in place and the parameter is constant.
    QString text = warnings;
    // Reduces Windows line ends to plain newlines, so that no carriage returns reach the terminal
    // or a log.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // The text is passed as an argument and not as the format, so a percent sign in a file name is
    // printed as it stands. The format supplies the final newline.
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}
