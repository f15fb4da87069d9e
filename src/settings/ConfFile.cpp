// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ConfFile.h"

#include "common/Cp1252.h"
#include "common/Error.h"
#include "imaging/DecodeBudget.h"
#include "settings/Config.h"
#include "settings/ProcessingSettings.h"
#include "settings/SizeSettings.h"
#include "settings/ProgramState.h"
#include "watermark/WatermarkStyleBytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QObject>
#include <QStandardPaths>

#include <algorithm>
#include <utility>
#include <vector>
#include <QTemporaryFile>

#include <algorithm>

namespace {

// Moves settings between the program state and a flat store of named values, and decides which
// file is the main one. Both loaders parse into a fresh storage before ApplyConf touches the
// state, so a parse error changes nothing. ApplyConf then overlays the job, the preferences for a
// full load, and at the end the image list; SaveConf gathers the same keys in memory and writes
// them in one step. At start-up LocateMainConfig gives the path and LoadMainConf wraps the load,
// turning an unreadable file into a message.
const QString kConfigFileName = QStringLiteral("configuration.xml");

// Bounds for the four sizes that ApplyConf reads. A malformed number is read as -1 and so becomes
// 5; a missing key keeps the current size, which is clamped as well.
constexpr int kMinSize = 5;
constexpr int kMaxSize = 50000;

int ClampSize(int value)
{
    return std::clamp(value, kMinSize, kMaxSize);
}

// A format index outside the combo box's items selects none; a run then
// counts it as the first item.
TOutputFormat FormatFromItem(int item)
{
    // The range is tested before the cast, so a number from a file cannot become a TOutputFormat
    // outside the known items.
    return item >= ofOriginal && item <= kLastOutputFormat ? TOutputFormat(item) : ofOriginal;
}

// Ties a pass to its keys, so that ApplyConf can handle the output and the thumbnail watermark in
// one loop.
struct TStyleKeys {
    TPassKind Pass;
    const char *StyleKey;
    const char *TextKey; // older files keep the watermark text apart
};
const TStyleKeys kStyleKeys[] = {
    {pkOutput, "OutputWatermarkStyle", "eOutputWatermark"},
    {pkThumbnail, "MinWatermarkStyle", "eMinWatermark"},
};

// The position in this array is the TFinishAction value: loading casts the index and saving
// compares with it. Reordering the names would change what existing files mean.
const char *const kFinishKeys[] = {"miOnFinishMessageSimple", "miOnFinishMessageOpenDir", "miOnFinishDoNothing",
                                   "miOnFinishCloseApp"};
// Here too the position is the value, this time of TOnExistsPolicy. Files are also read and
// written in this order, so the later of two checked entries wins.
const char *const kExistsKeys[] = {"miOnExistsAskWhatDo", "miOnExistsAutoSkip", "miOnExistsAutoErase",
                                   "miOnExistsAbord"};

// The finish group's keys in the order files hold them and loading applies
// them (the later of two checked entries wins).
const char *const kFinishOrder[] = {"miOnFinishCloseApp", "miOnFinishDoNothing", "miOnFinishMessageOpenDir",
                                    "miOnFinishMessageSimple"};

QString Key(const char *name)
{
    return QString::fromLatin1(name);
}

// Compares the text, not the pointers, because the same name stands in two arrays. A name that is
// not found gives -1, so kFinishOrder must hold only names from kFinishKeys.
int IndexOf(const char *const (&names)[4], const char *name)
{
    for (int i = 0; i < 4; ++i) {
        if (qstrcmp(names[i], name) == 0)
            return i;
    }
    return -1;
}

// A radio group read key by key: checking one entry clears the others,
// clearing the checked one leaves none checked. When a file leaves none
// checked the group keeps its current choice, so a run always has one.
class TRadioGroupReader {
public:
    // Starting from the current choice lets a file that holds none of the group's keys leave the
    // group as it is.
    TRadioGroupReader(int current, int size) : FChecked(current), FSize(size) {}
    void Read(const TJvAppXMLMemStorage &storage, const QString &key, int item)
    {
        // The default is the entry's present state, so a missing key changes nothing. With 1
        // current, reading item 2 as TRUE and then item 1 as FALSE gives 2; in the other order
        // item 1 first clears to -1 and item 2 then sets 2.
        const bool value = storage.ReadBoolean(key, FChecked == item);
        if (value)
            FChecked = item;
        else if (FChecked == item)
            FChecked = -1;
    }
    int Result(int current) const { return FChecked >= 0 && FChecked < FSize ? FChecked : current; }

private:
    int FChecked;
    int FSize;
};

QString StyleToString(const TWatermarkStyle &style)
{
    // The encoded bytes travel as Windows-1252 characters, because the store holds text only.
    // ApplyConf turns them back with Cp1252::FromUnicode, so both sides must keep the same code
    // page.
    return Cp1252::ToUnicode(EncodeWatermarkStyle(style));
}

QString SystemLanguageCode()
{
    const QString name = QLocale::system().name(); // "fr_FR"
    // Keeps the part before the underscore, "fr" for "fr_FR"; a name without an underscore is
    // returned whole.
    return name.section(QLatin1Char('_'), 0, 0);
}

} // namespace

