// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/WatermarkStyle.h"

#include "common/Cp1252.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstring>

namespace {
// Storing first keeps this many UTF-16 units, whatever the field's capacity.
constexpr qsizetype kMaxUnits = 255;
} // namespace

template <int Capacity>
void TShortString<Capacity>::Assign(const QString &text)
{
    // Two cuts apply, before and after the conversion: 300 plain letters assigned to a
    // TShortString<100> shrink to 255 units here, then to 100 bytes in SetBytes.
    SetBytes(Cp1252::FromUnicode(QStringView(text).left(kMaxUnits)));
}

template <int Capacity>
QString TShortString<Capacity>::ToString() const
{
    return Cp1252::ToUnicode(QByteArrayView(FData.data(), FLength));
}

template <int Capacity>
QByteArray TShortString<Capacity>::Bytes() const
{
    return QByteArray(FData.data(), FLength);
}

template <int Capacity>
void TShortString<Capacity>::SetBytes(QByteArrayView bytes)
{
    // With the capacities instantiated below, 100 and 255, the count always fits the one-byte
    // length.
    const qsizetype n = std::min<qsizetype>(bytes.size(), Capacity);
    // Clearing first leaves no remains of a longer earlier value behind the new one. It also means
    // that `bytes` must not be a view of this string's own data, which would be wiped before the
    // copy.
    FData.fill(0);
    if (n > 0)
        std::memcpy(FData.data(), bytes.data(), std::size_t(n));
    FLength = std::uint8_t(n);
}

template <int Capacity>
bool TShortString<Capacity>::operator==(const TShortString &other) const
{
    // Only the bytes in use are compared; two empty strings are equal because memcmp over zero
    // bytes gives 0.
    return FLength == other.FLength && std::memcmp(FData.data(), other.FData.data(), FLength) == 0;
}

// The member definitions live in this file, so only the capacities listed here link. A new one
// needs a line here and its extern counterpart in the header.
template class TShortString<100>;
template class TShortString<255>;

void InitWatermarkStyle(TWatermarkStyle &style)
{
    style = TWatermarkStyle();
}

void CopyWatermarkStyleV1(TWatermarkStyle &dest, const TWatermarkStyleV1 &source)
{
    // Both face names hold at most 100 bytes, so the copy never needs cutting.
    dest.FontName = source.FontName;
    dest.FontSize = source.FontSize;
    dest.FontStyle = source.FontStyle;
    dest.BackgroundColor = source.BackgroundColor;
    dest.BackgroundTransparent = source.BackgroundTransparent;
    dest.TextColor = source.TextColor;
    dest.TextPositionPredefined = source.TextPositionPredefined;
}
