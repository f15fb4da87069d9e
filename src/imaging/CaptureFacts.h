// SPDX-License-Identifier: GPL-3.0-or-later
// What a photo's EXIF says about how it was taken, as texts a watermark or a
// name can carry: the capture date and time, the camera, the lens and the
// exposure. Read from the EXIF block alone (the way outputs copy it), so a
// damaged block or an unusual file gives empty facts, never an error.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

struct TCaptureFacts {
    QDateTime Taken;  // when the shutter fired (local time as the camera kept it); invalid when unknown
    QString Camera;   // maker and model, "Nikon Z 6" (the model alone when it names the maker already)
    QString Lens;     // the lens model, as the camera wrote it
    QString Shutter;  // exposure time: "1/250 s", "0.5 s", "2 s"
    QString Aperture; // f-number: "f/8", "f/2.8"
    QString Iso;      // sensitivity, digits only: "200"

    bool operator==(const TCaptureFacts &) const = default;
};

// The facts of a JPEG or PNG file; empty for other files and files without
// EXIF (or that cannot be read).
TCaptureFacts ReadCaptureFacts(const QString &path);
// The same from the file's bytes (its metadata parts are enough).
TCaptureFacts ReadCaptureFactsFromBytes(const QByteArray &bytes);

// "1/250 s" for 0.004 s, "2 s", "0.5 s" for exposures of 0.3 s and more;
// empty for a time that is not positive.
QString FormatShutter(double seconds);
// "f/8", "f/2.8" (one decimal, none when it is whole); empty when not positive.
QString FormatAperture(double fNumber);
