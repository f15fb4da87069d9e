// SPDX-License-Identifier: GPL-3.0-or-later
// The size modes of both passes in configuration files and on the command
// line. Each key is the name of its control in the main window and is
// written only when it differs from the pass's default, so a file saved
// with the classic box is the file the program always wrote.
#pragma once

#include "batch/SizeMode.h"

#include <QString>

class TJvAppXMLMemStorage;
class TProgramState;

void LoadSizeSettings(const TJvAppXMLMemStorage &storage, TProgramState &state);
void SaveSizeSettings(TJvAppXMLMemStorage &storage, const TProgramState &state);

// The command line's size options: "sizemode=N" (the item of the size mode
// box), "longedge=N", "shortedge=N", "scale=PERCENT", "megapixels=X", and the
// same with the "thumbnails" prefix for the thumbnail pass. A value sets the
// mode too. Returns false when `name` is not one of them; values outside an
// option's range are ignored, as for the classic options.
bool ApplySizeOption(TProgramState &state, const QString &name, const QString &value);

// A file size as typed: bytes ("500000"), or thousands or millions of them
// with K or M ("500K", "1.5M"; either case); at least 1 byte, at most a
// terabyte. False for anything else.
bool ParseFileSize(const QString &text, long long &bytes);
// "/cropanchor=N" (the item of the crop anchor box, 0 top left ... 4 centre
// ... 8 bottom right, 9 smart; key cbCropAnchor) and the file size limit as
// "/maxfilesize=SIZE" sets it ("0": no limit) and the
// configuration key seMaxFileSize holds it, in bytes.
bool ApplyMaxFileSizeOption(TProgramState &state, const QString &name, const QString &value);

// The number a mode takes, as typed: whole pixels from kMinEdge to kMaxEdge
// for the edges; a decimal with "." for percent (a trailing "%" allowed)
// and megapixels, in range, kept to a hundredth. False for anything else.
bool ReadSizeValue(const QString &text, TSizeMode mode, double &value);
// The range of a mode's number, as the messages show it ("1", "1000").
QString SizeValueMinimum(TSizeMode mode);
QString SizeValueMaximum(TSizeMode mode);
// A value as configuration files and messages write it: "12.5", "2", "1600".
QString SizeValueText(double value);
