// SPDX-License-Identifier: GPL-3.0-or-later
// The slash options of a watermark's relative size, margin, text opacity and
// effects, for the output pass (/watermarkscale=...) and the thumbnails
// (/thumbnailswatermarkscale=...). Values that cannot be used leave the
// setting as it was, as the other slash options do.
#pragma once

class QString;
class TProgramState;

// Applies the option and returns true when `name` is one of them.
bool ApplyWatermarkStyleOption(TProgramState &state, const QString &name, const QString &value, bool hasValue);
