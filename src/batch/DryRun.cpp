// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/DryRun.h"

#include "batch/BatchRun.h"
#include "batch/ImageFiles.h"
#include "batch/OutputNames.h"
#include "batch/Pipeline.h"
#include "common/Error.h"
#include "common/LibraryTexts.h"
#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"
#include "imaging/CodecTable.h"
#include "imaging/Codecs.h"
#include "imaging/ImageMetadata.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSize>

#include <exception>

QSize PlannedOutputSize(QSize size, const TPassSettings &pass, const TProcessingOptions &options)
{
    if (!size.isValid() || !pass.Resize)
        return size;
    TPipelineParams params;
    SetPassSize(params, pass);
    params.FOptions = options;
    const TResizePlan plan = PlanResize(size.width(), size.height(), params);
    return plan.Resample ? QSize(plan.Width, plan.Height) : size;
}

namespace {

QSize PlannedSize(QSize size, const TPassSettings &pass, const TProcessingOptions &options)
{
    return PlannedOutputSize(size, pass, options);
}

// What the run's own reader makes of a source: its size, or the error the
// run would stop with. The reader is chosen by the content, as the run
// chooses it, among the extensions the list takes. Every file is
// decoded to its end, so one cut short in a transfer is found here too; a
// JPEG file at an eighth of its size, which reads all of its data for a
// fraction of the work.
struct TSourceLook {
    QSize Size;
    QString Error; // empty when the source can be read
};

TSourceLook LookAtSource(const QString &path, const QString &ext, const TProcessingOptions &options)
{
    TSourceLook look;
    try {
        if (ExtAllowed(ext) && CodecForFile(path, ext) == &kJpegCodec) {
            TJpegRowReader reader(path, [](int, int) { return 1; });
            TRasterImage eighth;
            reader.ReadImage(eighth);
            look.Size = QSize(reader.FullWidth(), reader.FullHeight());
            if (options.AutoOrient && ReadSourceMetadata(path).Orientation >= 5)
                look.Size.transpose();
        } else if (ExtAllowed(ext)) {
            TPipelineParams params;
            params.FFile = path;
            params.FFileExt = ext;
            TRasterImage image;
            LoadSourceImage(image, params);
            look.Size = QSize(image.Width(), image.Height());
        } else {
            // Only a configuration file can list such a file; the run refuses it.
            const QString format = ext.isEmpty() ? QString() : ext.mid(1).toUpper();
            look.Error =
                FormatText(LibraryTexts::text(QStringLiteral("@EnMsg.msgFileFormatNotSupported")), {format})
                + QStringLiteral(": ") + QDir::toNativeSeparators(path);
        }
    } catch (const EBrimzel &error) {
        look.Error = error.text();
    } catch (const std::exception &error) {
        look.Error = QString::fromLocal8Bit(error.what());
    }
    return look;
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
    case daUnreadable: return "unreadable";
    }
    return "";
}

void SetSize(TDryRunItem &item, QSize size)
{
    item.Width = size.isValid() ? size.width() : 0;
    item.Height = size.isValid() ? size.height() : 0;
}

} // namespace

