// SPDX-License-Identifier: GPL-3.0-or-later
// A phone photo in miniature: a JPEG of `width` x `height` stored pixels whose
// top-left quarter is red, carrying an EXIF orientation tag, as cameras write
// it when the phone was held upright. Made with Qt's encoder, then given a
// hand-built APP1 segment, so every test folder can use it.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QBuffer>
#include <QString>

inline QByteArray ExifOrientationSegment(int orientation)
{
    // Little-endian TIFF header, one IFD with one SHORT entry (0x0112).
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const auto u16 = [&](int v) { tiff.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
    const auto u32 = [&](int v) {
        u16(v & 0xFFFF);
        u16((v >> 16) & 0xFFFF);
    };
    u16(1);      // entries
    u16(0x0112); // Orientation
    u16(3);      // SHORT
    u32(1);      // count
    u16(orientation);
    u16(0);      // value padding
    u32(0);      // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    const int length = int(payload.size()) + 2;
    return QByteArray("\xFF\xE1", 2) + char(length >> 8) + char(length & 0xFF) + payload;
}

// Writes the photo to `path`; returns false when it could not be written.
inline bool WriteOrientedJpeg(const QString &path, int width, int height, int orientation)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(qRgb(255, 255, 255));
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPEG", 95))
        return false;
    const QByteArray bytes = jpeg.left(2) + ExifOrientationSegment(orientation) + jpeg.mid(2);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
