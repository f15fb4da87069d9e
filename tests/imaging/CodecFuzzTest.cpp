// SPDX-License-Identifier: GPL-3.0-or-later
#include "CodecTestSupport.h"

#include "imaging/Codecs.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// Outside bytes are hostile: every prefix of a valid file, and many randomly
// damaged copies, must either decode or fail with EBrimzel, never crash,
// read out of bounds (run this under AddressSanitizer) or throw anything else.

namespace {

using TDecoder = void (*)(const QByteArray &, TRasterImage &);

// `oDecoded` and `oRefused` are both acceptable for damaged input; `oOther` is the one the tests
// reject.
enum TOutcome { oDecoded, oRefused, oOther };

// Decodes into a fresh image each time, so one input cannot influence the next. A foreign
// exception becomes a return value, which lets the caller report the length or round that caused
// it.
TOutcome Feed(TDecoder decode, const QByteArray &bytes)
{
    try {
        TRasterImage image;
        decode(bytes, image);
        return oDecoded;
    } catch (const EBrimzel &) {
        return oRefused;
    } catch (...) {
        return oOther;
    }
}

// The seed comes from the project's own writer by way of a file. The bytes are read before the
// folder is removed on return.
QByteArray SavedBmp(const TRasterImage &image)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seed.bmp"));
    SaveBmpFile(image, path);
    return ReadBytes(path);
}

QByteArray SavedPng(const TRasterImage &image)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seed.png"));
    SavePngFile(image, path);
    return ReadBytes(path);
}

// Wraps `entry` as a one-picture icon. The directory takes 6 + 16 = 22 bytes, which is the offset
// stored for the entry. Width and height are single bytes, so `size` must stay below 256.
QByteArray IcoAround(const QByteArray &entry, int size)
{
    TBytes b;
    b.U16(0).U16(1).U16(1).U8(unsigned(size)).U8(unsigned(size)).U8(0).U8(0).U16(1).U16(32);
    b.U32(std::uint32_t(entry.size())).U32(22);
    return b.Raw(entry).Data;
}

struct FuzzSeed {
    const char *name;
    TDecoder decode;
    QByteArray bytes;
};

std::vector<FuzzSeed> Seeds()
{
    TRasterImage colour = PatternImage(7, 5, ifTrueColor);
    TRasterImage indexed = PatternImage(9, 4, ifColor256);
    TRasterImage nibbles = PatternImage(9, 4, ifColor16);

    // RLE8 bitmap: 6 x 2, runs, an absolute run, delta, end of line, end of bitmap.
    TBytes rle;
    // The file size field is left at 0, and the seed must decode all the same. Pixels start at 62,
    // behind two palette entries.
    rle.U8('B').U8('M').U32(0).U32(0).U32(14 + 40 + 8);
    rle.U32(40).U32(6).U32(2).U16(1).U16(8).U32(1).U32(18).U32(0).U32(0).U32(2).U32(0);
    rle.U32(0x000000).U32(0xFFFFFF);
    rle.Raw(QByteArray("\x03\x01\x00\x03\x00\x01\x01\x00\x00\x00\x00\x02\x02\x00\x01\x01\x00\x01", 18));

    // BMP-style icon entry: 4 x 4, 32 bits, with mask.
    TBytes icon;
    // The height is given as 8 for a 4 x 4 icon, because it counts the colour rows and the mask
    // rows together.
    icon.U32(40).U32(4).U32(8).U16(1).U16(32).U32(0).U32(0).U32(0).U32(0).U32(0).U32(0);
    for (int i = 0; i < 16; ++i)
        icon.U8(unsigned(i * 9)).U8(unsigned(i * 5)).U8(unsigned(i * 3)).U8(i % 2 ? 255 : 0);
    // The mask has four rows of one bit per pixel, each padded to 4 bytes.
    icon.Zeros(16);

    // Targa: RLE true colour 5 x 3, colour-mapped, grey.
    TBytes tga;
    tga.U8(0).U8(0).U8(10).U16(0).U16(0).U8(0).U16(0).U16(0).U16(5).U16(3).U8(24).U8(0x20);
    // 0x84 repeats one pixel 5 times, 0x02 brings 3 literal pixels and 0x86 repeats one 7 times:
    // 15 in all, or 5 x 3. The last run crosses a row boundary.
    tga.Raw(QByteArray("\x84\x01\x02\x03\x02\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x86\x0D\x0E\x0F", 18));
    TBytes mapped;
    mapped.U8(0).U8(1).U8(9).U16(0).U16(3).U8(24).U16(0).U16(0).U16(4).U16(2).U8(8).U8(0);
    mapped.Raw(QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9));
    // A run of four times index 2, then four literal indices, fills the 4 x 2 picture. The highest
    // index is 2, which the three map entries just cover.
    mapped.Raw(QByteArray("\x83\x02\x03\x00\x01\x02\x01", 7));

    return {
        {"BMP 24-bit", DecodeBmp, SavedBmp(colour)},
        {"BMP 8-bit", DecodeBmp, SavedBmp(indexed)},
        {"BMP 4-bit", DecodeBmp, SavedBmp(nibbles)},
        {"BMP RLE8", DecodeBmp, rle.Data},
        {"ICO bitmap entry", DecodeIco, IcoAround(icon.Data, 4)},
        {"ICO PNG entry", DecodeIco, IcoAround(SavedPng(colour), 7)},
        {"TGA RLE", DecodeTga, tga.Data},
        {"TGA colour-mapped RLE", DecodeTga, mapped.Data},
        {"PNG", DecodePng, SavedPng(indexed)},
    };
}

TEST(CodecFuzz, EveryTruncationIsDecodedOrRefusedCleanly)
{
    for (const FuzzSeed &seed : Seeds()) {
        SCOPED_TRACE(seed.name);
        // The intact seed must decode first. Otherwise a decoder that refuses everything would
        // pass the loop below.
        ASSERT_EQ(Feed(seed.decode, seed.bytes), oDecoded);
        for (qsizetype length = 0; length < seed.bytes.size(); ++length)
            ASSERT_NE(Feed(seed.decode, seed.bytes.left(length)), oOther) << "length " << length;
    }
}

TEST(CodecFuzz, RandomDamageIsDecodedOrRefusedCleanly)
{
    // A fixed seed makes a failing round repeatable. The generator runs on from one format to the
    // next, so adding or moving a seed changes the damage done to those after it.
    std::mt19937 rng(20240611);
    for (const FuzzSeed &seed : Seeds()) {
        SCOPED_TRACE(seed.name);
        for (int round = 0; round < 3000; ++round) {
            // Damage does not pile up: each round starts from the intact bytes and changes one to
            // four places, which may coincide.
            QByteArray damaged = seed.bytes;
            const int flips = 1 + int(rng() % 4);
            for (int i = 0; i < flips; ++i) {
                const auto at = qsizetype(rng() % std::uint32_t(damaged.size()));
                // Mostly single bits, sometimes a whole byte of anything.
                damaged[at] = rng() % 4 == 0 ? char(rng()) : char(damaged[at] ^ char(1 << (rng() % 8)));
            }
            ASSERT_NE(Feed(seed.decode, damaged), oOther) << "round " << round;
        }
    }
}

} // namespace
