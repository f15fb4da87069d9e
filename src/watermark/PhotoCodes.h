// SPDX-License-Identifier: GPL-3.0-or-later
// Watermark text codes filled from the photo itself: when it was taken (in a
// date-time format written after the code, as for the current date-time),
// the camera, the lens and the exposure. Like the other codes they are
// catalog texts and follow the interface language; the English ones are
// accepted as well. A fact the photo does not hold gives an empty text.
#pragma once

#include "imaging/CaptureFacts.h"

#include <QLocale>
#include <QString>

struct TPhotoCodes {
    QString Taken;    // followed by a format and a closing '%'
    QString Camera;
    QString Lens;
    QString Shutter;
    QString Aperture;
    QString Iso;

    // The current texts of the msg_BBCodePhoto... catalog entries.
    static TPhotoCodes FromCatalog();
    // %TAKEN%, %CAMERA%, %LENS%, %SHUTTER%, %APERTURE%, %ISO%.
    static TPhotoCodes English();
};

// Whether `text` holds one of the photo codes of the current language or
// of English, so a run reads a photo's EXIF only when its text asks for it.
bool HasPhotoCodes(const QString &text);

// Replaces the photo codes (regardless of letter case) with the facts:
// "<taken><format>%" with the format read as for the current date-time
// (ASCII letters, hyphens, slashes, colons and spaces), and each other code
// with its text.
QString ReplaceBBCodePhoto(const QString &text, const TCaptureFacts &facts, const TPhotoCodes &codes,
                           const QLocale &locale);
// With the catalog's codes, then the English ones, and the user's locale.
QString ReplaceBBCodePhoto(const QString &text, const TCaptureFacts &facts);