namespace {

void ApplyConf(TProgramState &state, const TJvAppXMLMemStorage &storage, TConfScope scope);

} // namespace

void LoadConf(TProgramState &state, const QString &sConf, TConfScope scope)
{
    TJvAppXMLMemStorage storage;
    storage.LoadFromFile(sConf);
    ApplyConf(state, storage, scope);
}

void LoadConfBytes(TProgramState &state, const QByteArray &bytes, TConfScope scope)
{
    TJvAppXMLMemStorage storage;
    storage.LoadFromBytes(bytes);
    ApplyConf(state, storage, scope);
}

namespace {

// The rows "LvFiles<i>" for 0 <= i < LvFilesCount, in index order. Only the
// keys the file holds are visited: a count larger than the entries present
// (even 2147483647 in a tiny file) costs nothing and makes no empty rows.
QStringList ReadListRows(const TJvAppXMLMemStorage &storage)
{
    // A missing count reads as 0 and a malformed one as -1. Either way no index is below it and
    // the list comes out empty, even if row keys are present.
    const int count = storage.ReadInteger(QStringLiteral("LvFilesCount"), 0);
    const QString prefix = QStringLiteral("LvFiles");
    std::vector<std::pair<int, QString>> rows;
    for (const QString &key : storage.Keys()) {
        if (!key.startsWith(prefix) || key.size() == prefix.size())
            continue;
        // "LvFilesCount" and "LvFiles.Columns.Width0" share the prefix; what remains of them,
        // "Count" and ".Columns.Width0", fails the digit test below.
        const QStringView digits = QStringView(key).mid(prefix.size());
        // Only the form the writer uses: decimal digits, no sign, no leading zero.
        if (!std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })
            || (digits.size() > 1 && digits.front() == u'0'))
            continue;
        bool ok = false;
        // Digits too large for an int leave ok false, and the row is skipped.
        const int index = digits.toInt(&ok);
        if (ok && index < count)
            rows.emplace_back(index, storage.ReadString(key, QString()));
    }
    // Keys come in file order, so the rows are sorted by number; sorting by text would put 10
    // before 2. No index occurs twice, since the storage holds a key once and forms with leading
    // zeros were refused above.
    std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList paths;
    paths.reserve(qsizetype(rows.size()));
    for (auto &row : rows)
        paths.append(std::move(row.second));
    return paths;
}

