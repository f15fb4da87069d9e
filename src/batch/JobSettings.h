// SPDX-License-Identifier: GPL-3.0-or-later
// The settings of one run: the destination, the output pass, the optional
// thumbnail pass and the policies. The program state holds one of these; a
// run works on its own copy, so nothing that changes during a run reaches it.
#pragma once

#include "batch/ProcessingOptions.h"
#include "watermark/WatermarkStyle.h"

#include <QHash>
#include <QString>
#include <cstdint>

// Values are the item indexes of the format combo boxes and are stored in
// configuration files.
// New formats join at the end, so stored numbers keep their meaning.
enum TOutputFormat { ofOriginal, ofJpg, ofBmp, ofPng, ofWebp };
constexpr TOutputFormat kLastOutputFormat = ofWebp;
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
    TOutputFormat OutputFormat = ofOriginal;
    QString Suffix;
    TWatermarkStyle WatermarkStyle;
    // The watermark text as typed when the style's record cannot hold it
    // (characters outside Windows-1252, or longer than 255); empty otherwise.
    // Drawing uses it in place of the record's text.
    QString WatermarkFullText;

    static TPassSettings OutputDefaults();
    static TPassSettings ThumbnailDefaults(); // 128 x 96, suffix "_min"
};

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
};

// ".jpg", ".bmp", ".png", ".webp" for the fixed formats; `originalExt` for ofOriginal.
QString OutputExtension(TOutputFormat format, const QString &originalExt);
