// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/CmdLine.h"

#include "common/Error.h"
#include "common/FileNames.h"
#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"
#include "settings/CmdLineHelper.h"
#include "settings/ConfFile.h"
#include "settings/FrontEnd.h"
#include "settings/HomePath.h"
#include "settings/ImageList.h"
#include "settings/WatermarkSlashOptions.h"
#include "settings/ProcessingSettings.h"
#include "settings/SizeSettings.h"
#include "settings/ProgramState.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace {

// Turns a command line into changes of the program state, applied from left to right.
// ParseCommandLine splits the text, lowers each option's name and hands it to ApplyOption, which
// sets values, loads a configuration, adds images or starts the run. Order matters, because an
// option acts at once: an exclude list touches only files named after it. Bare files are held back
// in FBareFiles and added as one batch, at the end or before an option that needs the image list
// settled.
QStringList SplitList(const QString &value)
{
    // Only ';' separates; spaces belong to the items. Empty items (a
    // trailing ';') name nothing and are dropped.
    return value.split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

// The image files of every folder below `folder`, each folder's files in
// the order the file system gives them, folders in the order of their names'
// bytes so a list built twice comes out the same on every machine. Links to
// folders are not followed; the folder `skipped` (device:inode, the
// destination) is left out with everything below it.
QStringList SubfolderImageFiles(const QString &folder, const QString &skipped)
{
    QStringList paths;
    QStringList subfolders = ListFolder(folder).Subfolders;
    std::sort(subfolders.begin(), subfolders.end(),
              [](const QString &a, const QString &b) { return EncodeFileName(a) < EncodeFileName(b); });
    for (const QString &sub : std::as_const(subfolders)) {
        // With the destination inside the folder being added, the results of an earlier run would
        // otherwise come back as sources.
        if (!skipped.isEmpty() && FileIdentityKey(StatFile(sub)) == skipped)
            continue;
        paths += ListFolder(sub).ImageFiles;
        // Depth first: with subfolders "a" and "b", the files below "a" come before those of "b".
        // The files of `folder` itself are left to the caller.
        paths += SubfolderImageFiles(sub, skipped);
    }
    return paths;
}

} // namespace

// With base "/data", "in/../a.jpg" becomes "/data/a.jpg". An empty path stays empty, since
// resolving it would name the base folder itself.
QString ResolveCommandLinePath(const QString &path, const QString &baseFolder)
{
    if (path.isEmpty())
        return path;
    const QDir base = baseFolder.isEmpty() ? QDir::current() : QDir(baseFolder);
    return QDir::cleanPath(base.absoluteFilePath(ExpandHome(path)));
}

QString TCmdLineParser::Resolve(const QString &path) const { return ResolveCommandLinePath(path, FBaseFolder); }

TCmdLineParser::TCmdLineParser(TProgramState &state, TFrontEnd &frontEnd) : FState(state), FFrontEnd(frontEnd) {}

void TCmdLineParser::ParseCommandLine()
{
    if (QCoreApplication::arguments().size() <= 1)
        return;
    ParseCommandLine(BuildCommandLine(ProgramArguments()));
}

// Options applied before an exception stay applied and the rest are skipped. The bare files
// gathered so far are still added before the error is shown.
bool TCmdLineParser::ParseCommandLine(const QString &ACommandLine, const QString &baseFolder)
{
    FBaseFolder = baseFolder;
    try {
        const QStringList arguments = SplitCommandLine(ACommandLine);
        for (qsizetype i = 1; i < arguments.size(); ++i) {
            const QString &argument = arguments.at(i);
            // The name ends at the first '=': "/Output=/tmp/a=b" gives "output". The whole
            // argument is passed along too, because a bare path such as "/home/a.jpg" also starts
            // with '/' and must reach the last branch of ApplyOption uncut.
            QString name = argument.startsWith(QLatin1Char('/')) ? argument.mid(1) : argument;
            const qsizetype equals = name.indexOf(QLatin1Char('='));
            if (equals >= 0)
                name.truncate(equals);
            ApplyOption(name.toLower(), argument);
        }
        FlushBareFiles();
    } catch (const EBrimzel &error) {
        FlushBareFiles();
        FFrontEnd.ShowError(FormatText(LangConsts::Text(QStringLiteral("msg_ErrorParseCmdLine")), {error.text()}));
        return false;
    } catch (const std::exception &error) {
        FlushBareFiles();
        FFrontEnd.ShowError(
            FormatText(LangConsts::Text(QStringLiteral("msg_ErrorParseCmdLine")), {QString::fromLocal8Bit(error.what())}));
        return false;
    }
    return true;
}

