// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers for the codec tests: a private folder for written files,
// little-endian byte builders, and a check that a call throws a given text.
#pragma once

#include "common/Error.h"
#include "imaging/RasterImage.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <string>

// Runs `call` and returns the text of the EBrimzel it throws ("" when none).
inline std::string ThrownText(const std::function<void()> &call)
{
    try {
        call();
    } catch (const EBrimzel &e) {
        return e.text().toStdString();
    }
    return {};
}

inline QByteArray ReadBytes(const QString &path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Appends little-endian fields.
struct TBytes {
    QByteArray Data;
    TBytes &U8(unsigned v) { Data.append(char(v & 0xFF)); return *this; }
    TBytes &U16(unsigned v) { return U8(v).U8(v >> 8); }
    TBytes &U32(std::uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    TBytes &Raw(const QByteArray &b) { Data.append(b); return *this; }
    TBytes &Zeros(int n) { Data.append(QByteArray(n, '\0')); return *this; }
};

inline std::uint32_t LeU32(const QByteArray &b, int at)
{
    return std::uint32_t(std::uint8_t(b[at])) | (std::uint32_t(std::uint8_t(b[at + 1])) << 8)
        | (std::uint32_t(std::uint8_t(b[at + 2])) << 16) | (std::uint32_t(std::uint8_t(b[at + 3])) << 24);
}
inline unsigned LeU16(const QByteArray &b, int at)
{
    return unsigned(std::uint8_t(b[at])) | (unsigned(std::uint8_t(b[at + 1])) << 8);
}
inline std::uint32_t BeU32(const QByteArray &b, int at)
{
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16)
        | (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

// An image whose every pixel tells where it came from: palette formats cycle
// through their indices, true colour encodes x and y.
inline TRasterImage PatternImage(int width, int height, TPixelFormat format)
{
    TRasterImage image(width, height, format);
    const unsigned entries = format == ifTrueColor ? 0 : unsigned(image.Palette().size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (format == ifTrueColor)
                image.SetPixel(x, y, PackRGB(x * 10 + y, 200 - y * 7, x * 3 + 50));
            else
                image.SetIndex(x, y, unsigned(x + 3 * y) % entries);
        }
    return image;
}

constexpr TPixelFormat kCodecFormats[] = {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor};

inline const char *FormatName(TPixelFormat f)
{
    switch (f) {
    case ifBlackWhite: return "ifBlackWhite";
    case ifGray16: return "ifGray16";
    case ifGray256: return "ifGray256";
    case ifColor16: return "ifColor16";
    case ifColor256: return "ifColor256";
    case ifTrueColor: return "ifTrueColor";
    }
    return "?";
}
