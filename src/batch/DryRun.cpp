#include "batch/DryRun.h"

#include "batch/BatchRun.h"
#include "batch/ImageFiles.h"
#include "batch/Pipeline.h"
#include "common/FileNames.h"
#include "imaging/ImageMetadata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool IsJpegExt(const QString &ext) { return ext == QLatin1String(".jpg") || ext == QLatin1String(".jpeg"); }

// The size a pass would give an image of `size` (read from its header).
QSize PlannedSize(QSize size, const TPassSettings &pass, const TProcessingOptions &options)
{
    if (!size.isValid() || !pass.Resize)
        return size;
    TPipelineParams params;
    params.FWidth = pass.Width;
    params.FHeight = pass.Height;
    params.FKeepRatio = pass.KeepRatio;
    params.FCutIfKeepRatio = pass.CutIfKeepRatio;
    params.FOptions = options;
    const TResizePlan plan = PlanResize(size.width(), size.height(), params);
    return plan.Resample ? QSize(plan.Width, plan.Height) : size;
}

QSize SourceSize(const QString &path, const QString &ext, const TProcessingOptions &options)
{
    // Opened by the name's bytes, so a name that is not UTF-8 is read too.
    QFile file;
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0 && !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        ::close(fd);
    QImageReader reader(&file);
    reader.setAutoTransform(false);
    QSize size = reader.size();
    if (size.isValid() && options.AutoOrient && IsJpegExt(ext) && ReadSourceMetadata(path).Orientation >= 5)
        size.transpose();
    return size;
}

TDryRunAction ActionFor(const TJobSettings &settings, const TItemNames &names)
{
    if (!StatFile(names.FFileNewPathNameExt).Exists)
        return daWrite;
    if (settings.Processing.SkipUpToDate && IsNewerFile(names.FFileNewPathNameExt, names.FFile))
        return daSkipUpToDate;
    switch (settings.OnExists) {
    case oeAutoSkip: return daSkip;
    case oeAutoErase: return daOverwrite;
    case oeAbandon: return daAbandon;
    case oeAskWhatDo: break;
    }
    return daAsk;
}

const char *ActionText(TDryRunAction action)
{
    switch (action) {
    case daWrite: return "write";
    case daOverwrite: return "overwrite";
    case daSkip: return "skip (exists)";
    case daSkipUpToDate: return "skip (up to date)";
    case daAsk: return "ask (exists)";
    case daAbandon: return "abandon the run (exists)";
    case daMissingSource: return "nothing to read";
    }
    return "";
}

} // namespace

QList<TDryRunItem> PlanBatch(const TJobSettings &settings, const QStringList &files)
{
    const TProcessingOptions &options = settings.Processing;
    const QString root = options.Subfolders ? CommonSourceFolder(files) : QString();
    const QStringList shard = ShardFiles(files, options.ShardIndex, options.ShardCount);
    auto subFolderOf = [&](const QString &listed) {
        const QString folder = QFileInfo(listed).absolutePath() + QLatin1Char('/');
        return root.isEmpty() || !folder.startsWith(root) ? QString() : folder.mid(root.size());
    };

    QList<TDryRunItem> items;
    QList<QSize> outputSizes;
    for (const QString &listed : shard) {
        const TItemNames names = NameOutputItem(settings, listed, subFolderOf(listed));
        TDryRunItem item;
        item.Source = names.FFile;
        item.Target = names.FFileNewPathNameExt;
        QSize size;
        if (StatFile(names.FFile).Exists) {
            size = PlannedSize(SourceSize(names.FFile, names.FFileExt, options), settings.Output, options);
            item.Action = ActionFor(settings, names);
        } else {
            item.Action = daMissingSource;
        }
        outputSizes.append(size);
        item.Width = size.isValid() ? size.width() : 0;
        item.Height = size.isValid() ? size.height() : 0;
        items.append(item);
    }
    if (!settings.MakeThumbnails)
        return items;
    for (qsizetype i = 0; i < shard.size(); ++i) {
        const QString &listed = shard.at(i);
        const TItemNames names = NameThumbnailItem(settings, listed, subFolderOf(listed));
        TDryRunItem item;
        item.Thumbnail = true;
        item.Source = names.FFile;
        item.Target = names.FFileNewPathNameExt;
        // Thumbnails made from outputs read files the run would write first.
        const bool fromOutput = settings.ThumbnailSource == tsFromOutput;
        const bool sourceThere = fromOutput ? items.at(i).Action != daMissingSource : StatFile(names.FFile).Exists;
        QSize size;
        if (sourceThere) {
            const QSize from = fromOutput ? outputSizes.at(i) : SourceSize(names.FFile, names.FFileExt, options);
            size = PlannedSize(from, settings.Thumbnail, options);
            item.Action = ActionFor(settings, names);
        } else {
            item.Action = daMissingSource;
        }
        item.Width = size.isValid() ? size.width() : 0;
        item.Height = size.isValid() ? size.height() : 0;
        items.append(item);
    }
    return items;
}

QString FormatDryRun(const QList<TDryRunItem> &items)
{
    QString text;
    for (const TDryRunItem &item : items) {
        text += QDir::toNativeSeparators(item.Source) + QStringLiteral(" -> ")
            + QDir::toNativeSeparators(item.Target);
        if (item.Action != daMissingSource)
            text += QStringLiteral(" (%1 x %2)").arg(item.Width).arg(item.Height);
        text += QStringLiteral(": ") + QLatin1String(ActionText(item.Action)) + QLatin1Char('\n');
    }
    return text;
}