void ApplyConf(TProgramState &state, const TJvAppXMLMemStorage &storage, TConfScope scope)
{

    // A file without this key counts as version 1. The number goes to the style decoder and
    // decides further down whether the separate text keys are read.
    const int version = storage.ReadInteger(QStringLiteral("WatermarkVersion"), 1);

    for (const TStyleKeys &keys : kStyleKeys) {
        const QString stored = storage.ReadString(Key(keys.StyleKey), QString());
        // The current style is the starting value, so a missing or empty entry sets the same style
        // again.
        TWatermarkStyle style = state.Pass(keys.Pass).WatermarkStyle;
        if (!stored.isEmpty())
            ReadStoredWatermarkStyle(Cp1252::FromUnicode(stored), version, style);
        state.SetWatermarkStyle(keys.Pass, style);
    }

    // All job fields change within one EditJob call. The small readers pass the field's current
    // value as the default, which is what makes loading an overlay: a key the file lacks leaves
    // its field alone, apart from the limits on sizes and formats.
    state.EditJob([&](TJobSettings &job) {
        auto readSize = [&](const char *key, std::int32_t &value) {
            value = ClampSize(storage.ReadInteger(Key(key), value));
        };
        auto readBool = [&](const char *key, bool &value) { value = storage.ReadBoolean(Key(key), value); };
        auto readFormat = [&](const char *key, TOutputFormat &value) {
            value = FormatFromItem(storage.ReadInteger(Key(key), value));
        };

        readSize("seMinHeight", job.Thumbnail.Height);
        readSize("seMinWidth", job.Thumbnail.Width);
        readSize("seOutputHeight", job.Output.Height);
        readSize("seOutputWidth", job.Output.Width);

        // If both keys are TRUE, rbFromOutput wins because it is read second. If both are FALSE,
        // Result gives back the source the job had.
        TRadioGroupReader source(job.ThumbnailSource, 2);
        source.Read(storage, QStringLiteral("rbFromOriginal"), tsFromOriginal);
        source.Read(storage, QStringLiteral("rbFromOutput"), tsFromOutput);
        job.ThumbnailSource = TThumbnailSource(source.Result(job.ThumbnailSource));

        readBool("cbMakeMin", job.MakeThumbnails);
        readBool("cbMinCutIfKeepRatio", job.Thumbnail.CutIfKeepRatio);
        readBool("cbMinRatio", job.Thumbnail.KeepRatio);
        readBool("cbOutputCutIfKeepRatio", job.Output.CutIfKeepRatio);
        readBool("cbOutputRatio", job.Output.KeepRatio);
        job.OutputFolder = storage.ReadString(QStringLiteral("eOutput"), job.OutputFolder);
        readFormat("cbOutputFormat", job.Output.OutputFormat);
        readFormat("cbMinFormat", job.Thumbnail.OutputFormat);
        job.Thumbnail.Suffix = storage.ReadString(QStringLiteral("eMinSuffix"), job.Thumbnail.Suffix);
        job.Output.Suffix = storage.ReadString(QStringLiteral("eOutputSuffix"), job.Output.Suffix);
        readBool("cbResizeIMG", job.Output.Resize);

        // With miOnFinishCloseApp and miOnFinishDoNothing both TRUE, the first read sets 3 and the
        // second sets 2, so the result is 2.
        TRadioGroupReader finish(job.OnFinish, 4);
        for (const char *key : kFinishOrder)
            finish.Read(storage, Key(key), IndexOf(kFinishKeys, key));
        job.OnFinish = TFinishAction(finish.Result(job.OnFinish));

        readBool("cbResizeThumbnail", job.Thumbnail.Resize);

        TRadioGroupReader exists(job.OnExists, 4);
        for (int item = 0; item < 4; ++item)
            exists.Read(storage, Key(kExistsKeys[item]), item);
        job.OnExists = TOnExistsPolicy(exists.Result(job.OnExists));
        readBool("miFastMode", job.Fast);
    });
    LoadProcessingSettings(storage, state);
    LoadSizeSettings(storage, state);

    // This must follow the style loop, so that a text from an older file lands on top of the style
    // just set. A missing key falls back to the text the state has by now. Only a non-empty text
    // switches the type to wtText; an empty one leaves the type as the style gave it.
    if (version != kWatermarkStyleVersion) {
        for (const TStyleKeys &keys : kStyleKeys) {
            const QString text = storage.ReadString(Key(keys.TextKey), state.WatermarkText(keys.Pass));
            state.SetWatermarkText(keys.Pass, text);
            if (!text.isEmpty())
                state.SetWatermarkType(keys.Pass, wtText);
        }
    }

    // A partial load stops short of the preferences, so opening a job configuration does not
    // change the user's language, columns or window.
    if (scope == csFull) {
        state.EditPreferences([&](TPreferences &prefs) {
            // Unlike the job fields, this key and the next two do not fall back to the current
            // preference: the first takes the state's own default, the list option is on, and the
            // language comes from the system.
            prefs.CheckUpdateAuto =
                storage.ReadBoolean(QStringLiteral("miCheckUpateAuto"), state.CheckUpdateAutoDefault());
            prefs.SaveListIMG = storage.ReadBoolean(QStringLiteral("miSaveListIMG"), true);
            prefs.Language = storage.ReadString(QStringLiteral("language"), SystemLanguageCode());
            // Goes over every column, including the fourth, which SaveConf writes only when its
            // width differs from the default. A column without a key keeps its width.
            for (int i = 0; i < int(prefs.ColumnWidths.size()); ++i) {
                const QString key = QStringLiteral("LvFiles.Columns.Width%1").arg(i);
                prefs.ColumnWidths[i] = storage.ReadInteger(key, prefs.ColumnWidths[i]);
            }
            // Written only when changed, so files keep their usual keys.
            const int megapixels = storage.ReadInteger(QStringLiteral("MaxImageMegapixels"), prefs.MaxImageMegapixels);
            // Zero, negative and malformed values (read as -1) are ignored, and the previous limit
            // stays.
            if (megapixels > 0)
                prefs.MaxImageMegapixels = megapixels;
            TWindowPlacement &window = prefs.Window;
            // States 0 and 1 bring the position and size along. State 2 takes only the state,
            // matching SaveConf, which leaves the geometry out for it. A missing key reads as -1
            // and, like other numbers, leaves the window untouched.
            const int windowState = storage.ReadInteger(QStringLiteral("WindowState"), -1);
            if (windowState == 0 || windowState == 1) {
                window.State = windowState;
                window.Left = storage.ReadInteger(QStringLiteral("Left"), window.Left);
                window.Top = storage.ReadInteger(QStringLiteral("Top"), window.Top);
                window.Width = storage.ReadInteger(QStringLiteral("Width"), window.Width);
                window.Height = storage.ReadInteger(QStringLiteral("Height"), window.Height);
            } else if (windowState == 2) {
                window.State = 2;
            }
            prefs.LastFolder = storage.ReadString(QStringLiteral("LastFolder"), prefs.LastFolder);
        });
    }

    // Done for both scopes: the list is replaced rather than merged, and a file without
    // LvFilesCount empties it.
    state.ReplaceRowsUnchecked(ReadListRows(storage));
}

} // namespace

