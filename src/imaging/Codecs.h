// SPDX-License-Identifier: GPL-3.0-or-later
// Readers and writers of the image file formats. Every reader decodes into a
// fresh image and only then replaces `image`, so a failed read leaves the
// caller's image as it was. Every failure throws EBrimzel with the text a user
// reads (the library's message, our decoder's message, or the system's file
// error text); memory that runs out throws std::bad_alloc. Writers write the
// whole file at `path`, creating or truncating it; callers that must not leave
// partial files write to a temporary path.
#pragma once

#include "imaging/RasterImage.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
class QString;

// Encoder settings beyond the classic ones; the defaults write the classic files.
struct TJpegSaveOptions {
    int Quality = 80;        // libjpeg scale, 1..100, tables forced to baseline
    bool Chroma444 = false;  // no chroma subsampling instead of 2x2
    QByteArray IccProfile;   // written as APP2 ICC_PROFILE markers when not empty
};
struct TWebpSaveOptions {
    int Quality = 80;       // 1..100, lossy only
    bool Lossless = false;  // every pixel kept exactly
    QByteArray IccProfile;  // written as an ICCP chunk when not empty
};
// HEIC and AVIF: the metadata goes into the container with the picture.
struct THeicSaveOptions {
    int Quality = 50;       // 0..100
    QByteArray IccProfile;  // the picture's colour profile when not empty
    QByteArray Exif;        // TIFF-form EXIF when not empty
    QByteArray Xmp;         // an XMP packet when not empty
};
struct TAvifSaveOptions {
    int Quality = 50;       // 0..100
    int Speed = 6;          // the AV1 encoder's 0 (slowest, smallest) .. 9
    QByteArray IccProfile;
    QByteArray Exif;
    QByteArray Xmp;
};
struct TJxlSaveOptions {
    int Quality = 80;       // 1..100 on the reference encoder's scale (90 is distance 1), lossy only
    bool Lossless = false;  // every pixel kept exactly
    int Effort = 5;         // libjxl's 1 (fastest) to 9
    QByteArray IccProfile;  // the file's colour encoding when not empty
};
// Item order of the compression choice, as configuration files store it.
enum TTiffCompression { tcDeflate, tcLzw, tcNone };
struct TTiffSaveOptions {
    TTiffCompression Compression = tcDeflate; // deflate and LZW with horizontal differencing
    QByteArray IccProfile;                    // the ICC profile tag when not empty
};
struct TPngSaveOptions {
    int Level = 5;          // zlib 0..9
    bool Interlace = true;  // Adam7
    QByteArray IccProfile;  // written as an iCCP chunk when not empty
};

// A file made in memory, for callers that add to it before writing it once.
struct TEncodedImage {
    std::vector<std::uint8_t> Bytes;
    // The options' colour profile was left out: a JPEG file cannot hold it
    // (more than 255 markers), or libpng refused it for the image's samples.
    // The file is whole without it; a broken profile is never written.
    bool IccLeftOut = false;
};

// JPEG: grey -> ifGray256, YCbCr/RGB/CMYK/YCCK -> ifTrueColor; resolution from JFIF.
void LoadJpegFile(const QString &path, TRasterImage &image);
void DecodeJpeg(const QByteArray &bytes, TRasterImage &image);
// A JPEG file decoded a few rows at a time, for callers that use rows as they
// come (the resampler) instead of holding the whole image. The constructor
// reads the file and the header and throws what LoadJpegFile would; so does
// ReadRows for the rows' data. `choice`, when given, picks the decoding scale
// in eighths (1..8) from the stored size: the decoder then shrinks in the
// DCT, and Width/Height are the reduced size.
class TJpegRowReader {
public:
    using TScaleChoice = std::function<int(int width, int height)>;
    explicit TJpegRowReader(const QString &path, TScaleChoice choice = {});
    ~TJpegRowReader();
    TJpegRowReader(const TJpegRowReader &) = delete;
    TJpegRowReader &operator=(const TJpegRowReader &) = delete;

    int Width() const;
    int Height() const;
    int FullWidth() const; // as stored in the file
    int FullHeight() const;
    int ScaleEighths() const;
    TPixelFormat Format() const; // ifGray256 or ifTrueColor
    int DpiX() const;
    int DpiY() const;
    int RowsRead() const;
    // The next `count` rows (fewer at the end), each Width() pixels in
    // Format()'s layout (blue, green, red for true colour).
    void ReadRows(std::uint8_t *const *rows, int count);
    // All remaining rows as an image, as LoadJpegFile gives it.
    void ReadImage(TRasterImage &image);

private:
    struct TState;
    std::unique_ptr<TState> F;
};
// Baseline JFIF, quality 80; only ifGray256 and ifTrueColor.
void SaveJpegFile(const TRasterImage &image, const QString &path);
void SaveJpegFile(const TRasterImage &image, const QString &path, const TJpegSaveOptions &options);
TEncodedImage EncodeJpeg(const TRasterImage &image, const TJpegSaveOptions &options);

