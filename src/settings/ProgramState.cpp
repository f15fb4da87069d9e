// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ProgramState.h"

#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"

#include <QCollator>
#include <QDir>

#include <algorithm>
#include <iterator>

namespace {

// The order of the name column: the user's locale, case-sensitive. A
// collator of our own per operation (rather than the shared per-thread one)
// follows locale changes and is released when done.
QCollator NameCollator()
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseSensitive);
    return collator;
}

} // namespace

TProgramState::TProgramState(QObject *parent) : QObject(parent)
{
    InitWatermarkStyle(FJob.Output.WatermarkStyle);
    InitWatermarkStyle(FJob.Thumbnail.WatermarkStyle);
}

// Runs `edit` on the live settings and signals afterwards, so a directly connected slot sees the
// finished change. The signal is sent even when `edit` changed nothing.
void TProgramState::EditJob(const std::function<void(TJobSettings &)> &edit)
{
    edit(FJob);
    emit settingsChanged();
}

// Anything but pkOutput gives the thumbnail pass, here and in PassRef.
const TPassSettings &TProgramState::Pass(TPassKind pass) const
{
    return pass == pkOutput ? FJob.Output : FJob.Thumbnail;
}

TPassSettings &TProgramState::PassRef(TPassKind pass)
{
    return pass == pkOutput ? FJob.Output : FJob.Thumbnail;
}

void TProgramState::SetOutputFolder(const QString &folder)
{
    EditJob([&](TJobSettings &job) { job.OutputFolder = folder; });
}

void TProgramState::SetOnExists(TOnExistsPolicy policy)
{
    EditJob([&](TJobSettings &job) { job.OnExists = policy; });
}

void TProgramState::SetOnFinish(TFinishAction action)
{
    EditJob([&](TJobSettings &job) { job.OnFinish = action; });
}

void TProgramState::SetMakeThumbnails(bool on)
{
    EditJob([&](TJobSettings &job) { job.MakeThumbnails = on; });
}

void TProgramState::SetFastMode(bool on)
{
    EditJob([&](TJobSettings &job) { job.Fast = on; });
}

void TProgramState::SetThumbnailSource(TThumbnailSource source)
{
    EditJob([&](TJobSettings &job) { job.ThumbnailSource = source; });
}

// The watermark setters write through PassRef instead of EditJob, so each has to send
// settingsChanged itself.
void TProgramState::SetWatermarkType(TPassKind pass, TWatermarkType type)
{
    PassRef(pass).WatermarkStyle.WatermarkType = type;
    emit settingsChanged();
}

void TProgramState::SetWatermarkText(TPassKind pass, const QString &text)
{
    // The box keeps exactly what was typed. `pass` is the array index, so pkOutput and pkThumbnail
    // have to stay 0 and 1.
    FWatermarkText[pass] = text;
    TPassSettings &own = PassRef(pass);
    own.WatermarkStyle.Text.Assign(text);
    // The record keeps its Windows-1252 form; the text as typed travels
    // beside it when that form lost something.
    own.WatermarkFullText = own.WatermarkStyle.Text.ToString() == text ? QString() : text;
    emit settingsChanged();
}

void TProgramState::SetWatermarkImage(TPassKind pass, const QString &path)
{
    // A path has no full-text companion as the watermark text has: when the record cannot hold it,
    // only the box still knows the path as typed.
    FWatermarkImage[pass] = path;
    PassRef(pass).WatermarkStyle.Image.Assign(path);
    emit settingsChanged();
}

QString TProgramState::WatermarkText(TPassKind pass) const
{
    return FWatermarkText[pass];
}

QString TProgramState::WatermarkImage(TPassKind pass) const
{
    return FWatermarkImage[pass];
}

