// SPDX-License-Identifier: GPL-3.0-or-later
// The metadata and colour-profile path of a run on outside bytes: EXIF, XMP,
// IPTC and the ICC profile read from a JPEG or PNG source, the photo turned
// upright by its orientation, its pixels converted to sRGB, and an output
// encoded as JPEG or PNG that carries the metadata and the profile on; the
// output is read back as the next run would read it.
//
// The first byte chooses the options (bit 0 auto-orient, 1 keep metadata,
// 2 keep the profile, 3 convert to sRGB), the output's format (bit 4: PNG,
// else JPEG) and the pixels (bit 5: grey, else true colour); the rest is the
// source file, a PNG when it starts with the PNG signature, else a JPEG. The
// pixels are a small image made here: the codecs have targets of their own.
// The files are written in the working folder, which fuzz/run-campaign.sh
// makes a scratch one (fuzz/make-metadata-seeds.py writes the seeds).
#include "FuzzTarget.h"

#include "batch/Pipeline.h"
#include "batch/SourceOptions.h"
#include "imaging/ImageMetadata.h"
#include "imaging/CaptureFacts.h"

#include <QFile>

#include <exiv2/exiv2.hpp>

namespace {

TRasterImage SmallImage(TPixelFormat format)
{
    TRasterImage image;
    image.Allocate(7, 5, format);
    const int bytes = format == ifTrueColor ? 3 : 1;
    for (int y = 0; y < image.Height(); ++y) {
        std::uint8_t *row = image.ScanLine(y);
        for (int x = 0; x < image.Width() * bytes; ++x)
            row[x] = std::uint8_t(x * 37 + y * 91);
    }
    return image;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t flags = data[0];
    const QByteArray bytes = FuzzBytes(data + 1, size - 1);
    const bool pngSource = bytes.startsWith("\x89PNG\r\n\x1a\n");
    static const QString stem = QStringLiteral("fuzz-metadata");

    TPipelineParams params;
    params.FFileExt = pngSource ? QStringLiteral(".png") : QStringLiteral(".jpg");
    params.FFile = stem + params.FFileExt;
    params.FFileNewExt = (flags & 0x10) ? QStringLiteral(".png") : QStringLiteral(".jpg");
    params.FFileNewPathNameExt = stem + QStringLiteral("-out") + params.FFileNewExt;
    TProcessingOptions &options = params.FOptions;
    options.AutoOrient = (flags & 0x01) != 0;
    options.KeepMetadata = (flags & 0x02) != 0;
    options.KeepIcc = (flags & 0x04) != 0;
    options.ToSrgb = (flags & 0x08) != 0;
    {
        QFile file(params.FFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(bytes) != bytes.size())
            return 0;
    }

    // Reading alone, as the dry run and the list do, and as the watermark's
    // photo codes read the capture facts.
    (void)ReadSourceMetadata(params.FFile);
    (void)ReadCaptureFactsFromBytes(bytes);

    TRasterImage image = SmallImage((flags & 0x20) ? ifGray256 : ifTrueColor);
    Refusable([&] {
        const TOutputExtras extras = PrepareSourceImage(image, params);
        TMetadataNotes notes = extras.Notes;
        // Read back from the finished temporary file: committing would only
        // add a flush to the disk and a rename to every input.
        const TPendingOutput output = EncodeOutputImage(image, params, extras, notes);
        for (const TMetadataNote &note : notes)
            (void)MetadataNoteText(note);
        if (output.IsEmpty())
            return;
        const TSourceMetadata written = ReadSourceMetadata(output.TemporaryPath());
        // A photo turned upright must not carry an orientation that turns it again.
        if (extras.ResetOrientation && options.KeepMetadata && written.Orientation != 1)
            __builtin_trap();
        // An output holds the profile it was given or none, never a broken
        // one, and what we wrote reads back without a problem.
        if (!written.IccProfile.isEmpty() && written.IccProfile != extras.IccProfile)
            __builtin_trap();
        if (!written.Notes.isEmpty())
            __builtin_trap();
    });
    // exiv2 keeps the XMP namespaces a file declares registered for the life
    // of the process; forgetting them here leaves the leak check real leaks.
    Exiv2::XmpProperties::unregisterNs();
    return 0;
}
