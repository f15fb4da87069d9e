// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/DrawWatermark.h"

#include "watermark/TextEffects.h"
#include "watermark/WatermarkImageCache.h"
#include "watermark/WatermarkPosition.h"
#include "watermark/WatermarkScale.h"
#include "watermark/WatermarkTransform.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

constexpr int kDefaultDpi = 96;
constexpr int kPointsPerInch = 72;
// Larger sizes draw at this one: beyond it glyphs only overflow the
// rasteriser, and a stored style is not validated.
constexpr int kMaxPixelSize = 0xFFFF;

std::atomic<int> gScreenDpi{0}; // 0 until read

QColor ToQColor(TColor color)
{
    return QColor(int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF));
}

// Frees the picture cache on every way out of DrawWatermark when asked to.
class CacheRelease {
public:
    explicit CacheRelease(TWatermarkCacheUse use) : FFree(use == TWatermarkCacheUse::Free) {}
    ~CacheRelease()
    {
        if (FFree)
            FreeWatermarkImageCache();
    }
    CacheRelease(const CacheRelease &) = delete;
    CacheRelease &operator=(const CacheRelease &) = delete;

private:
    bool FFree;
};

void DrawText(TRasterImage &image, const TWatermarkStyle &style, const QString &fullText)
{
    const QString text = fullText.isEmpty() ? style.Text.ToString() : fullText;
    if (text.isEmpty())
        return;
    const QFont font = WatermarkFontOn(style, text, image.Width(), image.Height());
    const QFontMetrics metrics(font);
    // The very measure the editor's preview region uses.
    const QSize box = MeasureWatermarkTextOn(style, text, image.Width(), image.Height());
    const int w = box.width();
    const int h = box.height();
    const QPoint at = GetWatermarkPosition(style, image.Width(), image.Height(), w, h);
    const bool effects = HasTextEffects(style);
    // What a shadow or an outline adds around the glyphs.
    const int reach = effects ? TextEffectGeometry(style, font.pixelSize()).Reach() + 1 : 0;

    // Work only on the part of the image that the box or the glyphs' ink (which
    // may overhang the box, as italics do) can touch. 64-bit because a stored
    // offset can put the box anywhere in the 32-bit range.
    using Wide = long long;
    const QRect ink = metrics.boundingRect(text); // relative to the baseline origin
    const Wide left = std::max<Wide>({0, Wide(at.x()) + std::min(0, ink.left()) - reach});
    const Wide top = std::max<Wide>({0, Wide(at.y()) + std::min(0, metrics.ascent() + ink.top()) - reach});
    const Wide right = std::min<Wide>(image.Width(), Wide(at.x()) + std::max(w, ink.right() + 1) + reach);
    const Wide bottom =
        std::min<Wide>(image.Height(), Wide(at.y()) + std::max(h, metrics.ascent() + ink.bottom() + 1) + reach);
    if (left >= right || top >= bottom)
        return;
    const int rx = int(left), ry = int(top), rw = int(right - left), rh = int(bottom - top);

    // Draw on a copy of that part, then write back the pixels that changed, so
    // palette images only get new entries where the text is.
    // An image with a transparency plane is drawn on with its alpha, so
    // the text is laid over its see-through parts and shows there too.
    const bool alpha = image.HasAlpha();
    QImage canvas(rw, rh, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < rh; ++y) {
        auto *row = reinterpret_cast<QRgb *>(canvas.scanLine(y));
        const std::uint8_t *a = alpha ? image.AlphaLine(ry + y) + rx : nullptr;
        for (int x = 0; x < rw; ++x)
            row[x] = (a ? QRgb(a[x]) << 24 : 0xFF000000u) | image.GetPixel(rx + x, ry + y); // both 0xRRGGBB
    }
    const QImage before = canvas.copy();
    {
        QPainter painter(&canvas);
        painter.translate(-rx, -ry);
        if (effects) {
            PaintTextWithEffects(painter, style, font, text, at, box, metrics.ascent());
        } else {
            if (!style.BackgroundTransparent)
                painter.fillRect(QRect(at.x(), at.y(), w, h), ToQColor(style.BackgroundColor));
            painter.setFont(font);
            painter.setPen(ToQColor(style.TextColor));
            painter.drawText(QPoint(at.x(), at.y() + metrics.ascent()), text);
        }
    }
    for (int y = 0; y < rh; ++y) {
        const auto *now = reinterpret_cast<const QRgb *>(canvas.constScanLine(y));
        const auto *was = reinterpret_cast<const QRgb *>(before.constScanLine(y));
        for (int x = 0; x < rw; ++x)
            if (now[x] != was[x]) {
                image.SetPixel(rx + x, ry + y, now[x] & 0x00FFFFFFu);
                if (alpha)
                    image.AlphaLine(ry + y)[rx + x] = std::uint8_t(qAlpha(now[x]));
            }
    }
}