// PNG: alpha composited onto bKGD or black; 16-bit reduced to 8.
void LoadPngFile(const QString &path, TRasterImage &image);
void DecodePng(const QByteArray &bytes, TRasterImage &image);
// Interlaced, zlib level 5, gAMA 50000, pHYs.
void SavePngFile(const TRasterImage &image, const QString &path);
void SavePngFile(const TRasterImage &image, const QString &path, const TPngSaveOptions &options);
TEncodedImage EncodePng(const TRasterImage &image, const TPngSaveOptions &options);

// WebP: still or animated (the first frame as shown on its canvas); alpha
// composited onto black.
void LoadWebpFile(const QString &path, TRasterImage &image);
void DecodeWebp(const QByteArray &bytes, TRasterImage &image);
void SaveWebpFile(const TRasterImage &image, const QString &path, const TWebpSaveOptions &options);
// The canvas size from the first bytes of a WebP file (64 are enough); false
// when they are not a WebP header.
bool WebpPixelSize(const QByteArray &head, int &width, int &height);
TEncodedImage EncodeWebp(const TRasterImage &image, const TWebpSaveOptions &options);

// HEIC/HEIF (HEVC) and AVIF (AV1), through libheif: the primary picture with
// the container's turns, mirrors and crop applied, deeper samples reduced to
// 8 bits, transparency in the alpha plane.
void LoadHeicFile(const QString &path, TRasterImage &image);
void DecodeHeic(const QByteArray &bytes, TRasterImage &image);
void SaveHeicFile(const TRasterImage &image, const QString &path, const THeicSaveOptions &options);
TEncodedImage EncodeHeic(const TRasterImage &image, const THeicSaveOptions &options);
void LoadAvifFile(const QString &path, TRasterImage &image);
void DecodeAvif(const QByteArray &bytes, TRasterImage &image);
void SaveAvifFile(const TRasterImage &image, const QString &path, const TAvifSaveOptions &options);
TEncodedImage EncodeAvif(const TRasterImage &image, const TAvifSaveOptions &options);

// JPEG XL: bare codestream or container; higher depths reduced to 8 bits, the
// header's orientation applied, alpha in the image's plane (straight, not
// multiplied), the first frame of an animation.
void LoadJxlFile(const QString &path, TRasterImage &image);
void DecodeJxl(const QByteArray &bytes, TRasterImage &image);
void SaveJxlFile(const TRasterImage &image, const QString &path, const TJxlSaveOptions &options);
// A bare codestream; the alpha plane is written when the image has one.
TEncodedImage EncodeJxl(const TRasterImage &image, const TJxlSaveOptions &options);
// The size as the picture shows (turned by its header) from the first bytes
// of a file (a few kilobytes are enough for the usual files); false when they
// do not tell it.
bool JxlPixelSize(const QByteArray &head, int &width, int &height);
// The butteraugli distance a quality stands for.
float JxlDistanceOfQuality(int quality);

// Windows bitmaps: 1/4/8/24 bpp, also 16/32 bpp, RLE4/RLE8 and top-down files.
void LoadBmpFile(const QString &path, TRasterImage &image);
void DecodeBmp(const QByteArray &bytes, TRasterImage &image);
void SaveBmpFile(const TRasterImage &image, const QString &path);

// Watermark pictures: flattened to an opaque image.
void LoadIcoFile(const QString &path, TRasterImage &image);
void DecodeIco(const QByteArray &bytes, TRasterImage &image);
// TIFF: 8/16-bit RGB, grey, palette, CMYK and the rest libtiff's RGBA reader
// knows; the first page; alpha (associated or not) in the image's plane. Written
// as 8-bit RGB, RGBA (unassociated alpha) or grey, with the image's resolution.
void LoadTiffFile(const QString &path, TRasterImage &image);
void DecodeTiff(const QByteArray &bytes, TRasterImage &image);
void SaveTiffFile(const TRasterImage &image, const QString &path, const TTiffSaveOptions &options);
// The first page's ICC profile and XMP packet (each empty when missing);
// false when the bytes do not open as TIFF.
bool ReadTiffMetadata(const QByteArray &bytes, QByteArray &icc, QByteArray &xmp);
// The first page's size, read from its directory without its pixels (which
// may come before it); false when the file does not open as TIFF.
bool TiffPixelSize(const QString &path, int &width, int &height);
TEncodedImage EncodeTiff(const TRasterImage &image, const TTiffSaveOptions &options);
void LoadTgaFile(const QString &path, TRasterImage &image);
void DecodeTga(const QByteArray &bytes, TRasterImage &image);