void ApplyImageLimits(const TPreferences &preferences)
{
    // The lower bound of 1 keeps a negative number from turning into a huge unsigned one. Widening
    // before the multiplication matters too: 5000 megapixels are 5,000,000,000 pixels, more than
    // 32 bits hold.
    SetMaxImagePixels(std::uint64_t(std::max(1, preferences.MaxImageMegapixels)) * 1'000'000);
}

TMainConfLoad LoadMainConf(TProgramState &state, const QString &path)
{
    TMainConfLoad result;
    // For a missing file both Loaded and Failed stay false, which lets the caller tell a first
    // start from a broken file.
    if (!QFileInfo::exists(path))
        return result;
    try {
        LoadConf(state, path, csFull);
        // Runs only after a successful load; a file that fails leaves the image readers' limit as
        // it was.
        ApplyImageLimits(state.Preferences());
        result.Loaded = true;
        // Only EBrimzel counts as an unreadable file; other exceptions pass through to the caller.
        return result;
    } catch (const EBrimzel &error) {
        result.Failed = true;
        result.Error = error.text();
    }
    QString aside = path + QStringLiteral(".bad");
    // Tries ".bad", then ".bad2" up to ".bad999". The loop can also end with the last name taken,
    // so existence is tested again before the rename. If no name is free or the rename fails,
    // KeptAs stays empty and the shorter message is used.
    for (int n = 2; QFileInfo::exists(aside) && n < 1000; ++n)
        aside = path + QStringLiteral(".bad%1").arg(n);
    if (!QFileInfo::exists(aside) && QFile::rename(path, aside))
        result.KeptAs = aside;
    result.Message = result.KeptAs.isEmpty()
        ? QObject::tr("The configuration file %1 could not be read:\n%2\nThe program starts with the default settings.")
              .arg(path, result.Error)
        : QObject::tr("The configuration file %1 could not be read:\n%2\nThe program starts with the default "
                      "settings; the file was kept as %3.")
              .arg(path, result.Error, result.KeptAs);
    return result;
}

