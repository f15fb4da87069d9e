// SPDX-License-Identifier: GPL-3.0-or-later
// The texts of the About box that do not depend on a window: the version
// lines, the author and contact, and the donation page of a language.
#pragma once

#include <QString>

// The author named on the "Writed by" line and the address its link writes to.
QString AuthorName();
QString ContactAddress();

// The About box's version caption: "Version " and the version's display form
// (FormatVersionBuild) with its first " Build:" (any letter case) replaced by
// a line break and "Build", so 1.0.4.281 reads "Version 1.0.4" / "Build 281".
// The line break is CR LF, as every multi-line text in memory.
QString AboutVersionCaption(const QString &version);

// The host part shown on the web-site line ("www.brimzel.org").
QString WebSiteHostText(const QString &webSiteAddress);

// The donation page: the French one when the language code is "fr" in any
// letter case, else the English one.
QString DonationAddress(const QString &webSiteAddress, const QString &languageCode);
