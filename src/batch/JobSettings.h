// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of one run: the destination, the output pass, the optional
// thumbnail pass and the policies. The program state holds one of these; a
// run works on its own copy, so nothing that changes during a run reaches it.
#pragma once

#include "batch/ProcessingOptions.h"
#include "batch/SizeMode.h"
#include "watermark/WatermarkStyle.h"

#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>

// Values are the item indexes of the format combo boxes and are stored in
// configuration files.
// New formats join at the end, so stored numbers keep their meaning.
enum TOutputFormat { ofOriginal, ofJpg, ofBmp, ofPng, ofWebp, ofJxl, ofAvif, ofHeic, ofTiff };
constexpr TOutputFormat kLastOutputFormat = ofTiff;
enum TOnExistsPolicy { oeAskWhatDo, oeAutoSkip, oeAutoErase, oeAbandon };
enum TFinishAction { faMessageSimple, faMessageOpenDir, faDoNothing, faCloseApp };
enum TThumbnailSource { tsFromOriginal, tsFromOutput };
// Existing-file state of one pass.
enum TExistsState { esAskSkip, esAskOverwrite, esSkipAll, esOverwriteAll };

struct TPassSettings {
    bool Resize = true;
    std::int32_t Width = 640;
    std::int32_t Height = 480;
    bool KeepRatio = true;
    bool CutIfKeepRatio = false;
    // smBox: the box above, stretched, fitted or cropped by the two boxes;
    // any other mode sizes the image by one number of its own (kept for each
    // mode, so switching back and forth loses nothing) and always keeps the
    // source's ratio.
    TSizeMode SizeMode = smBox;
    std::int32_t LongEdge = 1600;
    std::int32_t ShortEdge = 1080;
    double ScalePercent = 50;
    double Megapixels = 2;
    TOutputFormat OutputFormat = ofOriginal;
    QString Suffix;
    TWatermarkStyle WatermarkStyle;
    // The watermark text as typed when the style's record cannot hold it
    // (characters outside Windows-1252, or longer than 255); empty otherwise.
    // Drawing uses it in place of the record's text.
    QString WatermarkFullText;

    // The number SizeMode uses (0 for smBox).
    double SizeValue() const;

    static TPassSettings OutputDefaults();
    static TPassSettings ThumbnailDefaults(); // 128 x 96, suffix "_min"; long edge 128, short edge 96, 10 %, 0.1 MP
};

// An extra output of every source beside the output pass, made from the same
// read of the source: the image fitted to LongEdge on its longer side. What
// is left unset follows the output pass: its format, its watermark, and the
// suffix "_<LongEdge>" followed by the output's suffix.
struct TSizeSet {
    std::int32_t LongEdge = 0;
    bool OwnFormat = false;
    TOutputFormat Format = ofOriginal;
    bool OwnSuffix = false;
    QString Suffix;
    bool OwnWatermark = false;
    TWatermarkType WatermarkType = wtNone; // with OwnWatermark; the look is the output's
    QString WatermarkText;                 // wtText
    QString WatermarkImage;                // wtImage

    bool operator==(const TSizeSet &) const = default;
};
constexpr std::int32_t kMinSizeSetEdge = 5;
constexpr std::int32_t kMaxSizeSetEdge = 50000;

struct TJobSettings {
    QString OutputFolder;
    TPassSettings Output = TPassSettings::OutputDefaults();
    bool MakeThumbnails = false;
    TPassSettings Thumbnail = TPassSettings::ThumbnailDefaults();
    TThumbnailSource ThumbnailSource = tsFromOriginal;
    TOnExistsPolicy OnExists = oeAskWhatDo;
    TFinishAction OnFinish = faMessageOpenDir;
    TProcessingOptions Processing;
    // miFastMode: JPEG sources are shrunk while decoding before the usual
    // resampling; nearly the same pixels in a fraction of the time. Off
    // unless asked for.
    bool Fast = false;
    // With Processing.Subfolders: the listed files that came with a folder
    // added with its subfolders, each mapped to that folder (with a trailing
    // '/'). Their outputs mirror the folders below it; every other file goes
    // straight into the destination. Filled from the list when a run starts.
    QHash<QString, QString> MirrorRoots;
    // Extra outputs of every source, written after its output in this order.
    QList<TSizeSet> SizeSets;
};

// The pass settings a size set's outputs are made with.
TPassSettings SizeSetPass(const TJobSettings &job, const TSizeSet &set);

// ".jpg", ".bmp", ".png", ".webp", ".jxl", ".tif" for the fixed formats; `originalExt` for ofOriginal,
// except ".jpg" for a format the program only reads (camera raw).
QString OutputExtension(TOutputFormat format, const QString &originalExt);