void DrawPicture(TRasterImage &image, const TWatermarkStyle &style)
{
    const QString path = style.Image.ToString();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    std::shared_ptr<const TWatermarkPicture> picture =
        WatermarkImageCache::Acquire(path, style.UseTransparency, style.ColorTransparency);
    const QSize size = WatermarkPictureBox(style, *picture, image.Width(), image.Height());
    picture = ScaledWatermarkPicture(std::move(picture), size);
    TWatermarkTransform transform;
    transform.Watermark = picture.get();
    transform.Position = GetWatermarkPosition(style, image.Width(), image.Height(),
                                              picture->Image.Width(), picture->Image.Height());
    // Only the low byte of the stored opacity counts (300 -> 44, -1 -> 255).
    transform.Opacity = std::uint8_t(std::uint32_t(style.Opacity) & 0xFF);
    transform.Apply(image);
}

} // namespace

void DrawWatermark(TRasterImage &image, const TWatermarkStyle &style, TWatermarkCacheUse cacheUse)
{
    DrawWatermark(image, style, cacheUse, QString());
}

void DrawWatermark(TRasterImage &image, const TWatermarkStyle &style, TWatermarkCacheUse cacheUse,
                   const QString &fullText)
{
    const CacheRelease release(cacheUse);
    switch (style.WatermarkType) {
    case wtText: DrawText(image, style, fullText); break;
    case wtImage: DrawPicture(image, style); break;
    case wtNone: break;
    }
}

QFont WatermarkFont(const TWatermarkStyle &style)
{
    QFont font;
    if (!style.FontName.IsEmpty())
        font.setFamily(style.FontName.ToString());
    const int dpi = WatermarkScreenDpi();
    int pixels = PointsToPixels(style.FontSize, dpi);
    if (pixels == 0) {
        // Size 0: the default face's own size.
        pixels = font.pixelSize() > 0 ? font.pixelSize() : PointsToPixels(qRound(font.pointSizeF()), dpi);
    }
    // A negative size asks for the same height including leading; we keep the
    // magnitude, which is close and never invalid.
    font.setPixelSize(std::clamp(std::abs(pixels), 1, kMaxPixelSize));
    font.setBold(style.FontStyle & fsBold);
    font.setItalic(style.FontStyle & fsItalic);
    font.setUnderline(style.FontStyle & fsUnderline);
    font.setStrikeOut(style.FontStyle & fsStrikeOut);
    return font;
}

QSize MeasureWatermarkText(const TWatermarkStyle &style, const QString &text)
{
    const QFontMetrics metrics(WatermarkFont(style));
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

QFont WatermarkFontOn(const TWatermarkStyle &style, const QString &text, int width, int height)
{
    QFont font = WatermarkFont(style);
    const int target = WatermarkTargetWidth(style, width, height);
    if (target <= 0 || text.isEmpty())
        return font;
    // Advance widths grow almost in proportion to the size; a second step
    // takes up what hinting and rounding left.
    for (int step = 0; step < 2; ++step) {
        const int advance = QFontMetrics(font).horizontalAdvance(text);
        if (advance <= 0 || advance == target)
            break;
        const double pixels = double(font.pixelSize()) * target / advance;
        font.setPixelSize(std::clamp(int(pixels + 0.5), 1, kMaxPixelSize));
    }
    return font;
}

QSize MeasureWatermarkTextOn(const TWatermarkStyle &style, const QString &text, int width, int height)
{
    const QFontMetrics metrics(WatermarkFontOn(style, text, width, height));
    return QSize(metrics.horizontalAdvance(text), metrics.height());
}

QSize WatermarkPictureBox(const TWatermarkStyle &style, const TWatermarkPicture &picture, int width, int height)
{
    return ScaleBoxToWidth(QSize(picture.Image.Width(), picture.Image.Height()),
                           WatermarkTargetWidth(style, width, height));
}

void InitWatermarkScreenDpi()
{
    int dpi = kDefaultDpi;
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            dpi = qRound(screen->logicalDotsPerInch());
    gScreenDpi.store(dpi > 0 ? dpi : kDefaultDpi);
}

int WatermarkScreenDpi()
{
    const int dpi = gScreenDpi.load();
    if (dpi != 0)
        return dpi;
    const QCoreApplication *app = QCoreApplication::instance();
    if (app != nullptr && QThread::currentThread() == app->thread()) {
        InitWatermarkScreenDpi();
        return gScreenDpi.load();
    }
    return kDefaultDpi;
}

int PointsToPixels(int points, int dpi)
{
    const std::int64_t product = std::int64_t(points) * dpi;
    const std::int64_t magnitude = (std::llabs(product) * 2 + kPointsPerInch) / (2 * kPointsPerInch);
    const std::int64_t pixels = product < 0 ? -magnitude : magnitude;
    return int(std::clamp<std::int64_t>(pixels, INT32_MIN, INT32_MAX));
}
