#include "settings/ProgramState.h"

#include "i18n/LangConsts.h"
#include "i18n/TextFormat.h"

#include <QCollator>
#include <QFileInfo>
#include <QSet>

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

void TProgramState::EditJob(const std::function<void(TJobSettings &)> &edit)
{
    edit(FJob);
    emit settingsChanged();
}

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

void TProgramState::SetWatermarkType(TPassKind pass, TWatermarkType type)
{
    PassRef(pass).WatermarkStyle.WatermarkType = type;
    emit settingsChanged();
}

void TProgramState::SetWatermarkText(TPassKind pass, const QString &text)
{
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
    PassRef(pass).WatermarkFullText.clear();
    // The boxes show what the style holds; writing them back through is a
    // no-op because every stored byte widens and narrows to itself.
    FWatermarkText[pass] = own.Text.ToString();
    FWatermarkImage[pass] = own.Image.ToString();
    emit settingsChanged();
}

void TProgramState::SetWatermarkLook(TPassKind pass, const TWatermarkStyle &style)
{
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

QStringList TProgramState::FilePaths() const
{
    QStringList paths;
    paths.reserve(FRows.size());
    for (const TImageRow &row : FRows)
        paths.append(row.FullPath);
    return paths;
}

void TProgramState::InsertRow(TImageRow row)
{
    // Name order in the locale's case-sensitive collation; a new row goes
    // after the rows that sort equal to it.
    const QCollator collator = NameCollator();
    const auto at = std::upper_bound(FRows.begin(), FRows.end(), row, [&](const TImageRow &a, const TImageRow &b) {
        return collator.compare(a.Name, b.Name) < 0;
    });
    FRows.insert(at, std::move(row));
}

QStringList TProgramState::AddFiles(const QStringList &paths)
{
    QStringList refused;
    if (paths.isEmpty())
        return refused;
    // Duplicates are found through a set of case-folded paths and the new rows
    // are sorted once and merged in, so adding n files costs O(n log n). The
    // order is that of inserting one row after another: a new row goes after
    // the rows that sort equal to it.
    QSet<QString> listed;
    listed.reserve(FRows.size() + paths.size());
    for (const TImageRow &row : std::as_const(FRows))
        listed.insert(AsciiFoldedPath(row.FullPath));
    QList<TImageRow> added;
    for (const QString &path : paths) {
        const QString extension = FileExtension(path);
        if (!ExtAllowed(extension)) {
            refused.append(FormatText(LangConsts::Text(QStringLiteral("msg_ExtNotAlowed")), {extension, path}));
            continue;
        }
        // Folders, pipes and devices are never listed, whatever their name.
        if (QFileInfo::exists(path) && !IsRegularFile(path))
            continue;
        const QString folded = AsciiFoldedPath(path);
        if (listed.contains(folded))
            continue;
        listed.insert(folded);
        added.append(MakeImageRow(path));
    }
    if (added.isEmpty())
        return refused;
    const QCollator collator = NameCollator();
    auto before = [&](const TImageRow &a, const TImageRow &b) { return collator.compare(a.Name, b.Name) < 0; };
    std::stable_sort(added.begin(), added.end(), before);
    QList<TImageRow> merged;
    merged.reserve(FRows.size() + added.size());
    std::merge(std::make_move_iterator(FRows.begin()), std::make_move_iterator(FRows.end()),
               std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()),
               std::back_inserter(merged), before);
    FRows = std::move(merged);
    emit imageListChanged();
    return refused;
}

void TProgramState::ReplaceRowsUnchecked(const QStringList &paths)
{
    FRows.clear();
    FRows.reserve(paths.size());
    for (const QString &path : paths) {
        TImageRow row = MakeImageRow(path);
        // A restored row whose file is gone shows no size at all.
        if (!QFileInfo::exists(path))
            row.SizeText.clear();
        FRows.append(row);
    }
    // The same order as inserting one row after another.
    const QCollator collator = NameCollator();
    std::stable_sort(FRows.begin(), FRows.end(), [&](const TImageRow &a, const TImageRow &b) {
        return collator.compare(a.Name, b.Name) < 0;
    });
    emit imageListChanged();
}

void TProgramState::ClearImages()
{
    FRows.clear();
    emit imageListChanged();
}

void TProgramState::RemoveRows(QList<int> indexes)
{
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it) {
        if (*it >= 0 && *it < FRows.size())
            FRows.removeAt(*it);
    }
    emit imageListChanged();
}

void TProgramState::EditPreferences(const std::function<void(TPreferences &)> &edit)
{
    edit(FPreferences);
    emit preferencesChanged();
}

void TProgramState::SetCheckUpdateAutoDefault(bool on)
{
    FCheckUpdateAutoDefault = on;
    EditPreferences([on](TPreferences &prefs) { prefs.CheckUpdateAuto = on; });
}
