// SPDX-License-Identifier: GPL-3.0-or-later
// A camera raw file in miniature, written with libtiff: a DNG whose first
// directory is a Bayer mosaic (RGGB, 16-bit samples, black and white levels),
// with the colour matrix of a camera that sees linear sRGB, the white balance
// the camera measured (AsShotNeutral), the camera's name, an artist, a date
// and an orientation; optionally an embedded JPEG preview in a sub-directory,
// as cameras write one. The scene is given as linear RGB per stored pixel, so
// tests know what a reader that honours the white balance and the matrix must
// give back.
#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryFile>

#include <tiffio.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

constexpr std::uint16_t kDngBlack = 64;
constexpr std::uint16_t kDngWhite = 4095;

struct TDngScene {
    int Width = 32;  // stored (sensor) size; even
    int Height = 32;
    // Linear scene colour of stored pixel (x, y), each of red, green, blue in 0..1.
    std::function<std::array<double, 3>(int x, int y)> Colour = [](int, int) {
        return std::array<double, 3>{0.2, 0.2, 0.2};
    };
    // How the camera's channels respond to white (the white balance it measured).
    std::array<double, 3> Neutral = {1.0, 1.0, 1.0};
    int Orientation = 1; // TIFF orientation of the stored picture
    std::uint32_t WhiteLevel = 0; // the tag as written; 0: kDngWhite (the samples always use kDngWhite)
    // The embedded preview: a JPEG file's bytes and its stored size; none when empty.
    QByteArray PreviewJpeg;
    int PreviewWidth = 0;
    int PreviewHeight = 0;
};


// The file's bytes.
inline QByteArray DngBytes(const TDngScene &scene)
{
    QTemporaryFile file;
    if (!file.open())
        return {};
    const QByteArray name = file.fileName().toLocal8Bit();
    TIFF *tif = TIFFOpen(name.constData(), "w");
    if (tif == nullptr)
        return {};
    const std::uint8_t version[4] = {1, 4, 0, 0};
    const std::uint16_t repeat[2] = {2, 2};
    const std::uint8_t pattern[4] = {0, 1, 1, 2}; // R G / G B
    const float black[1] = {float(kDngBlack)};
    const std::uint32_t white[1] = {scene.WhiteLevel ? scene.WhiteLevel : kDngWhite};
    // XYZ (D65) to linear sRGB: the camera's channels are sRGB's.
    const float matrix[9] = {3.2404542f, -1.5371385f, -0.4985314f, -0.9692660f, 1.8760108f,
                             0.0415560f, 0.0556434f,  -0.2040259f, 1.0572252f};
    const float neutral[3] = {float(scene.Neutral[0]), float(scene.Neutral[1]), float(scene.Neutral[2])};

    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(scene.Width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(scene.Height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, std::uint16_t(scene.Orientation));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(scene.Height));
    TIFFSetField(tif, TIFFTAG_MAKE, "Brimzel");
    TIFFSetField(tif, TIFFTAG_MODEL, "Test Camera");
    TIFFSetField(tif, TIFFTAG_ARTIST, "Ada Brimzel");
    TIFFSetField(tif, TIFFTAG_DATETIME, "2026:12:24 10:30:00");
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Brimzel Test Camera");
    TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
    TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, black);
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, white);
    TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, 21); // D65
    TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
    std::uint64_t subIfd[1] = {0};
    if (!scene.PreviewJpeg.isEmpty())
        TIFFSetField(tif, TIFFTAG_SUBIFD, 1, subIfd);

    std::vector<std::uint16_t> mosaic(std::size_t(scene.Width) * std::size_t(scene.Height));
    for (int y = 0; y < scene.Height; ++y)
        for (int x = 0; x < scene.Width; ++x) {
            const int c = pattern[(y & 1) * 2 + (x & 1)];
            double v = scene.Colour(x, y)[std::size_t(c)] * scene.Neutral[std::size_t(c)];
            v = v < 0 ? 0 : v > 1 ? 1 : v;
            mosaic[std::size_t(y) * std::size_t(scene.Width) + std::size_t(x)] =
                std::uint16_t(kDngBlack + v * (kDngWhite - kDngBlack) + 0.5);
        }
    // The directory goes first, as cameras write it, so a file cut short
    // loses image data rather than its description.
    TIFFCheckpointDirectory(tif);
    TIFFWriteRawStrip(tif, 0, mosaic.data(), tmsize_t(mosaic.size() * 2));
    TIFFWriteDirectory(tif);

    if (!scene.PreviewJpeg.isEmpty()) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(scene.PreviewWidth));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(scene.PreviewHeight));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
        // The JPEG file as it is, in one strip ("new" JPEG compression code).
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, std::uint32_t(scene.PreviewHeight));
        TIFFWriteRawStrip(tif, 0, const_cast<char *>(scene.PreviewJpeg.constData()), tmsize_t(scene.PreviewJpeg.size()));
        TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
    return file.readAll();
}
