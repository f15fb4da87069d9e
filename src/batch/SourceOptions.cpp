// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/SourceOptions.h"

#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"
#include "imaging/CodecTable.h"
#include "imaging/ColourProfile.h"
#include "imaging/ImageMetadata.h"
#include "imaging/MetadataBlocks.h"
#include "imaging/Orientation.h"

#include <optional>

namespace {

// EXIF orientation is applied to JPEG files, told by their content.
bool IsJpegFile(const TPipelineParams &params)
{
    // The codec table entry is compared by address, so this holds only when the lookup returns
    // that very entry.
    return CodecForFile(params.FFile, params.FFileExt) == &kJpegCodec;
}

} // namespace

// Reads the metadata itself, for callers that have not done so. With all four options off the
// source is not opened again, and the empty extras mean nothing is carried over.
TOutputExtras PrepareSourceImage(TRasterImage &image, const TPipelineParams &params)
{
    const TProcessingOptions &o = params.FOptions;
    TOutputExtras extras;
    if (!o.AutoOrient && !o.KeepMetadata && !o.KeepIcc && !o.ToSrgb)
        return extras;
    return PrepareSourceImage(image, params, ReadSourceMetadata(params.FFile));
}

// Gives 1, the EXIF value for upright, when no turn is due. The test must match the one in
// PrepareSourceImage, because the resize is planned for the turned image before the pixels are
// turned.
int OrientationToApply(const TPipelineParams &params, const TSourceMetadata &source)
{
    return params.FOptions.AutoOrient && IsJpegFile(params) ? source.Orientation : 1;
}

TOutputExtras PrepareSourceImage(TRasterImage &image, const TPipelineParams &params, const TSourceMetadata &source)
{
    const TProcessingOptions &o = params.FOptions;
    TOutputExtras extras;
    const bool orient = o.AutoOrient && IsJpegFile(params);
    // Only what an asked-for option needed is worth a word: EXIF for the
    // orientation, the profile for the conversion or the copy.
    for (const TMetadataNote &n : source.Notes) {
        // Notes fall into two groups here: mpUnreadable counts as an EXIF problem, every other
        // kind as a profile problem.
        const bool exif = n.Problem == mpUnreadable;
        if ((exif && orient) || (!exif && (o.ToSrgb || o.KeepIcc)))
            extras.Notes.append(n);
    }
    // Once the pixels are turned, a copied orientation tag would make viewers turn them a second
    // time, hence the reset.
    if (orient && source.Orientation != 1) {
        ApplyExifOrientation(image, source.Orientation);
        extras.ResetOrientation = true;
    }
    bool converted = false;
    if (o.ToSrgb && !source.IccProfile.isEmpty()) {
        converted = ConvertToSrgb(image, source.IccProfile);
        // Grey pixels with a grey profile have no colours to convert.
        const bool grey = image.PixelFormat() == ifGray256 || image.PixelFormat() == ifGray16
            || image.PixelFormat() == ifBlackWhite;
        // A grey image with a grey profile passes silently, while a grey image with a colour
        // profile, or a colour image that failed to convert, gets a note.
        if (!converted && !(grey && ProfileColourSpace(source.IccProfile) == psGrey))
            extras.Notes.append(TMetadataNote{mpIccNotConverted, ProfileSpaceName(ProfileColourSpace(source.IccProfile))});
    }
    // The embedded profile must describe the pixels as they now are: sRGB after a conversion, the
    // source's own when none was asked for or it failed.
    if (o.KeepIcc && !source.IccProfile.isEmpty())
        extras.IccProfile = converted ? SrgbProfile() : source.IccProfile;
    if (o.KeepMetadata) {
        extras.MetadataSource = params.FFile;
        extras.StripLocation = o.StripGps;
        // A JPEG XL picture comes out of its decoder upright whatever its
        // EXIF says, so the copy must not ask viewers to turn it again.
        if (CodecForFile(params.FFile, params.FFileExt) == &kJxlCodec)
            extras.ResetOrientation = true;
    }
    return extras;
}

