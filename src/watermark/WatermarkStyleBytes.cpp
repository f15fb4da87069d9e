// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/WatermarkStyleBytes.h"

#include <algorithm>
#include <cstring>

namespace {

// Offsets of the stored layout. The first-layout record shares everything up
// to and including kPredefined.
enum Offset : int {
    // The name fills bytes 0 to 100; bytes 101 to 103 are a gap that puts the font size on a
    // multiple of four. The other 32-bit fields are aligned the same way, which explains the later
    // gaps. Stored files depend on these numbers, so they must not move.
    kFontName = 0, // length byte + 100
    kFontSize = 104,
    kFontStyle = 108,
    kBackgroundColor = 112,
    kTextColor = 116,
    kBackgroundTransparent = 120,
    kPredefined = 121,
    kHorizontalPosition = 124,
    kVerticalPosition = 125,
    kHorizontalValue = 128,
    kVerticalValue = 132,
    kHorizontalType = 136,
    kVerticalType = 137,
    kPositionType = 140,
    kWatermarkType = 141,
    kText = 142,  // length byte + 255
    // The text ends right where this begins (142 + 1 + 255 = 398). The path ends at byte 653, and
    // two unused bytes precede the opacity.
    kImage = 398, // length byte + 255
    kOpacity = 656,
    kUseTransparency = 660,
    kColorTransparency = 664,
    // The tail of added fields.
    kTailMarker = 668, // 4 bytes
    kScale = 672,
    kScaleReference = 676,
    // The two single bytes of the tail sit together at 676 and 677, so the stored order differs
    // from the order of the fields in the style.
    kTextEffects = 677,
    kMargin = 680,
    kTextOpacity = 684,
};

// The array has a fifth element, the terminating zero; just the four letters are written and
// compared.
constexpr char kTailMarkerBytes[] = "Ext1";

// Decides whether the tail is stored. A field added to the tail must be compared here too, or a
// style that differs in nothing else loses it when EncodeWatermarkStyle cuts the bytes.
bool UsesAddedFields(const TWatermarkStyle &s)
{
    const TWatermarkStyle d;
    return s.Scale != d.Scale || s.ScaleReference != d.ScaleReference || s.Margin != d.Margin
           || s.TextOpacity != d.TextOpacity || s.TextEffects != d.TextEffects;
}

// Fills a buffer of fixed size that starts as zeros, so gaps and the unused ends of strings are
// zero and equal styles give equal bytes. Offsets are not checked: each field must fit the size
// given to the constructor.
class Writer {
public:
    explicit Writer(int size) : FBytes(size, '\0') {}
    void u8(int at, std::uint8_t v) { FBytes[at] = char(v); }
    void u32(int at, std::uint32_t v)
    {
        // Lowest byte first, whatever the machine's own order: 300 (0x12C) is stored as 2C 01 00
        // 00.
        for (int i = 0; i < 4; ++i)
            FBytes[at + i] = char((v >> (8 * i)) & 0xFF);
    }
    void i32(int at, std::int32_t v) { u32(at, std::uint32_t(v)); }
    template <int N>
    void str(int at, const TShortString<N> &s)
    {
        u8(at, std::uint8_t(s.Length()));
        std::memcpy(FBytes.data() + at + 1, s.Data(), std::size_t(s.Length()));
    }
    // Moves the buffer out, so this has to be the last call on a writer.
    QByteArray take() { return std::move(FBytes); }

private:
    QByteArray FBytes;
};

// Reads fields from an image that it only refers to, so the array must outlive the reader. Offsets
// are not checked either; the decoders always pass a full-size image made by the matching encoder.
class Reader {
public:
    explicit Reader(const QByteArray &bytes) : FBytes(bytes) {}
    std::uint8_t u8(int at) const { return std::uint8_t(FBytes[at]); }
    std::uint32_t u32(int at) const
    {
        std::uint32_t v = 0;
        // u8 makes every byte unsigned before it is widened; a negative char would otherwise set
        // all the bits above its own.
        for (int i = 0; i < 4; ++i)
            v |= std::uint32_t(u8(at + i)) << (8 * i);
        return v;
    }
    std::int32_t i32(int at) const { return std::int32_t(u32(at)); }
    bool boolean(int at) const { return u8(at) != 0; }
    template <int N>
    void str(int at, TShortString<N> &s) const
    {
        // A stored length above the capacity reads as the capacity.
        const int n = std::min<int>(u8(at), N);
        s.SetBytes(QByteArrayView(FBytes.constData() + at + 1, n));
    }

private:
    const QByteArray &FBytes;
};

// Copies the first bytes of `value` over `image`.
void Overlay(QByteArray &image, QByteArrayView value)
{
    // A longer value is cut to the image, and a shorter one leaves the rest of the image as it
    // was.
    const qsizetype n = std::min(image.size(), value.size());
    if (n > 0)
        std::memcpy(image.data(), value.data(), std::size_t(n));
}

// Serves both record types, which name these seven fields alike and store them at the same
// offsets. ReadCommon is its mirror, and a change to one needs the same change in the other.
template <typename Style>
void WriteCommon(Writer &w, const Style &s)
{
    w.str(kFontName, s.FontName);
    w.i32(kFontSize, s.FontSize);
    w.u8(kFontStyle, s.FontStyle);
    w.u32(kBackgroundColor, s.BackgroundColor);
    w.u32(kTextColor, s.TextColor);
    w.u8(kBackgroundTransparent, s.BackgroundTransparent ? 1 : 0);
    w.u8(kPredefined, s.TextPositionPredefined);
}

template <typename Style>
void ReadCommon(const Reader &r, Style &s)
{
    r.str(kFontName, s.FontName);
    s.FontSize = r.i32(kFontSize);
    s.FontStyle = r.u8(kFontStyle);
    s.BackgroundColor = r.u32(kBackgroundColor);
    s.TextColor = r.u32(kTextColor);
    s.BackgroundTransparent = r.boolean(kBackgroundTransparent);
    // The stored byte is cast without a range check; GetWatermarkPosition answers a value outside
    // the nine points with the top-left corner.
    s.TextPositionPredefined = TTextPosition(r.u8(kPredefined));
}

// The record and its tail, whether or not the tail would be stored.
QByteArray EncodeExtended(const TWatermarkStyle &style)
{
    Writer w(kWatermarkStyleExtendedBytes);
    WriteCommon(w, style);
    const TTextPositionPersonalized &p = style.TextPositionPersonalized;
    w.u8(kHorizontalPosition, p.HorizontalPosition);
    w.u8(kVerticalPosition, p.VerticalPosition);
    w.i32(kHorizontalValue, p.HorizontalValue);
    w.i32(kVerticalValue, p.VerticalValue);
    w.u8(kHorizontalType, p.HorizontalType);
    w.u8(kVerticalType, p.VerticalType);
    w.u8(kPositionType, style.TextPositionType);
    w.u8(kWatermarkType, style.WatermarkType);
    w.str(kText, style.Text);
    w.str(kImage, style.Image);
    w.i32(kOpacity, style.Opacity);
    w.u8(kUseTransparency, style.UseTransparency ? 1 : 0);
    w.u32(kColorTransparency, style.ColorTransparency);
    for (int i = 0; i < 4; ++i)
        w.u8(kTailMarker + i, std::uint8_t(kTailMarkerBytes[i]));
    w.i32(kScale, style.Scale);
    w.u8(kScaleReference, style.ScaleReference);
    w.u8(kTextEffects, style.TextEffects);
    w.i32(kMargin, style.Margin);
    w.i32(kTextOpacity, style.TextOpacity);
    return w.take();
}

} // namespace

