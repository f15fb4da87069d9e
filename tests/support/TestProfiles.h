// SPDX-License-Identifier: GPL-3.0-or-later
// Colour profiles the tests embed, as lcms2 writes them. Each is made once:
// a profile's header carries the time it was made, so two made a second
// apart differ.
#pragma once

#include <QByteArray>

#include <lcms2.h>

// The bytes of `profile`, which this closes.
inline QByteArray ProfileBytes(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    QByteArray bytes(qsizetype(size), '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// Adobe RGB (1998): D65 white, its primaries, gamma 563/256, so converting
// to sRGB changes the pixels and no plain sRGB encoding describes it.
inline const QByteArray &AdobeRgbProfile()
{
    static const QByteArray profile = [] {
        const cmsCIExyY white = {0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
        cmsToneCurve *gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
        cmsToneCurve *curves[3] = {gamma, gamma, gamma};
        cmsHPROFILE made = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(gamma);
        return ProfileBytes(made);
    }();
    return profile;
}