// True when pixels may have to change before the resize. Turning swaps the sides: a 4000 x 3000
// photo with orientation 6 stands 3000 x 4000 and fits an 800 x 600 box as 450 x 600, whereas
// resizing first would give 800 x 600, turned to 600 x 800. The file's metadata is read only for a
// JPEG with AutoOrient on and ToSrgb off.
bool PreparesBeforeResize(const TPipelineParams &params)
{
    const TProcessingOptions &o = params.FOptions;
    if (o.ToSrgb)
        return true;
    return o.AutoOrient && IsJpegFile(params) && ReadSourceMetadata(params.FFile).Orientation != 1;
}

TOutputExtras LoadPreparedImage(TRasterImage &image, const TPipelineParams &params, TResizeStep resize)
{
    if (PreparesBeforeResize(params))
        return LoadPreparedImage(image, params, resize, nullptr, {});
    // Here ToSrgb is off and no turn is due, so the load can go straight into the resize, and the
    // preparation afterwards only gathers extras.
    LoadAndResizeImage(image, params, resize);
    return PrepareSourceImage(image, params);
}

TOutputExtras LoadPreparedImage(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                                TSideResize *side, const std::function<void()> &prepared)
{
    TSideResizes sides;
    if (side)
        sides.push_back(side);
    return LoadPreparedImage(image, params, resize, sides, prepared);
}

TOutputExtras LoadPreparedImage(TRasterImage &image, const TPipelineParams &params, TResizeStep resize,
                                const TSideResizes &sides, const std::function<void()> &prepared)
{
    // The metadata is read once the file has opened as an image, so a file
    // that cannot be read fails as the load would.
    std::optional<TSourceMetadata> source;
    // Reads on first use and keeps the result, so the orientation query and the preparation share
    // one read and see the same values.
    const auto metadata = [&]() -> const TSourceMetadata & {
        if (!source)
            source = ReadSourceMetadata(params.FFile);
        return *source;
    };
    TOutputExtras extras;
    // Runs inside the LoadPrepareAndResize call, between load and resize. It fills the local
    // extras by reference, so they are complete only once that call returns.
    const auto prepare = [&](TRasterImage &loaded) {
        extras = PrepareSourceImage(loaded, params, metadata());
        if (prepared)
            prepared();
    };
    LoadPrepareAndResize(image, params, resize, [&] { return OrientationToApply(params, metadata()); }, prepare,
                         sides);
    return extras;
}

QString MetadataNoteText(const TMetadataNote &note)
{
    const auto text = [](const char *key) { return LangConsts::Text(QLatin1String(key)); };
    switch (note.Problem) {
    case mpIccIncomplete:
        return text("msg_MetaIccIncomplete");
    case mpIccConflicting:
        return text("msg_MetaIccConflicting");
    case mpIccDamaged:
        return text("msg_MetaIccDamaged");
    case mpIccTooLarge:
        // The shift by 20 turns the byte limit into whole mebibytes.
        return FormatText(text("msg_MetaIccTooLarge"), {int(kMaxIccProfileBytes >> 20)});
    case mpIccOtherSpace:
        return FormatText(text("msg_MetaIccOtherSpace"), {note.Detail});
    case mpIccNotHeld:
        return text("msg_MetaIccNotHeld");
    case mpIccNotConverted:
        return FormatText(text("msg_MetaIccNotConverted"), {note.Detail});
    case mpUnreadable:
        return FormatText(text("msg_MetaUnreadable"), {note.Detail});
    case mpTooLarge:
        return FormatText(text("msg_MetaTooLarge"), {note.Detail});
    case mpNotWritten:
        return FormatText(text("msg_MetaNotWritten"), {note.Detail});
    }
    // Reached only by a value that no case above names; the raw detail then serves as the text.
    return note.Detail;
}
