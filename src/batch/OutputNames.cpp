// SPDX-License-Identifier: GPL-3.0-or-later
#include "batch/OutputNames.h"

#include "batch/DryRun.h"
#include "batch/ImageFiles.h"
#include "batch/Pipeline.h"
#include "common/Error.h"
#include "common/FileNames.h"
#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"
#include "imaging/CaptureFacts.h"
#include "imaging/CodecTable.h"
#include "imaging/Codecs.h"
#include "imaging/ImageMetadata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <exception>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A PNG's size from its first chunk, which the format puts first.
QSize PngHeaderSize(const QString &path)
{
    // The descriptor is opened by hand so that the name passes through EncodeFileName and the file
    // is not inherited by a child process.
    QFile file;
    const int fd = ::open(EncodeFileName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    // A PNG starts with an 8-byte signature, a 4-byte chunk length and a 4-byte chunk type, so the
    // type sits at 12, the width at 16 and the height at 20.
    const QByteArray head = file.read(24);
    if (head.size() < 24 || head.mid(12, 4) != "IHDR")
        return {};
    const auto word = [&](int at) {
        // Big-endian; each byte goes through quint8 first, since a signed char of 0x80 or more
        // would spread its sign into the higher bits. 00 00 07 80 gives 1920.
        return (quint32(quint8(head[at])) << 24) | (quint32(quint8(head[at + 1])) << 16)
            | (quint32(quint8(head[at + 2])) << 8) | quint32(quint8(head[at + 3]));
    };
    const quint32 w = word(16), h = word(20);
    // Zero is no size, and a larger value would not fit the int that QSize holds. The caller then
    // falls back to a full decode.
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return {};
    return QSize(int(w), int(h));
}

// The file's last modification, to the second, in local time.
QDateTime FileModified(const QString &path)
{
    struct stat st {};
    if (::stat(EncodeFileName(path).constData(), &st) != 0)
        return {};
    return QDateTime::fromSecsSinceEpoch(qint64(st.st_mtim.tv_sec));
}

} // namespace

// Tries the cheapest source first: a JPEG's header, then a PNG's first chunk, and a full decode
// for whatever is left.
QSize UprightSourceSize(const QString &path, bool autoOrient)
{
    const QString ext = FileExtension(path);
    try {
        if (!ExtAllowed(ext))
            return {};
        const TImageCodec *codec = CodecForFile(path, ext);
        QSize size;
        if (codec == &kJpegCodec) {
            // The header is enough: no row is decoded.
            const TJpegRowReader reader(path, [](int, int) { return 8; });
            size = QSize(reader.FullWidth(), reader.FullHeight());
            // Orientations 5 to 8 include a quarter turn, so the sides swap: 4000 x 3000 stored
            // with orientation 6 is 3000 x 4000 upright.
            if (autoOrient && ReadSourceMetadata(path).Orientation >= 5)
                size.transpose();
            return size;
        }
        if (codec == &kPngCodec && (size = PngHeaderSize(path)).isValid())
            return size;
        TRasterImage image;
        LoadImageFile(path, ext, image);
        return QSize(image.Width(), image.Height());
    } catch (const EBrimzel &) {
    } catch (const std::exception &) {
    }
    // Errors end here too: an unreadable file gives an invalid size, which Stem writes as 0 by 0,
    // and naming goes on.
    return {};
}

// Keeps a reference to `settings`, which must outlive the namer.
TOutputNamer::TOutputNamer(const TJobSettings &settings, const QStringList &files) : S(settings)
{
    // The result shows in FPatternError, which Stem tests before it expands anything.
    FPattern.Parse(settings.Processing.NamePattern, FPatternError);
    // Same order as settings.SizeSets, so the index given to SizeSet fits both lists.
    for (const TSizeSet &set : settings.SizeSets)
        FSetPasses.append(SizeSetPass(settings, set));
    if (FPattern.IsSet()) {
        // From the end, so a file listed twice keeps its first place.
        for (qsizetype i = files.size() - 1; i >= 0; --i)
            FPositions.insert(files.at(i), i);
    }
}

bool TOutputNamer::NeedsCollisionCheck() const { return FPattern.IsSet() || !FSetPasses.isEmpty(); }

QString TOutputNamer::SubFolderOf(const QString &listed) const { return MirroredSubfolder(S, listed); }

const TOutputNamer::TFacts &TOutputNamer::FactsOf(const QString &listed) const
{
    // Creates an empty entry on first use. The reference points into the hash, and adding another
    // file may move it, so use it before the next call for a different file.
    TFacts &facts = FFacts[listed];
    if (FPattern.UsesPhoto() && !facts.Photo) {
        // Set before the read, so that a file without usable EXIF is not read again for every
        // name.
        facts.Photo = true;
        const TCaptureFacts photo = ReadCaptureFacts(listed);
        facts.Camera = photo.Camera;
        facts.Taken = photo.Taken;
        // A photo without a capture time is named by when its file was last written.
        if (!facts.Taken.isValid())
            facts.Taken = FileModified(listed);
    }
    if (FPattern.UsesSize() && !facts.Size) {
        facts.Size = true;
        facts.Upright = UprightSourceSize(listed, S.Processing.AutoOrient);
    }
    return facts;
}