void TProgramState::SetWatermarkStyle(TPassKind pass, const TWatermarkStyle &style)
{
    TWatermarkStyle &own = PassRef(pass).WatermarkStyle;
    own = style;
    // A full text belongs to the record it was typed with, so it goes when another record takes
    // over. A stored full text can therefore only be set after this call, not before it.
    PassRef(pass).WatermarkFullText.clear();
    // The boxes show what the style holds; writing them back through is a
    // no-op because every stored byte widens and narrows to itself.
    FWatermarkText[pass] = own.Text.ToString();
    FWatermarkImage[pass] = own.Image.ToString();
    emit settingsChanged();
}

void TProgramState::SetWatermarkLook(TPassKind pass, const TWatermarkStyle &style)
{
    // Copies the whole style and then puts the three kept fields back, so a field added to
    // TWatermarkStyle later is taken over without a change here. WatermarkFullText lies outside
    // the style and still fits, because Text returns unchanged.
    TWatermarkStyle &own = PassRef(pass).WatermarkStyle;
    const TWatermarkType type = own.WatermarkType;
    const TShortString255 text = own.Text;
    const TShortString255 image = own.Image;
    own = style;
    own.WatermarkType = type;
    own.Text = text;
    own.Image = image;
    emit settingsChanged();
}

const QList<TImageRow> &TProgramState::Rows() const
{
    // Reading can rebuild the list although the method is const: rows added since the last read
    // are merged now. Indexes into the list are therefore only good until rows are next added,
    // removed or replaced.
    MergePending();
    return FRows;
}

QStringList TProgramState::FilePaths() const
{
    MergePending();
    QStringList paths;
    paths.reserve(FRows.size());
    for (const TImageRow &row : FRows)
        paths.append(row.FullPath);
    return paths;
}

void TProgramState::MergePending() const
{
    // Adding only appends to FPending, so many small adds cost one sort and one merge here. No
    // signal is sent, as AddFiles has already announced the rows.
    if (FPending.isEmpty())
        return;
    // The order of inserting one row after another: the new rows sorted
    // stably among themselves, then merged after the rows that sort equal.
    const QCollator collator = NameCollator();
    auto before = [&](const TImageRow &a, const TImageRow &b) { return collator.compare(a.Name, b.Name) < 0; };
    std::stable_sort(FPending.begin(), FPending.end(), before);
    QList<TImageRow> merged;
    merged.reserve(FRows.size() + FPending.size());
    // On equal names std::merge takes from the first range first, so listed rows stay ahead of new
    // ones: A, C merged with a new B and C gives A, B, old C, new C. The moved-from rows left
    // behind are discarded by the two statements that follow.
    std::merge(std::make_move_iterator(FRows.begin()), std::make_move_iterator(FRows.end()),
               std::make_move_iterator(FPending.begin()), std::make_move_iterator(FPending.end()),
               std::back_inserter(merged), before);
    FRows = std::move(merged);
    FPending.clear();
}

void TProgramState::IndexRows()
{
    // Pending rows must be in FRows first, or the loop would miss them and they could be listed
    // twice.
    MergePending();
    FListedFiles.clear();
    FListedPaths.clear();
    for (const TImageRow &row : std::as_const(FRows)) {
        FListedPaths.insert(QDir::cleanPath(row.FullPath));
        const TFileFacts facts = StatFile(row.FullPath);
        if (facts.Exists)
            FListedFiles.insert(FileIdentityKey(facts));
    }
    FIndexed = true;
}