QByteArray EncodeWatermarkStyle(const TWatermarkStyle &style)
{
    QByteArray bytes = EncodeExtended(style);
    // The tail goes only when all five added fields have their defaults; a Margin of 20 alone
    // keeps the whole tail, marker included.
    if (!UsesAddedFields(style))
        bytes.truncate(kWatermarkStyleBytes);
    return bytes;
}

void DecodeWatermarkStyle(QByteArrayView bytes, TWatermarkStyle &style)
{
    // Start from the style's own image so that a short value changes only the
    // bytes it covers. The tail counts only whole and with its marker: bytes
    // that merely happen to follow a record must not set anything.
    const bool tail = bytes.size() >= kWatermarkStyleExtendedBytes
                      && bytes.sliced(kTailMarker, 4) == QByteArrayView(kTailMarkerBytes, 4);
    // For example, a value of 108 bytes replaces the font name and size, and every later field is
    // read back as the style already had it.
    QByteArray image = EncodeExtended(style);
    // Without a valid tail the copy stops at the end of the record, so the added fields keep the
    // values `style` came with. They are not reset: a caller that wants defaults must set them
    // first.
    Overlay(image, tail ? bytes : bytes.first(std::min<qsizetype>(bytes.size(), kWatermarkStyleBytes)));
    const Reader r(image);
    ReadCommon(r, style);
    TTextPositionPersonalized &p = style.TextPositionPersonalized;
    p.HorizontalPosition = THorizontalPosition(r.u8(kHorizontalPosition));
    p.VerticalPosition = TVerticalPosition(r.u8(kVerticalPosition));
    p.HorizontalValue = r.i32(kHorizontalValue);
    p.VerticalValue = r.i32(kVerticalValue);
    p.HorizontalType = TPositionPersonalizedType(r.u8(kHorizontalType));
    p.VerticalType = TPositionPersonalizedType(r.u8(kVerticalType));
    style.TextPositionType = TTextPositionType(r.u8(kPositionType));
    style.WatermarkType = TWatermarkType(r.u8(kWatermarkType));
    r.str(kText, style.Text);
    r.str(kImage, style.Image);
    style.Opacity = r.i32(kOpacity);
    style.UseTransparency = r.boolean(kUseTransparency);
    style.ColorTransparency = r.u32(kColorTransparency);
    style.Scale = r.i32(kScale);
    style.ScaleReference = TWatermarkScaleReference(r.u8(kScaleReference));
    style.TextEffects = r.u8(kTextEffects);
    style.Margin = r.i32(kMargin);
    style.TextOpacity = r.i32(kTextOpacity);
}

