// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/EditorSample.h"

#include "batch/BatchRun.h"
#include "batch/Pipeline.h"
#include "batch/SourceOptions.h"
#include "imaging/Transparency.h"

#include <QFileInfo>

bool LoadWatermarkSample(const QStringList &files, const TPassSettings &pass, const TSampleProcessing &processing,
                         TWatermarkSample &sample)
{
    for (const QString &path : files) {
        if (!QFileInfo(path).isFile())
            continue;
        // The names of the output pass's rule, with this pass's suffix and
        // format: the editor previews the listed file itself for either pass.
        TJobSettings settings;
        settings.Output = pass;
        const TItemNames n = NameOutputItem(settings, path);
        TPipelineParams params;
        params.FFile = n.FFile;
        params.FFileExt = n.FFileExt;
        params.FFileNewExt = n.FFileNewExt;
        SetPassSize(params, pass);
        params.FOptions = processing.Options;
        // Only the pixels matter here: nothing of the source travels on.
        params.FOptions.KeepMetadata = false;
        params.FOptions.KeepIcc = false;
        params.FFast = processing.Fast;
        TRasterImage image;
        LoadPreparedImage(image, params, pass.Resize ? rsResize : rsSkip);
        // A transparent sample is shown laid over the background colour,
        // as a JPEG output of it would be.
        FlattenAlpha(image, params.FOptions.Background);
        sample.Image = std::move(image);
        sample.OriginalName = n.FFileName + n.FFileExt;
        sample.DestinationName = n.FFileNewName + n.FFileNewExt;
        sample.Facts = ReadCaptureFacts(path);
        return true;
    }
    return false;
}

bool LoadWatermarkSample(const QStringList &files, const TPassSettings &pass, TWatermarkSample &sample)
{
    return LoadWatermarkSample(files, pass, TSampleProcessing{}, sample);
}