QStringList TProgramState::AddFiles(const QStringList &paths, const QString &addedUnder)
{
    QStringList refused;
    if (paths.isEmpty())
        return refused;
    // Only the first add after a removal or replacement pays for the whole list; later calls look
    // up just their own paths.
    if (!FIndexed)
        IndexRows();
    bool added = false;
    for (const QString &path : paths) {
        const QString extension = FileExtension(path);
        // The extension is checked before StatFile, so a refused path is not looked up on disk.
        if (!ExtAllowed(extension)) {
            refused.append(FormatText(LangConsts::Text(QStringLiteral("msg_ExtNotAlowed")), {extension, path}));
            continue;
        }
        const TFileFacts facts = StatFile(path);
        // Folders, pipes and devices are never listed, whatever their name.
        if (facts.Exists && !facts.Regular)
            continue;
        // The same file under another name (a link, "./", another spelling
        // of its folder) is listed once; a missing file by its path.
        const QString cleaned = QDir::cleanPath(path);
        // Both tests are needed. cleanPath only tidies the text, turning "a/./x.jpg" into
        // "a/x.jpg", while a hard link with another name is caught by its identity. A missing file
        // has no identity and is known by path alone.
        const QString identity = facts.Exists ? FileIdentityKey(facts) : QString();
        if (FListedPaths.contains(cleaned) || (!identity.isEmpty() && FListedFiles.contains(identity)))
            continue;
        // Recorded at once, so a repeat later in the same `paths` is skipped too.
        FListedPaths.insert(cleaned);
        if (!identity.isEmpty())
            FListedFiles.insert(identity);
        FPending.append(MakeImageRow(path, facts));
        FPending.last().AddedUnder = addedUnder;
        added = true;
    }
    // One signal per call, and none when every path was refused or skipped.
    if (added)
        emit imageListChanged();
    return refused;
}

QHash<QString, QString> TProgramState::MirrorRoots() const
{
    QHash<QString, QString> roots;
    for (const TImageRow &row : Rows()) {
        // Rows added without such a folder get no entry at all, rather than an empty one.
        if (!row.AddedUnder.isEmpty())
            roots.insert(row.FullPath, row.AddedUnder);
    }
    return roots;
}

void TProgramState::ReplaceRowsUnchecked(const QStringList &paths)
{
    FRows.clear();
    // Pending rows belong to the old list; left here, they would turn up in the new one at the
    // next read.
    FPending.clear();
    FRows.reserve(paths.size());
    for (const QString &path : paths) {
        const TFileFacts facts = StatFile(path);
        TImageRow row = MakeImageRow(path, facts);
        // A restored row whose file is gone shows no size at all.
        if (!facts.Exists) {
            row.SizeText.clear();
            // -1 stands for an unknown size and stays distinct from the 0 of an empty file.
            row.Bytes = -1;
        }
        FRows.append(row);
    }
    // The same order as inserting one row after another.
    const QCollator collator = NameCollator();
    std::stable_sort(FRows.begin(), FRows.end(), [&](const TImageRow &a, const TImageRow &b) {
        return collator.compare(a.Name, b.Name) < 0;
    });
    // The sets still describe the old list, so the next AddFiles has to rebuild them before it
    // looks for duplicates.
    FIndexed = false;
    emit imageListChanged();
}

void TProgramState::ClearImages()
{
    FRows.clear();
    FPending.clear();
    FListedFiles.clear();
    FListedPaths.clear();
    // Empty sets describe an empty list exactly, so no rebuild is due.
    FIndexed = true;
    emit imageListChanged();
}

void TProgramState::RemoveRows(QList<int> indexes)
{
    // The caller's indexes refer to the list as Rows() gives it, so pending rows must be in place
    // before anything is removed.
    MergePending();
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    // Removing from the highest index down keeps the lower ones valid: 3, 1, 3 becomes 1, 3 and
    // row 3 goes first. Had the second 3 stayed, it would take the row that moved up into its
    // place. Indexes outside the list are skipped.
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it) {
        if (*it >= 0 && *it < FRows.size())
            FRows.removeAt(*it);
    }
    // The removed files are still in the sets; without a rebuild, adding one again would be
    // skipped as a duplicate.
    FIndexed = false;
    emit imageListChanged();
}

void TProgramState::EditPreferences(const std::function<void(TPreferences &)> &edit)
{
    edit(FPreferences);
    emit preferencesChanged();
}

void TProgramState::SetCheckUpdateAutoDefault(bool on)
{
    // Stored before the preference changes, so a slot on preferencesChanged finds both values new.
    FCheckUpdateAutoDefault = on;
    EditPreferences([on](TPreferences &prefs) { prefs.CheckUpdateAuto = on; });
}