QString TOutputNamer::Stem(const QString &listed, const TPassSettings &pass) const
{
    if (!FPattern.IsSet() || !FPatternError.isEmpty())
        return QString();
    const TFacts &facts = FactsOf(listed);
    TNameFields fields;
    // Called only for the listed file's base name and extension, split the same way as for the
    // real names.
    const TItemNames plain = NamePassItem(S, pass, listed, QString(), QString());
    fields.Name = plain.FFileName;
    // The path must be spelled as in the constructor's list; an unknown one gets 0, the first
    // file's place.
    fields.Position = FPositions.value(listed);
    fields.Taken = facts.Taken;
    fields.Camera = facts.Camera;
    fields.Ext = plain.FFileExt.mid(1);
    if (FPattern.UsesSize()) {
        // Worked out on each call, because one file has a different size in each pass; only the
        // upright source size is kept.
        const QSize size = PlannedOutputSize(facts.Upright, pass, S.Processing);
        fields.Width = size.isValid() ? size.width() : 0;
        fields.Height = size.isValid() ? size.height() : 0;
    }
    return FPattern.Expand(fields);
}

TItemNames TOutputNamer::Output(const QString &listed, const QString &subFolder) const
{
    return NameOutputItem(S, listed, subFolder, Stem(listed, S.Output));
}

TItemNames TOutputNamer::Thumbnail(const QString &listed, const QString &subFolder) const
{
    // Made from the output file, the thumbnail is named after it.
    const TPassSettings &named = S.ThumbnailSource == tsFromOutput ? S.Output : S.Thumbnail;
    // With {width} in the pattern, a thumbnail made from a 1920-pixel-wide output therefore
    // carries 1920, not its own width.
    return NameThumbnailItem(S, listed, subFolder, Stem(listed, named));
}

TItemNames TOutputNamer::SizeSet(int set, const QString &listed, const QString &subFolder) const
{
    const TPassSettings &pass = FSetPasses.at(set);
    return NamePassItem(S, pass, listed, subFolder, Stem(listed, pass));
}

QString TOutputNamer::OtherSourceAt(const QString &target, const QString &listed, const QStringList &shard) const
{
    // The index is built once and serves every target of the same shard; a different list rebuilds
    // it.
    if (FIndexedShard != shard) {
        FIndexedShard = shard;
        FSourceKeys.clear();
        for (const QString &file : shard) {
            const TFileFacts facts = StatFile(file);
            if (facts.Regular)
                FSourceKeys.insert(FileIdentityKey(facts), file);
        }
    }
    const TFileFacts facts = StatFile(target);
    if (!facts.Exists)
        return {};
    const QString other = FSourceKeys.value(FileIdentityKey(facts));
    // A file's own source is no conflict here: only a different listed path is returned.
    return other == listed ? QString() : other;
}

QString TOutputNamer::Collision(const QStringList &shard) const
{
    // Skipping existing files, or abandoning at the first, never replaces one.
    const bool overwrites = S.OnExists == oeAutoErase || S.OnExists == oeAskWhatDo;
    QHash<QString, QString> madeFrom; // target -> the listed file it is made for
    // Claims `target` for `listed` and returns an empty text, or returns the message when the
    // target is already claimed or would replace another source.
    const auto take = [&](const QString &target, const QString &listed) -> QString {
        if (overwrites) {
            if (const QString other = OtherSourceAt(target, listed, shard); !other.isEmpty())
                return FormatText(LangConsts::Text(QStringLiteral("msg_NameTakesSource")),
                                  {QDir::toNativeSeparators(target), QDir::toNativeSeparators(listed),
                                   QDir::toNativeSeparators(other)});
        }
        // Makes "out/./a.jpg" and "out/a.jpg" one key. The comparison is of text only, so the
        // files need not exist yet.
        const QString key = QDir::cleanPath(target);
        const auto it = madeFrom.constFind(key);
        if (it == madeFrom.constEnd()) {
            madeFrom.insert(key, listed);
            return {};
        }
        // Reached even when both names come from the same listed file, such as its output and a
        // size set that share a target.
        return FormatText(LangConsts::Text(QStringLiteral("msg_NameCollision")),
                          {QDir::toNativeSeparators(target), QDir::toNativeSeparators(*it),
                           QDir::toNativeSeparators(listed)});
    };
    QStringList present;
    for (const QString &listed : shard) {
        if (!IsRegularFile(listed))
            continue;
        present.append(listed);
        const QString sub = SubFolderOf(listed);
        if (QString message = take(Output(listed, sub).FFileNewPathNameExt, listed); !message.isEmpty())
            return message;
        for (int set = 0; set < FSetPasses.size(); ++set)
            if (QString message = take(SizeSet(set, listed, sub).FFileNewPathNameExt, listed); !message.isEmpty())
                return message;
    }
    if (S.MakeThumbnails) {
        // A second pass over the same table, so a thumbnail is checked against every output and
        // size set as well as the other thumbnails.
        for (const QString &listed : std::as_const(present))
            if (QString message = take(Thumbnail(listed, SubFolderOf(listed)).FFileNewPathNameExt, listed);
                !message.isEmpty())
                return message;
    }
    return {};
}