// Reads what follows the first '=' and returns true only for a non-empty value. Inside quotes a
// doubled quote stands for one: "say ""hi"" now" gives say "hi" now. Without a closing quote the
// value runs to the end.
bool TCmdLineParser::GetOptionValue(const QString &argument, QString &value)
{
    value.clear();
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    if (equals < 0)
        return false;
    const QString raw = argument.mid(equals + 1);
    if (!raw.contains(QLatin1Char('"'))) {
        value = raw;
        return !value.isEmpty();
    }
    // A quote that first appears after the start makes the value unusable; it stays empty.
    if (!raw.startsWith(QLatin1Char('"')))
        return false;
    for (qsizetype i = 1; i < raw.size(); ++i) {
        if (raw.at(i) != u'"') {
            value += raw.at(i);
            continue;
        }
        if (i + 1 < raw.size() && raw.at(i + 1) == u'"') {
            value += u'"';
            ++i;
            continue;
        }
        break; // the closing quote; anything after it is dropped
    }
    return !value.isEmpty();
}

void TCmdLineParser::RemoveExcludedFiles(QStringList &paths) const
{
    // Backwards, so that a removal does not shift the items still to be checked.
    for (qsizetype i = paths.size() - 1; i >= 0; --i) {
        if (FExcludesExt.contains(FileExtension(paths.at(i)), Qt::CaseInsensitive))
            paths.removeAt(i);
    }
}

void TCmdLineParser::AddFiles(const QStringList &paths, const QString &addedUnder)
{
    // A message is shown and parsing goes on; it does not count as a failed command line.
    for (const QString &message : FState.AddFiles(paths, addedUnder))
        FFrontEnd.ShowError(message);
}

void TCmdLineParser::FlushBareFiles()
{
    if (FBareFiles.isEmpty())
        return;
    // Emptied before adding: if AddFiles throws, the flush in ParseCommandLine's handlers finds
    // nothing to add a second time.
    const QStringList paths = std::exchange(FBareFiles, {});
    AddFiles(paths);
}

void TCmdLineParser::AddFolderFiles(const QString &folder)
{
    // The job's setting at this moment decides, so a change made later on the command line does
    // not reach this folder.
    AddFolderFiles(folder, FState.Job().Processing.Subfolders);
}

void TCmdLineParser::AddFolderFiles(const QString &folder, bool subfolders)
{
    if (!StatFile(folder).Folder)
        return;
    QStringList paths = ListFolder(folder).ImageFiles;
    QString root;
    if (subfolders) {
        const TFileFacts destination = StatFile(FState.Job().OutputFolder);
        // The key stays empty while the destination is not an existing folder, and then no
        // subfolder is skipped.
        paths += SubfolderImageFiles(folder, destination.Folder ? FileIdentityKey(destination) : QString());
        // The outputs of these files mirror the folders below this one.
        root = QDir::cleanPath(QDir(folder).absolutePath());
        // cleanPath drops a trailing '/' except from the root folder, which must not become "//".
        if (!root.endsWith(QLatin1Char('/')))
            root += QLatin1Char('/');
    }
    RemoveExcludedFiles(paths);
    AddFiles(paths, root);
}

void TCmdLineParser::AddFileList(const QString &list)
{
    QStringList paths;
    for (const QString &item : SplitList(list))
        paths.append(Resolve(item));
    RemoveExcludedFiles(paths);
    AddFiles(paths);
}