void SaveConf(const TProgramState &state, const QString &path, TConfScope scope)
{
    QDir().mkpath(QFileInfo(path).absolutePath());

    const TJobSettings &job = state.Job();
    // The storage keeps keys in the order of their first write, so the sequence of calls below is
    // the sequence of elements in the file.
    TJvAppXMLMemStorage storage;
    storage.WriteString(QStringLiteral("OutputWatermarkStyle"), StyleToString(job.Output.WatermarkStyle));
    storage.WriteString(QStringLiteral("MinWatermarkStyle"), StyleToString(job.Thumbnail.WatermarkStyle));
    // The current version is written every time, so reading this file back skips the older text
    // keys.
    storage.WriteInteger(QStringLiteral("WatermarkVersion"), kWatermarkStyleVersion);
    storage.WriteInteger(QStringLiteral("seMinHeight"), job.Thumbnail.Height);
    storage.WriteInteger(QStringLiteral("seMinWidth"), job.Thumbnail.Width);
    storage.WriteInteger(QStringLiteral("seOutputHeight"), job.Output.Height);
    storage.WriteInteger(QStringLiteral("seOutputWidth"), job.Output.Width);
    storage.WriteBoolean(QStringLiteral("rbFromOriginal"), job.ThumbnailSource == tsFromOriginal);
    storage.WriteBoolean(QStringLiteral("rbFromOutput"), job.ThumbnailSource == tsFromOutput);
    storage.WriteBoolean(QStringLiteral("cbMakeMin"), job.MakeThumbnails);
    storage.WriteBoolean(QStringLiteral("cbMinCutIfKeepRatio"), job.Thumbnail.CutIfKeepRatio);
    storage.WriteBoolean(QStringLiteral("cbMinRatio"), job.Thumbnail.KeepRatio);
    storage.WriteBoolean(QStringLiteral("cbOutputCutIfKeepRatio"), job.Output.CutIfKeepRatio);
    storage.WriteBoolean(QStringLiteral("cbOutputRatio"), job.Output.KeepRatio);
    storage.WriteString(QStringLiteral("eOutput"), job.OutputFolder);
    storage.WriteInteger(QStringLiteral("cbOutputFormat"), job.Output.OutputFormat);
    storage.WriteInteger(QStringLiteral("cbMinFormat"), job.Thumbnail.OutputFormat);
    storage.WriteString(QStringLiteral("eMinSuffix"), job.Thumbnail.Suffix);
    storage.WriteString(QStringLiteral("eOutputSuffix"), job.Output.Suffix);
    storage.WriteBoolean(QStringLiteral("cbResizeIMG"), job.Output.Resize);
    // Writes all four entries, TRUE for the one chosen and FALSE for the others, so that loading
    // over a different choice clears it.
    for (const char *key : kFinishOrder)
        storage.WriteBoolean(Key(key), job.OnFinish == IndexOf(kFinishKeys, key));
    storage.WriteBoolean(QStringLiteral("cbResizeThumbnail"), job.Thumbnail.Resize);
    for (int item = 0; item < 4; ++item)
        storage.WriteBoolean(Key(kExistsKeys[item]), job.OnExists == item);
    SaveProcessingSettings(storage, state);
    SaveSizeSettings(storage, state);
    // Written only when on, so a file saved with the mode off is the same
    // file as before the mode existed.
    if (job.Fast)
        storage.WriteBoolean(QStringLiteral("miFastMode"), true);

    const TPreferences &prefs = state.Preferences();
    if (scope == csFull) {
        // An installed copy writes it only when the user turned the check on,
        // so its files keep it off and a file that turns it on keeps it on; a
        // copy whose default is on writes it always, as its files always had it.
        if (prefs.CheckUpdateAuto || state.CheckUpdateAutoDefault())
            storage.WriteBoolean(QStringLiteral("miCheckUpateAuto"), prefs.CheckUpdateAuto);
        storage.WriteBoolean(QStringLiteral("miSaveListIMG"), prefs.SaveListIMG);
        storage.WriteString(QStringLiteral("language"), prefs.Language);
        // These three widths are written whatever their value; the fourth has its own rule below.
        for (int i = 0; i < 3; ++i)
            storage.WriteInteger(QStringLiteral("LvFiles.Columns.Width%1").arg(i), prefs.ColumnWidths[i]);
        // The pixel size column came later: written only when changed, so
        // files keep their usual keys.
        if (prefs.ColumnWidths[3] != TPreferences().ColumnWidths[3])
            storage.WriteInteger(QStringLiteral("LvFiles.Columns.Width3"), prefs.ColumnWidths[3]);
        // In state 2 the geometry is left out, and loading such a file keeps the position and size
        // the preferences already have.
        if (prefs.Window.State != 2) {
            storage.WriteInteger(QStringLiteral("Left"), prefs.Window.Left);
            storage.WriteInteger(QStringLiteral("Top"), prefs.Window.Top);
            storage.WriteInteger(QStringLiteral("Width"), prefs.Window.Width);
            storage.WriteInteger(QStringLiteral("Height"), prefs.Window.Height);
        }
        storage.WriteInteger(QStringLiteral("WindowState"), prefs.Window.State);
        if (prefs.MaxImageMegapixels != kDefaultMaxImageMegapixels)
            storage.WriteInteger(QStringLiteral("MaxImageMegapixels"), prefs.MaxImageMegapixels);
        // Our own key, written once there is something to remember.
        if (!prefs.LastFolder.isEmpty())
            storage.WriteString(QStringLiteral("LastFolder"), prefs.LastFolder);
    }

    // Depends on the preference and not on the scope, so partial files carry the list as well.
    // With the option off no count is written, and loading the file gives an empty list.
    if (prefs.SaveListIMG) {
        const QList<TImageRow> &rows = state.Rows();
        storage.WriteInteger(QStringLiteral("LvFilesCount"), int(rows.size()));
        for (qsizetype i = 0; i < rows.size(); ++i)
            storage.WriteString(QStringLiteral("LvFiles%1").arg(i), rows.at(i).FullPath);
    }

    // Up to this point only the folder was created; the settings reach the disk here, all at once.
    storage.SaveToFile(path);
}

