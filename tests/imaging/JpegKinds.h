// SPDX-License-Identifier: GPL-3.0-or-later
// JPEG files of the kinds our encoder never writes, made with libjpeg in the
// test: arithmetic coding, progressive scans (libjpeg's own script or one of
// many scans), optimised Huffman tables.
#pragma once

#include <QByteArray>

#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

struct TJpegKind {
    bool Arithmetic = false;
    bool Progressive = false;
    bool Optimize = false;
    // Grey instead of colour (4:2:0).
    bool Grey = false;
    // A progressive grey file of this many scans (2 to 694) instead of
    // libjpeg's script: the DC, then every AC coefficient alone, each refined
    // bit by bit as far as the count needs.
    int Scans = 0;
};

// Pixels: every sample is `flat` when it is 0..255, else a pattern of x and y.
inline QByteArray WriteJpegKind(int width, int height, const TJpegKind &kind, int flat = -1)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    const bool grey = kind.Grey || kind.Scans > 0;
    const int components = grey ? 1 : 3;
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    cinfo.arith_code = kind.Arithmetic ? TRUE : FALSE;
    cinfo.optimize_coding = kind.Optimize && !kind.Arithmetic ? TRUE : FALSE;
    std::vector<jpeg_scan_info> scans;
    if (kind.Scans > 0) {
        // Coefficient k (1..63) is sent first with its low `bits[k]` bits
        // dropped, then refined one bit a scan.
        const int acScans = kind.Scans - 1;
        std::vector<int> chain(64, 0);
        for (int i = 0; i < acScans; ++i)
            ++chain[1 + i % 63];
        scans.push_back({1, {0, 0, 0, 0}, 0, 0, 0, 0});
        for (int k = 1; k < 64 && chain[k] > 0; ++k)
            scans.push_back({1, {0, 0, 0, 0}, k, k, 0, chain[k] - 1});
        for (int k = 1; k < 64; ++k)
            for (int al = chain[k] - 2; al >= 0; --al)
                scans.push_back({1, {0, 0, 0, 0}, k, k, al + 1, al});
        cinfo.scan_info = scans.data();
        cinfo.num_scans = int(scans.size());
    } else if (kind.Progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<unsigned char> row(std::size_t(width) * std::size_t(components));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                row[std::size_t(x * components + c)] =
                    flat >= 0 ? static_cast<unsigned char>(flat) : static_cast<unsigned char>(x * 7 + y * 3 + c * 80);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QByteArray out(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

// The file with its frame header patched to claim width x height.
inline QByteArray ClaimSize(QByteArray bytes, int width, int height)
{
    qsizetype at = 2;
    while (at + 9 < bytes.size() && std::uint8_t(bytes[at]) == 0xFF) {
        const unsigned marker = std::uint8_t(bytes[at + 1]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            bytes[at + 5] = char(height >> 8);
            bytes[at + 6] = char(height);
            bytes[at + 7] = char(width >> 8);
            bytes[at + 8] = char(width);
            break;
        }
        at += 2 + ((unsigned(std::uint8_t(bytes[at + 2])) << 8) | std::uint8_t(bytes[at + 3]));
    }
    return bytes;
}