void TCmdLineParser::ApplyOption(const QString &name, const QString &argument)
{
    QString value;
    // False for a missing '=' and for an empty value alike, so "/output=" changes nothing.
    const bool hasValue = GetOptionValue(argument, value);

    // Bare files named earlier must be in the list first: in "a.jpg /clear" the file is added and
    // then cleared, and in "a.jpg /start" it takes part in the run.
    if (name == u"config" || name == u"clear" || name == u"file" || name == u"dir" || name == u"start")
        FlushBareFiles();

    if (name == u"config") {
        const QString path = Resolve(value);
        if (hasValue && QFileInfo(path).isFile()) {
            LoadConf(FState, path, csPartial);
            FFrontEnd.ConfigurationLoaded();
            if (FConfigLoaded)
                FConfigLoaded();
        }
    } else if (name == u"clear") {
        FState.ClearImages();
    } else if (name == u"exclude") {
        // Each use replaces the whole list, and "/exclude" without a value empties it. "jpg;.PNG"
        // becomes ".jpg" and ".png".
        QStringList excludes;
        if (hasValue) {
            for (QString item : SplitList(value)) {
                if (!item.startsWith(QLatin1Char('.')))
                    item.prepend(QLatin1Char('.'));
                excludes.append(item.toLower());
            }
        }
        FExcludesExt = excludes;
    } else if (name == u"file") {
        if (hasValue)
            AddFileList(value);
    } else if (name == u"dir") {
        if (hasValue) {
            for (const QString &folder : SplitList(value))
                AddFolderFiles(Resolve(folder));
        }
    } else if (name == u"end") {
        static const QStringList kChoices = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                                             QStringLiteral("3")};
        // The position in the list is the number itself. Text that matches no entry, such as "4",
        // "02" or nothing, gives -1 and leaves the setting alone.
        const qsizetype choice = kChoices.indexOf(value);
        if (choice >= 0)
            FState.SetOnFinish(TFinishAction(choice));
    } else if (name == u"output") {
        if (hasValue)
            FState.SetOutputFolder(Resolve(value));
    } else if (name == u"onexists") {
        static const QStringList kChoices = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                                             QStringLiteral("3")};
        const qsizetype choice = kChoices.indexOf(value);
        if (choice >= 0)
            FState.SetOnExists(TOnExistsPolicy(choice));
    } else if (name == u"watermarknone") {
        FState.SetWatermarkType(pkOutput, wtNone);
    } else if (name == u"watermark" || name == u"watermarktext") {
        if (hasValue) {
            FState.SetWatermarkText(pkOutput, value);
            FState.SetWatermarkType(pkOutput, wtText);
        }
    } else if (name == u"watermarkimage") {
        if (hasValue) {
            FState.SetWatermarkImage(pkOutput, Resolve(value));
            FState.SetWatermarkType(pkOutput, wtImage);
        }
    } else if (name == u"thumbnailsactive") {
        if (value == u"0" || value == u"1")
            FState.SetMakeThumbnails(value == u"1");
    } else if (name == u"thumbnailsfrom") {
        if (value == u"0" || value == u"1")
            FState.SetThumbnailSource(value == u"1" ? tsFromOutput : tsFromOriginal);
    } else if (name == u"thumbnailswatermark") {
        // Stores the text but leaves the watermark type as it is, unlike "thumbnailswatermarktext"
        // below.
        if (hasValue)
            FState.SetWatermarkText(pkThumbnail, value);
    } else if (name == u"thumbnailswatermarknone") {
        FState.SetWatermarkType(pkThumbnail, wtNone);
    } else if (name == u"thumbnailswatermarktext") {
        if (hasValue) {
            FState.SetWatermarkText(pkThumbnail, value);
            FState.SetWatermarkType(pkThumbnail, wtText);
        }
    } else if (name == u"thumbnailswatermarkimage") {
        if (hasValue) {
            FState.SetWatermarkImage(pkThumbnail, Resolve(value));
            FState.SetWatermarkType(pkThumbnail, wtImage);
        }
    } else if (name == u"fast") {
        // "/fast" alone switches fast mode on; "/fast=0" off again.
        if (!hasValue || value == u"1")
            FState.SetFastMode(true);
        else if (value == u"0")
            FState.SetFastMode(false);
    } else if (ApplySizeOption(FState, name, value) || ApplyMaxFileSizeOption(FState, name, value)) {
        // the size mode of a pass, the file size limit
    } else if (ApplyProcessingOption(FState, name, value, hasValue)) {
        // one of the processing options
    } else if (ApplyWatermarkStyleOption(FState, name, value, hasValue)) {
        // a watermark's relative size, margin, text opacity or effects
    } else if (name == u"start") {
        // Called in the middle of parsing: options after "/start" are applied only once this
        // returns.
        StartRun(FState, FFrontEnd);
    } else {
        // A bare file or folder; anything else is ignored.
        const QString path = Resolve(argument);
        const TFileFacts facts = StatFile(path);
        if (facts.Regular) {
            QStringList paths{path};
            RemoveExcludedFiles(paths);
            // Filtered by the excludes in force now, not by those in force when the batch is
            // added.
            FBareFiles += paths;
        } else if (facts.Folder) {
            // Keeps the given order: "a.jpg", a folder, "b.jpg" are added in that sequence.
            FlushBareFiles();
            AddFolderFiles(path);
        }
    }
}
