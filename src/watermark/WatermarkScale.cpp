// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/WatermarkScale.h"

#include "imaging/Resample.h"
#include "watermark/WatermarkTransform.h"

#include <QRegularExpression>
#include <algorithm>
#include <cstdint>
#include <mutex>

namespace {

// Resampling needs two pixels a side; a smaller watermark shows nothing anyway.
constexpr int kMinScaledSide = 2;

// round(value * tenths / 1000), halves away from zero, in 64 bits.
int RoundedShare(std::int64_t length, std::int64_t tenths)
{
    return int((length * tenths * 2 + 1000) / 2000);
}

} // namespace

bool ParseTenthsOfPercent(const QString &text, std::int32_t &tenths)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,4})(?:[.,]([0-9]))?$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return false;
    tenths = match.captured(1).toInt() * 10 + (match.captured(2).isEmpty() ? 0 : match.captured(2).toInt());
    return true;
}

int WatermarkReferenceLength(const TWatermarkStyle &style, int width, int height)
{
    return style.ScaleReference == srShortEdge ? std::min(width, height) : width;
}

int TenthsOfPercent(std::int32_t tenths, int length)
{
    return RoundedShare(std::max(0, length), std::max(0, tenths));
}

int WatermarkMarginPixels(const TWatermarkStyle &style, int width, int height)
{
    return TenthsOfPercent(std::min(style.Margin, kMaxWatermarkMargin), WatermarkReferenceLength(style, width, height));
}

int WatermarkTargetWidth(const TWatermarkStyle &style, int width, int height)
{
    if (style.Scale <= 0)
        return 0;
    const int target =
        TenthsOfPercent(std::min(style.Scale, kMaxWatermarkScale), WatermarkReferenceLength(style, width, height));
    return std::max(target, kMinScaledSide);
}

QSize ScaleBoxToWidth(QSize own, int targetWidth)
{
    if (targetWidth <= 0 || own.isEmpty())
        return own;
    // The height in proportion, rounded to the nearest pixel.
    const std::int64_t w = own.width();
    const std::int64_t h = (std::int64_t(own.height()) * targetWidth * 2 + w) / (2 * w);
    const int height = int(std::min<std::int64_t>(h, INT32_MAX));
    return QSize(std::max(targetWidth, kMinScaledSide), std::max(height, kMinScaledSide));
}

namespace {

TWatermarkPicture Resampled(const TWatermarkPicture &source, QSize size)
{
    TWatermarkPicture out;
    out.Transparent = source.Transparent;
    out.TransparentColor = source.TransparentColor;
    out.Image = source.Image;
    if (out.Image.PixelFormat() != ifTrueColor)
        out.Image.ConvertToTrueColor();
    // A picture with a plane is resampled on premultiplied colours, so the
    // colour hidden under its transparent parts never darkens its edges.
    ResampleImage(out.Image, size.width(), size.height());
    out.Image.DropOpaqueAlpha();

    const TRasterImage &from = source.Image;
    const int sw = from.Width(), sh = from.Height();
    const int dw = size.width(), dh = size.height();
    if (source.Transparent) {
        // The key stays a key: a pixel whose nearest source pixel had the key
        // colour gets it exactly, so it is still left out when blended.
        for (int y = 0; y < dh; ++y) {
            const int sy = int((std::int64_t(y) * 2 + 1) * sh / (2 * std::int64_t(dh)));
            for (int x = 0; x < dw; ++x) {
                const int sx = int((std::int64_t(x) * 2 + 1) * sw / (2 * std::int64_t(dw)));
                if (from.GetPixel(sx, sy) == source.TransparentColor)
                    out.Image.SetPixel(x, y, source.TransparentColor);
            }
        }
    }
    return out;
}

struct TScaledMemo {
    std::mutex Lock;
    std::weak_ptr<const TWatermarkPicture> Source;
    QSize Size;
    std::shared_ptr<const TWatermarkPicture> Result;
};

TScaledMemo &Memo()
{
    static TScaledMemo memo;
    return memo;
}

} // namespace

void ForgetScaledWatermarkPicture()
{
    std::shared_ptr<const TWatermarkPicture> old;
    TScaledMemo &memo = Memo();
    const std::lock_guard<std::mutex> lock(memo.Lock);
    old.swap(memo.Result);
    memo.Source.reset();
}

std::shared_ptr<const TWatermarkPicture> ScaledWatermarkPicture(std::shared_ptr<const TWatermarkPicture> picture,
                                                                QSize size)
{
    if (!picture || picture->Image.IsEmpty() || size.isEmpty()
        || (picture->Image.Width() == size.width() && picture->Image.Height() == size.height()))
        return picture;
    TScaledMemo &memo = Memo();
    {
        const std::lock_guard<std::mutex> lock(memo.Lock);
        // The cache hands out a new picture after every load, so the source's
        // identity says whether the kept result still belongs to it.
        if (memo.Result && memo.Size == size && memo.Source.lock() == picture)
            return memo.Result;
    }
    auto result = std::make_shared<const TWatermarkPicture>(Resampled(*picture, size));
    const std::lock_guard<std::mutex> lock(memo.Lock);
    memo.Source = picture;
    memo.Size = size;
    memo.Result = result;
    return result;
}
