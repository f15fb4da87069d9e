// SPDX-License-Identifier: GPL-3.0-or-later
// Formatting of catalog texts: the placeholders %s (string), %d (signed
// integer), %u (unsigned integer), %% and the indexed forms %0:s, %1:d, ...
// An index sets the argument position that the following plain placeholders
// continue from, so a translation may reorder its arguments freely.
#pragma once

#include <QString>
#include <QVariantList>

// Optional flags follow the placeholder's '%' and index: '-' aligns left in
// the width, a number gives the width, '.' and a number give the precision
// (minimum digits for %d / %u, maximum characters for %s).
//
// A pattern never makes this fail: a placeholder whose argument is missing or
// cannot be read as a number, or whose type letter is unknown, is kept as it
// is written, so the user still sees the rest of the text.
QString FormatText(const QString &pattern, const QVariantList &args);