namespace {

bool FolderWritable(const QString &folder)
{
    // Writability is tested by really creating a file, which also covers a read-only file system
    // or a missing folder. Qt replaces the X's with characters that make the name unique.
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("DAXXXXXX")));
    if (!probe.open())
        return false;
    return probe.remove();
}

// A rename, or a copy and delete when the two folders lie on different
// file systems. Failures are ignored: the caller then starts from scratch.
void MoveFile(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    // The old target goes first because QFile::rename and QFile::copy both refuse to overwrite an
    // existing file.
    if (QFile::exists(to))
        QFile::remove(to);
    if (QFile::rename(from, to))
        return;
    // The source is removed only after the copy has succeeded, so a failed copy leaves it in
    // place.
    if (QFile::copy(from, to))
        QFile::remove(from);
}

} // namespace

QString LocateMainConfig(const QString &programFolder, const QString &userFolder, TLocateMode mode)
{
    const QString programFile = QDir(programFolder).filePath(kConfigFileName);
    const QString userFile = QDir(userFolder).filePath(kConfigFileName);
    const bool writable = FolderWritable(programFolder);
    // The program folder's own file comes first, so a copy that keeps its settings beside the
    // program is not overridden by a file in the user folder.
    if (writable && QFileInfo::exists(programFile))
        return programFile;
    if (writable && QFileInfo::exists(userFile))
        return userFile;
    if (!writable) {
        if (QFileInfo::exists(programFile)) {
            // The file the program would move into the user folder.
            if (mode == lmReadOnly)
                return programFile;
            MoveFile(programFile, userFile);
        }
        // The user folder is the answer even if no file is there yet; LoadMainConf takes a missing
        // file as a first start.
        return userFile;
    }
    // Neither folder has a file. The path returned does not exist yet, and the first SaveConf
    // creates the file there.
    return programFile;
}

QString UserConfigFolder()
{
    // The generic location does not include the application's name, so the subfolder is added
    // here.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("Brimzel"));
}
