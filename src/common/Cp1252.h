// SPDX-License-Identifier: GPL-3.0-or-later
// Windows-1252, the 8-bit code page of every byte string our files carry (the
// strings of a stored watermark style, the configuration's style bytes). We keep
// our own table so results never depend on the machine's locale or iconv.
#pragma once

#include <QByteArray>
#include <QString>

namespace Cp1252 {

// The byte written for a character the code page lacks.
constexpr char kDefaultChar = '?';

// Each character becomes one byte; a character outside the code page (a
// surrogate pair counts as one character) becomes kDefaultChar. The five bytes
// the code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) are reached
// from the C1 control characters of the same number, so bytes round-trip.
QByteArray FromUnicode(QStringView text);
// Each byte becomes one character; never fails.
QString ToUnicode(QByteArrayView bytes);

} // namespace Cp1252
