// SPDX-License-Identifier: GPL-3.0-or-later
// Processing options beyond the classic job: how sources are oriented and
// colour-managed, what metadata travels to the outputs, encoder settings,
// and how a run treats failures, folders, up-to-date outputs and shards.
// Every default but one is the classic behaviour: photos are turned upright
// by their EXIF orientation unless asked not to, since a phone portrait lying
// on its side is never what a user wants.
#pragma once

#include "imaging/Codecs.h"

#include <QString>
#include <cstdint>

enum TJpegSubsampling { jsSub420, jsSub444 };
// The resampling kernel of both passes (Lanczos 3-lobe is the classic one).
enum TResizeFilter { rfLanczos3, rfLanczos2, rfMitchell, rfCatmullRom, rfBilinear, rfNearest };
constexpr int kResizeFilterCount = 6;

// Where crop to fill keeps its box: one of the nine places, or "smart", the
// most detailed stretch of the image. Values are the items of the crop anchor
// box, stored in configuration files.
enum TCropAnchor {
    caTopLeft, caTop, caTopRight, caLeft, caCenter, caRight, caBottomLeft, caBottom, caBottomRight, caSmart
};

struct TProcessingOptions {
    // --- per image ---
    bool AutoOrient = true;    // apply the EXIF orientation of JPEG sources before resizing
    bool KeepMetadata = false; // copy EXIF, XMP and IPTC into JPEG and PNG outputs
    bool StripGps = false;     // with KeepMetadata: the copy leaves out where the photo was taken
    bool KeepIcc = false;      // carry the source's ICC profile into JPEG and PNG outputs
    bool ToSrgb = false;       // convert sources with an embedded profile to sRGB first
    bool OnlyShrink = false;   // a source inside the target box keeps its size
    // JPEG, lossy WebP and AVIF outputs are kept to at most this many bytes:
    // their quality (at most the format's own setting) is searched, and the
    // picture shrinks only when even the lowest quality is too big. 0: no limit.
    long long MaxFileSize = 0;
    TCropAnchor CropAnchor = caCenter; // crop to fill: where the kept box sits
    bool RawPreview = false;   // camera raw sources: their embedded preview when it is as large as the output
    TResizeFilter Filter = rfLanczos3;
    bool LinearLight = false;  // resample linear light, not the stored sRGB values
    // Unsharp mask on every resized image, before the watermark: a pixel
    // moves away from its blurred value by Amount percent of the difference,
    // where that difference reaches Threshold levels.
    bool Sharpen = false;
    int SharpenAmount = 60;    // percent
    double SharpenRadius = 0.5; // Gaussian sigma, pixels
    int SharpenThreshold = 2;  // levels 0..255
    int JpegQuality = 80;      // 1..100
    TJpegSubsampling JpegSubsampling = jsSub420;
    int PngLevel = 5;          // zlib level 0..9
    bool PngInterlace = true;  // Adam7
    int WebpQuality = 80;      // 1..100, lossy WebP
    bool WebpLossless = false; // WebP outputs keep every pixel
    // Transparent sources written in a format without alpha (JPEG, BMP) are
    // laid over this colour, 0x00RRGGBB.
    std::uint32_t Background = 0xFFFFFF;
    int JxlQuality = 80;       // 1..100, lossy JPEG XL (90 is distance 1)
    bool JxlLossless = false;  // JPEG XL outputs keep every pixel
    int JxlEffort = 5;         // 1..9, libjxl's encoder effort
    int AvifQuality = 50;      // 0..100
    int AvifSpeed = 6;         // the AV1 encoder's 0 (slowest, smallest) .. 9
    int HeicQuality = 50;      // 0..100
    TTiffCompression TiffCompression = tcDeflate; // TIFF outputs

    // --- per run ---
    bool ContinueOnError = false; // a failing image is reported and the run goes on
    bool Subfolders = false;      // folders are added with their subfolders; outputs mirror them
    bool SkipUpToDate = false;    // an output newer than its source is kept without asking
    QString NamePattern;          // outputs named by this pattern (batch/NamePattern.h); empty: base name

    // Per invocation only, never stored in a configuration file.
    bool DryRun = false;  // list what would be written, write nothing
    int ShardIndex = 0;   // with ShardCount > 1: only this shard of the list (ShardFiles)
    int ShardCount = 1;

    bool operator==(const TProcessingOptions &) const = default;
};

constexpr int kMinJpegQuality = 1;
constexpr int kMaxJpegQuality = 100;
constexpr int kMinWebpQuality = 1;
constexpr int kMaxWebpQuality = 100;
constexpr int kMinJxlQuality = 1;
constexpr int kMaxJxlQuality = 100;
constexpr int kMinJxlEffort = 1;
constexpr int kMaxJxlEffort = 9;
constexpr int kMinAvifQuality = 0;
constexpr int kMaxAvifQuality = 100;
constexpr int kMinAvifSpeed = 0;
constexpr int kMaxAvifSpeed = 9;
constexpr int kMinHeicQuality = 0;
constexpr int kMaxHeicQuality = 100;
constexpr int kMinPngLevel = 0;
constexpr int kMaxPngLevel = 9;
constexpr int kMinSharpenAmount = 1;
constexpr int kMaxSharpenAmount = 500;
constexpr double kMinSharpenRadius = 0.1;
constexpr double kMaxSharpenRadius = 10.0;
constexpr int kMinSharpenThreshold = 0;
constexpr int kMaxSharpenThreshold = 255;