QList<TDryRunItem> PlanBatch(const TJobSettings &settings, const QStringList &files)
{
    const TProcessingOptions &options = settings.Processing;
    const QStringList shard = ShardFiles(files, options.ShardIndex, options.ShardCount);
    const TOutputNamer namer(settings, files);
    if (!namer.PatternError().isEmpty())
        throw EBrimzel(namer.PatternError());

    QList<TDryRunItem> items;
    QList<qsizetype> outputAt; // where each listed file's output item is
    QStringList itemListed;    // the listed file of each item
    QList<QSize> outputSizes;
    QList<TSourceLook> looks; // of each listed file, for thumbnails made from it
    for (const QString &listed : shard) {
        const QString subFolder = MirroredSubfolder(settings, listed);
        const TItemNames names = namer.Output(listed, subFolder);
        TDryRunItem item;
        item.Source = names.FFile;
        item.Target = names.FFileNewPathNameExt;
        TSourceLook look;
        QSize size;
        if (!IsRegularFile(names.FFile)) {
            item.Action = daMissingSource;
        } else if (look = LookAtSource(names.FFile, names.FFileExt, options); !look.Error.isEmpty()) {
            item.Action = daUnreadable;
            item.Reason = look.Error;
        } else {
            size = PlannedSize(look.Size, settings.Output, options);
            item.Action = ActionFor(settings, names);
        }
        looks.append(look);
        outputSizes.append(size);
        SetSize(item, size);
        outputAt.append(items.size());
        items.append(item);
        itemListed.append(listed);
        // The size sets follow their source's output, made from the same read.
        for (int set = 0; set < settings.SizeSets.size(); ++set) {
            const TItemNames setNames = namer.SizeSet(set, listed, subFolder);
            TDryRunItem extra = item;
            extra.SizeSet = set;
            extra.Target = setNames.FFileNewPathNameExt;
            if (item.Action != daMissingSource && item.Action != daUnreadable) {
                SetSize(extra, PlannedSize(look.Size, SizeSetPass(settings, settings.SizeSets.at(set)), options));
                extra.Action = ActionFor(settings, setNames);
            }
            items.append(extra);
            itemListed.append(listed);
        }
    }
    if (settings.MakeThumbnails) {
        for (qsizetype i = 0; i < shard.size(); ++i) {
            const QString &listed = shard.at(i);
            const TItemNames names = namer.Thumbnail(listed, MirroredSubfolder(settings, listed));
            const TDryRunItem &output = items.at(outputAt.at(i));
            TDryRunItem item;
            item.Thumbnail = true;
            item.Source = names.FFile;
            item.Target = names.FFileNewPathNameExt;
            // Thumbnails made from outputs read files the run would write first;
            // those made from the originals read what the output pass read.
            if (output.Action == daMissingSource || output.Action == daUnreadable) {
                item.Action = output.Action;
                item.Reason = output.Reason;
            } else {
                const bool fromOutput = settings.ThumbnailSource == tsFromOutput;
                const QSize from = fromOutput ? outputSizes.at(i) : looks.at(i).Size;
                SetSize(item, PlannedSize(from, settings.Thumbnail, options));
                item.Action = ActionFor(settings, names);
            }
            items.append(item);
            itemListed.append(listed);
        }
    }
    if (namer.NeedsCollisionCheck()) {
        // A name another output of the run takes first: the run would refuse
        // to start, and the listing says why at the second one.
        QHash<QString, QString> madeFrom;
        for (qsizetype i = 0; i < items.size(); ++i) {
            TDryRunItem &item = items[i];
            if (item.Action == daMissingSource)
                continue;
            const QString key = QDir::cleanPath(item.Target);
            const QString &listed = itemListed.at(i);
            const QString first = madeFrom.value(key);
            if (first.isNull())
                madeFrom.insert(key, listed);
            if (!item.Reason.isEmpty())
                continue;
            // Written over another listed file (by a policy that may write
            // over files), or under a name an earlier output has.
            const QString other = settings.OnExists == oeAutoErase || settings.OnExists == oeAskWhatDo
                ? namer.OtherSourceAt(item.Target, listed, shard)
                : QString();
            if (!other.isEmpty())
                item.Reason = FormatText(LangConsts::Text(QStringLiteral("msg_NameTakesSource")),
                                         {QDir::toNativeSeparators(item.Target), QDir::toNativeSeparators(listed),
                                          QDir::toNativeSeparators(other)});
            else if (!first.isNull())
                item.Reason = FormatText(LangConsts::Text(QStringLiteral("msg_NameTakenBy")),
                                         {QDir::toNativeSeparators(first)});
        }
    }
    return items;
}

QString FormatDryRun(const QList<TDryRunItem> &items)
{
    QString text;
    for (const TDryRunItem &item : items) {
        text += QDir::toNativeSeparators(item.Source) + QStringLiteral(" -> ")
            + QDir::toNativeSeparators(item.Target);
        if (item.Action != daMissingSource && item.Action != daUnreadable)
            text += QStringLiteral(" (%1 x %2)").arg(item.Width).arg(item.Height);
        text += QStringLiteral(": ") + QLatin1String(ActionText(item.Action));
        if (!item.Reason.isEmpty())
            text += QStringLiteral(" (") + QString(item.Reason).replace(QStringLiteral("\r\n"), QStringLiteral(" "))
                + QLatin1Char(')');
        text += QLatin1Char('\n');
    }
    return text;
}

QStringList SourcesReplaced(const TJobSettings &settings, const QStringList &files)
{
    QStringList replaced;
    const QStringList shard = ShardFiles(files, settings.Processing.ShardIndex, settings.Processing.ShardCount);
    const TOutputNamer namer(settings, files);
    for (const QString &listed : shard) {
        const TFileFacts source = StatFile(listed);
        if (!source.Regular)
            continue;
        const QString subFolder = MirroredSubfolder(settings, listed);
        auto isSource = [&](const QString &target) {
            const TFileFacts facts = StatFile(target);
            return facts.Exists && FileIdentityKey(facts) == FileIdentityKey(source);
        };
        bool replacedBySet = false;
        for (int set = 0; set < settings.SizeSets.size() && !replacedBySet; ++set)
            replacedBySet = isSource(namer.SizeSet(set, listed, subFolder).FFileNewPathNameExt);
        if (isSource(namer.Output(listed, subFolder).FFileNewPathNameExt) || replacedBySet
            || (settings.MakeThumbnails && settings.ThumbnailSource == tsFromOriginal
                && isSource(namer.Thumbnail(listed, subFolder).FFileNewPathNameExt)))
            replaced.append(listed);
    }
    return replaced;
}
