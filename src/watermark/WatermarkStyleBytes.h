// SPDX-License-Identifier: GPL-3.0-or-later
// The stored byte layouts of a watermark style, as the configuration file keeps
// them: version 2 (668 bytes) and the first layout (124 bytes). Little-endian,
// fixed offsets, unused bytes written as zero and ignored when read. Encoding
// and decoding are written field by field in one place, never by casting memory.
//
// Fields added since (relative size, margin, text opacity and effects) follow
// the 668 bytes as a tail of 20 bytes that opens with the marker "Ext1". It is
// written only when one of them differs from its default, so a style that uses
// none is stored exactly as before, and a reader that knows only the 668 bytes
// ignores it.
#pragma once

#include "watermark/WatermarkStyle.h"

#include <QByteArray>
#include <QByteArrayView>

constexpr int kWatermarkStyleBytes = 668;
constexpr int kWatermarkStyleV1Bytes = 124;
// The record with its tail of added fields.
constexpr int kWatermarkStyleExtendedBytes = 688;
// The layout version the configuration writes beside the records.
constexpr int kWatermarkStyleVersion = 2;

// The 668 bytes of `style`, followed by the tail when an added field is set.
QByteArray EncodeWatermarkStyle(const TWatermarkStyle &style);
// Overlays `bytes` on `style` as its stored image: a value shorter than 668
// bytes replaces only the bytes it has (a field it cuts through is taken
// partly from the old value). The added fields are read from a whole tail
// with its marker; without one they keep their values, and other bytes beyond
// 668 are ignored. A face name length above 100 reads as 100.
void DecodeWatermarkStyle(QByteArrayView bytes, TWatermarkStyle &style);

// The 124 bytes of a first-layout record.
QByteArray EncodeWatermarkStyleV1(const TWatermarkStyleV1 &style);
// Overlays `bytes` (at most 124 of them) on `style` the same way.
void DecodeWatermarkStyleV1(QByteArrayView bytes, TWatermarkStyleV1 &style);

// What a configuration reader does with a stored style: version 2 overlays the
// record, any other version reads a first-layout record over the style's own
// first seven fields and copies them with CopyWatermarkStyleV1.
void ReadStoredWatermarkStyle(QByteArrayView bytes, int version, TWatermarkStyle &style);
