// SPDX-License-Identifier: GPL-3.0-or-later
// The processing options in configuration files and on the command line.
// Each option is one key named after its control in the Processing options
// dialog, written only when it differs from its default, so a file saved with
// every option at default is the file the program always wrote. The watermark
// texts that a style record cannot hold travel in keys of their own, written
// only when needed.
#pragma once

#include "batch/JobSettings.h"

#include <QList>
#include <QString>

class TJvAppXMLMemStorage;
class TProgramState;
struct TProcessingOptions;


// Overlays the keys present in `storage` on the state (after the styles have
// been read: a full watermark text replaces the record's text only when it
// is the text the record was made from).
void LoadProcessingSettings(const TJvAppXMLMemStorage &storage, TProgramState &state);
void SaveProcessingSettings(TJvAppXMLMemStorage &storage, const TProgramState &state);

// The command line's processing options ("autoorient=1", "jpegquality=95",
// "shard=0/3", ...). Returns false when `name` is not one of them; values
// outside an option's choices are ignored, as for the classic options.
bool ApplyProcessingOption(TProgramState &state, const QString &name, const QString &value, bool hasValue);

// Long edges separated by commas ("2400, 1200,600"), each a whole number from
// kMinSizeSetEdge to kMaxSizeSetEdge: one size set each, in that order,
// following the output pass in everything else. An empty text is no set.
// False, with `sets` untouched, for anything else.
bool ParseSizeSets(const QString &text, QList<TSizeSet> &sets);
// The long edges of `sets` as ParseSizeSets reads them ("2400, 1200, 600").
QString SizeSetEdges(const QList<TSizeSet> &sets);

// "K/N" with 0 <= K < N; false for anything else.
bool ParseShard(const QString &text, int &index, int &count);

// The unsharp mask's settings as written after --sharpen= and /sharpen=:
// "AMOUNT[,RADIUS[,THRESHOLD]]", amount in percent (whole, 1..500), radius in
// pixels (0.1..10, '.' as decimal point, kept to two decimals), threshold in
// levels (whole, 0..255); the values left out are the preset's. False (and
// nothing changed) for anything else.
bool ParseSharpen(const QString &text, TProcessingOptions &options);
// The preset for web downscales, switched on.
void UseSharpenPreset(TProcessingOptions &options);

// The names of the resampling filters on the command line, in the order of
// TResizeFilter: "lanczos3|lanczos2|mitchell|catmull-rom|bilinear|nearest".
extern const char kResizeFilterNames[];
