// SPDX-License-Identifier: GPL-3.0-or-later
// TWatermarkStyle: the value record that says everything about one watermark
// (kind, text or picture, font, colours, place, opacity, transparent colour).
// It owns nothing; copying a style copies its value. Its strings are 8-bit
// Windows-1252 short strings because the record is also a stored byte layout
// (WatermarkStyleBytes.h).
//
// Watermark layer conventions: the record, its enumerations and fields keep the
// T/F/prefixed names the rest of the program and the stored files use; helpers
// of our own are CamelCase free functions; errors are EBrimzel with the text a
// user reads.
#pragma once

#include <array>
#include <cstdint>

class QString;
class QByteArray;
class QByteArrayView;

enum TWatermarkType : std::uint8_t { wtNone = 0, wtText = 1, wtImage = 2 };

enum TTextPosition : std::uint8_t {
    TpTopLeft = 0,
    TpTopMiddle = 1,
    TpTopRight = 2,
    TpMiddleLeft = 3,
    TpMiddle = 4,
    TpMiddleRight = 5,
    TpBottomLeft = 6,
    TpBottomMiddle = 7,
    TpBottomRight = 8,
};

enum TTextPositionType : std::uint8_t { tptPredefined = 0, tptPersonalized = 1 };
enum THorizontalPosition : std::uint8_t { hpLeft = 0, hpRight = 1 };
enum TVerticalPosition : std::uint8_t { vpTop = 0, vpBottom = 1 };
enum TPositionPersonalizedType : std::uint8_t { pptPixels = 0, pptPercentage = 1 };

// The four font style flags, as bits of TWatermarkStyle::FontStyle.
enum TFontStyleFlag : std::uint8_t {
    fsBold = 1 << 0,
    fsItalic = 1 << 1,
    fsUnderline = 1 << 2,
    fsStrikeOut = 1 << 3,
};

// What the percentages of a relative size and margin are taken of.
enum TWatermarkScaleReference : std::uint8_t {
    srWidth = 0,     // the image's width
    srShortEdge = 1, // the shorter of its width and height: portrait and landscape frames alike
};

// Effects drawn with a text watermark, as bits of TWatermarkStyle::TextEffects.
enum TTextEffectFlag : std::uint8_t {
    teShadow = 1 << 0,  // a copy of the text, offset down and to the right
    teOutline = 1 << 1, // a thin line around each glyph
};

// A colour value 0x00BBGGRR: red in the lowest byte (white 0x00FFFFFF).
using TColor = std::uint32_t;

// A short string: a length and up to Capacity bytes of Windows-1252 text.
template <int Capacity>
class TShortString {
public:
    static constexpr int kCapacity = Capacity;

    TShortString() = default;
    // Keeps at most the first 255 UTF-16 units of `text`, converts them to
    // Windows-1252 (unknown characters become '?') and keeps at most Capacity
    // bytes of the result.
    void Assign(const QString &text);
    // The bytes widened back to Unicode.
    QString ToString() const;

    // The raw bytes; SetBytes keeps at most Capacity of them.
    QByteArray Bytes() const;
    void SetBytes(QByteArrayView bytes);

    int Length() const { return FLength; }
    bool IsEmpty() const { return FLength == 0; }
    const char *Data() const { return FData.data(); }

    bool operator==(const TShortString &other) const;

private:
    std::uint8_t FLength = 0;
    std::array<char, Capacity> FData{};
};

using TSFontName = TShortString<100>;
using TShortString255 = TShortString<255>;

struct TTextPositionPersonalized {
    THorizontalPosition HorizontalPosition = hpLeft;
    TVerticalPosition VerticalPosition = vpTop;
    std::int32_t HorizontalValue = 0; // pixels, or percent of the image width
    std::int32_t VerticalValue = 0;   // pixels, or percent of the image height
    TPositionPersonalizedType HorizontalType = pptPixels;
    TPositionPersonalizedType VerticalType = pptPixels;

    bool operator==(const TTextPositionPersonalized &) const = default;
};

// Member initialisers are the defaults of InitWatermarkStyle. Enumerated fields
// may hold any stored byte: values outside their range draw nothing (type) or
// place at the top-left corner (position).
struct TWatermarkStyle {
    TSFontName FontName;                 // empty: the drawing's default face
    std::int32_t FontSize = 0;           // points; 0: default height
    std::uint8_t FontStyle = 0;          // TFontStyleFlag bits
    TColor BackgroundColor = 0x00FFFFFF;
    TColor TextColor = 0x00000000;
    bool BackgroundTransparent = false;
    TTextPosition TextPositionPredefined = TpTopLeft;
    TTextPositionPersonalized TextPositionPersonalized;
    TTextPositionType TextPositionType = tptPredefined;
    TWatermarkType WatermarkType = wtNone;
    TShortString255 Text;                // may hold BB codes
    TShortString255 Image;               // full path of the picture
    std::int32_t Opacity = 100;          // percent; only its low byte is used
    bool UseTransparency = false;
    TColor ColorTransparency = 0x00000000;

    // Added later; stored after the record only when one differs from its
    // default (WatermarkStyleBytes.h), so older files stay as they were.
    // Percentages are in tenths of a percent of the reference length.
    std::int32_t Scale = 0;  // the box's width; 0: the watermark's own size
    TWatermarkScaleReference ScaleReference = srWidth;
    std::int32_t Margin = 0; // gap kept from the edges of a predefined position
    std::int32_t TextOpacity = 100; // percent of a text watermark's weight
    std::uint8_t TextEffects = 0;   // TTextEffectFlag bits

    bool operator==(const TWatermarkStyle &) const = default;
};

using PWatermarkStyle = TWatermarkStyle *;

// The first layout of the record: only the font, colour and nine-point fields.
struct TWatermarkStyleV1 {
    TSFontName FontName;
    std::int32_t FontSize = 0;
    std::uint8_t FontStyle = 0;
    TColor BackgroundColor = 0x00FFFFFF;
    TColor TextColor = 0x00000000;
    bool BackgroundTransparent = false;
    TTextPosition TextPositionPredefined = TpTopLeft;

    bool operator==(const TWatermarkStyleV1 &) const = default;
};

// Gives every field of `style` its default.
void InitWatermarkStyle(TWatermarkStyle &style);
// Copies the seven fields a first-layout record has into `dest`; every other
// field of `dest` keeps its value.
void CopyWatermarkStyleV1(TWatermarkStyle &dest, const TWatermarkStyleV1 &source);

extern template class TShortString<100>;
extern template class TShortString<255>;
