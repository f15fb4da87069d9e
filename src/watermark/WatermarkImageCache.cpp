// SPDX-License-Identifier: GPL-3.0-or-later
#include "watermark/WatermarkImageCache.h"

#include "common/Error.h"
#include "common/LibraryTexts.h"
#include "i18n/TextFormat.h"
#include "imaging/CodecTable.h"
#include "imaging/Codecs.h"
#include "watermark/WatermarkScale.h"

#include <QFileInfo>
#include <QString>
#include <mutex>

namespace {

struct Slot {
    std::mutex lock; // guards picture and loader; held during a load
    std::shared_ptr<const TWatermarkPicture> picture;
    TWatermarkPictureLoader loader;
};

Slot &TheSlot()
{
    // A function-local static is built on the first call, and C++ makes that safe when several
    // threads arrive at once, so the mutex exists before anyone locks it.
    static Slot slot;
    return slot;
}

} // namespace

void LoadWatermarkPicture(const QString &path, TRasterImage &image)
{
    // The content picks the reader; a name no format owns, on a file no
    // reader recognises, is refused by its extension as before.
    const QString fileName = QFileInfo(path).fileName();
    // Only the last dot counts: "a.b.PNG" gives ".PNG", looked up as ".png". A name without a dot
    // gives an empty extension, and then only the file's content can find a codec.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName.mid(dot);
    const QString lower = extension.toLower();
    if (CodecForFile(path, lower) || CodecForExtension(lower)) {
        LoadImageFile(path, lower, image);
        return;
    }
    // The message quotes the extension in its own case, not the lowered copy used for the lookup.
    throw EBrimzel(FormatText(LibraryTexts::text(QStringLiteral("@EnMsg.msgFileFormatNotSupported")),
                              {extension}));
}

namespace WatermarkImageCache {

std::shared_ptr<const TWatermarkPicture> Acquire(const QString &path, bool useTransparency,
                                                 TColor transparentColor)
{
    Slot &slot = TheSlot();
    std::lock_guard<std::mutex> guard(slot.lock);
    // A filled slot is returned as it is: path and both transparency arguments matter only to the
    // call that loads. The loader runs with this non-recursive lock held, so it must not call back
    // into Acquire, Peek, Put, SetLoader or FreeWatermarkImageCache.
    if (!slot.picture) {
        // The picture is built in a local and reaches the slot only when complete, so a loader
        // that throws leaves the slot empty and the next caller tries again.
        auto picture = std::make_shared<TWatermarkPicture>();
        if (slot.loader)
            slot.loader(path, picture->Image);
        else
            LoadWatermarkPicture(path, picture->Image);
        if (useTransparency) {
            picture->Transparent = true;
            // Red and blue change places: the colour value 0x000000FF, pure red, becomes the pixel
            // 0x00FF0000.
            picture->TransparentColor = ColorToPixel(transparentColor);
        }
        slot.picture = std::move(picture);
    }
    return slot.picture;
}

std::shared_ptr<const TWatermarkPicture> Peek()
{
    Slot &slot = TheSlot();
    std::lock_guard<std::mutex> guard(slot.lock);
    return slot.picture;
}

void Put(TWatermarkPicture picture)
{
    // The allocation happens before the lock is taken, so other threads wait only for the pointer
    // to be exchanged.
    auto shared = std::make_shared<const TWatermarkPicture>(std::move(picture));
    Slot &slot = TheSlot();
    std::lock_guard<std::mutex> guard(slot.lock);
    slot.picture = std::move(shared);
}

void SetLoader(TWatermarkPictureLoader loader)
{
    Slot &slot = TheSlot();
    std::lock_guard<std::mutex> guard(slot.lock);
    // A picture already in the slot stays; the new loader is first used when Acquire next finds
    // the slot empty.
    slot.loader = std::move(loader);
}

} // namespace WatermarkImageCache

void FreeWatermarkImageCache()
{
    // Declared outside the inner block so that it outlives the guard. That block also ends before
    // the scaled copy is forgotten, so the slot's lock is never held while that function takes its
    // own.
    std::shared_ptr<const TWatermarkPicture> old;
    {
        Slot &slot = TheSlot();
        std::lock_guard<std::mutex> guard(slot.lock);
        old.swap(slot.picture);
    }
    // The picture's resized copy goes with it.
    ForgetScaledWatermarkPicture();
    // `old` is released here, outside the lock.
}