QByteArray EncodeWatermarkStyleV1(const TWatermarkStyleV1 &style)
{
    Writer w(kWatermarkStyleV1Bytes);
    WriteCommon(w, style);
    return w.take();
}

void DecodeWatermarkStyleV1(QByteArrayView bytes, TWatermarkStyleV1 &style)
{
    // As in DecodeWatermarkStyle, the current values form the background, so a short value changes
    // only what it covers.
    QByteArray image = EncodeWatermarkStyleV1(style);
    Overlay(image, bytes);
    ReadCommon(Reader(image), style);
}

void ReadStoredWatermarkStyle(QByteArrayView bytes, int version, TWatermarkStyle &style)
{
    // Every version number other than the current one is read as the first layout.
    if (version == kWatermarkStyleVersion) {
        DecodeWatermarkStyle(bytes, style);
        return;
    }
    // The old record is seeded from `style` because the copy back writes all seven fields: those
    // that a short value does not reach must return with their present values, not with the
    // defaults of a new record.
    TWatermarkStyleV1 old;
    old.FontName = style.FontName;
    old.FontSize = style.FontSize;
    old.FontStyle = style.FontStyle;
    old.BackgroundColor = style.BackgroundColor;
    old.TextColor = style.TextColor;
    old.BackgroundTransparent = style.BackgroundTransparent;
    old.TextPositionPredefined = style.TextPositionPredefined;
    DecodeWatermarkStyleV1(bytes, old);
    CopyWatermarkStyleV1(style, old);
}
