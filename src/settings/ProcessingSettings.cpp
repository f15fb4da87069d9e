// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/ProcessingSettings.h"

#include "batch/ProcessingOptions.h"
#include "settings/Config.h"
#include "settings/ProgramState.h"
#include "imaging/Transparency.h"

#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace {

// One boolean option: its configuration key (the dialog's check box), its
// command-line name and its field.
struct TBoolOption {
    const char *Key;
    const char *Option;
    bool TProcessingOptions::*Field;
};
// LoadProcessingSettings, SaveProcessingSettings and ApplyProcessingOption all walk this table, so
// a new row is enough to store an option and to take it from the command line. Saved files hold
// these keys: after a rename, the value under the old key is no longer read. Changed options are
// saved in row order.
const TBoolOption kBoolOptions[] = {
    {"cbAutoOrient", "autoorient", &TProcessingOptions::AutoOrient},
    {"cbKeepMetadata", "keepmetadata", &TProcessingOptions::KeepMetadata},
    {"cbStripGps", "stripgps", &TProcessingOptions::StripGps},
    {"cbKeepIcc", "keepicc", &TProcessingOptions::KeepIcc},
    {"cbToSrgb", "tosrgb", &TProcessingOptions::ToSrgb},
    {"cbOnlyShrink", "onlyshrink", &TProcessingOptions::OnlyShrink},
    {"cbRawPreview", "rawpreview", &TProcessingOptions::RawPreview},
    {"cbLinearLight", "linearlight", &TProcessingOptions::LinearLight},
    {"cbPngInterlace", "pnginterlace", &TProcessingOptions::PngInterlace},
    {"cbWebpLossless", "webplossless", &TProcessingOptions::WebpLossless},
    {"cbJxlLossless", "jxllossless", &TProcessingOptions::JxlLossless},
    {"cbContinueOnError", "continueonerror", &TProcessingOptions::ContinueOnError},
    {"cbSubfolders", "subfolders", &TProcessingOptions::Subfolders},
    {"cbSkipUpToDate", "skipuptodate", &TProcessingOptions::SkipUpToDate},
};

// One whole-number option with its inclusive range. ApplyProcessingOption uses -1 to mark a value
// that was not taken, so Min must not be below 0.
struct TIntOption {
    const char *Key;
    const char *Option;
    int TProcessingOptions::*Field;
    int Min;
    int Max;
};
const TIntOption kIntOptions[] = {
    {"seJpegQuality", "jpegquality", &TProcessingOptions::JpegQuality, kMinJpegQuality, kMaxJpegQuality},
    {"sePngLevel", "pnglevel", &TProcessingOptions::PngLevel, kMinPngLevel, kMaxPngLevel},
    {"seWebpQuality", "webpquality", &TProcessingOptions::WebpQuality, kMinWebpQuality, kMaxWebpQuality},
    {"seJxlQuality", "jxlquality", &TProcessingOptions::JxlQuality, kMinJxlQuality, kMaxJxlQuality},
    {"seJxlEffort", "jxleffort", &TProcessingOptions::JxlEffort, kMinJxlEffort, kMaxJxlEffort},
    {"seAvifQuality", "avifquality", &TProcessingOptions::AvifQuality, kMinAvifQuality, kMaxAvifQuality},
    {"seAvifSpeed", "avifspeed", &TProcessingOptions::AvifSpeed, kMinAvifSpeed, kMaxAvifSpeed},
    {"seHeicQuality", "heicquality", &TProcessingOptions::HeicQuality, kMinHeicQuality, kMaxHeicQuality},
};

const char kSubsamplingKey[] = "cbJpegSubsampling"; // item 0 4:2:0, item 1 4:4:4
const char kTiffCompressionKey[] = "cbTiffCompression"; // item 0 deflate, 1 LZW, 2 none
// The place of a word is cast straight to TTiffCompression: "lzw" is at place 1 and must stay in
// step with the enum and with the number stored under cbTiffCompression.
const char kTiffCompressionValues[] = "deflate|lzw|none"; // the slash option's values, in item order
const char kNamePatternKey[] = "eNamePattern";       // empty: the base name
const char kBackgroundKey[] = "btBackground";         // "#RRGGBB"
const char kFilterKey[] = "cbFilter";                // the item of TResizeFilter
// The unsharp mask: on or off, and its three settings.
const char kSharpenKey[] = "cbSharpen";
const char kSharpenAmountKey[] = "seSharpenAmount";
const char kSharpenRadiusKey[] = "seSharpenRadius";
const char kSharpenThresholdKey[] = "seSharpenThreshold";

// Ties a pass to the key that holds its full watermark text, for loading and saving alike.
struct TFullTextKey {
    TPassKind Pass;
    const char *Key;
};
const TFullTextKey kFullTextKeys[] = {
    {pkOutput, "OutputWatermarkText"},
    {pkThumbnail, "MinWatermarkText"},
};

QString Key(const char *name) { return QString::fromLatin1(name); }

// The size sets: how many, then the fields of each under "SizeSet<i>.", the
// fields a set takes from the output pass left out.
const char kSizeSetCountKey[] = "SizeSetCount";
// Sets count from 0, so the long edge of the first one is under "SizeSet0.LongEdge".
QString SetKey(int index, const char *field)
{
    return QStringLiteral("SizeSet%1.%2").arg(index).arg(QLatin1String(field));
}

// Replaces the whole list when the count key exists and leaves the caller's list alone when it
// does not. The stored sets are gathered in a list of their own first.
void LoadSizeSets(const TJvAppXMLMemStorage &storage, QList<TSizeSet> &sets)
{
    if (!storage.ValueExists(Key(kSizeSetCountKey)))
        return;
    // A count that is not an integer reads as -1, so the loop does not run and the list becomes
    // empty. The limit of 1000 keeps a huge count in the file from driving the loop.
    const int count = storage.ReadInteger(Key(kSizeSetCountKey), 0);
    QList<TSizeSet> loaded;
    // A set whose long edge is not one the option takes is left out.
    for (int i = 0; i < count && i < 1000; ++i) {
        TSizeSet set;
        set.LongEdge = storage.ReadInteger(SetKey(i, "LongEdge"), 0);
        // A refused set leaves no gap in the list: if SizeSet1 is refused between two good ones,
        // SizeSet2 lands at place 1 and is written as SizeSet1 by the next save.
        if (set.LongEdge < kMinSizeSetEdge || set.LongEdge > kMaxSizeSetEdge)
            continue;
        if (storage.ValueExists(SetKey(i, "Format"))) {
            const int format = storage.ReadInteger(SetKey(i, "Format"), -1);
            // A number outside the enum is dropped before the cast, and the set goes on taking its
            // format from the output pass.
            if (format >= ofOriginal && format <= kLastOutputFormat) {
                set.OwnFormat = true;
                set.Format = TOutputFormat(format);
            }
        }
        // The presence of the key decides, not its text: an empty suffix is still the set's own
        // and differs from having no key.
        if (storage.ValueExists(SetKey(i, "Suffix"))) {
            set.OwnSuffix = true;
            set.Suffix = storage.ReadString(SetKey(i, "Suffix"), QString());
        }
        if (storage.ValueExists(SetKey(i, "Watermark"))) {
            // 0: none, 1: this text, drawn in the output's style.
            const int type = storage.ReadInteger(SetKey(i, "Watermark"), -1);
            // Other watermark types are not taken for a set, and text that is not an integer reads
            // as -1 and is dropped in the same way.
            if (type == wtNone || type == wtText) {
                set.OwnWatermark = true;
                set.WatermarkType = TWatermarkType(type);
                set.WatermarkText = storage.ReadString(SetKey(i, "WatermarkText"), QString());
            }
        }
        loaded.append(set);
    }
    sets = loaded;
}

void SaveSizeSets(TJvAppXMLMemStorage &storage, const QList<TSizeSet> &sets)
{
    if (sets.isEmpty())
        return;
    storage.WriteInteger(Key(kSizeSetCountKey), int(sets.size()));
    for (int i = 0; i < sets.size(); ++i) {
        const TSizeSet &set = sets.at(i);
        storage.WriteInteger(SetKey(i, "LongEdge"), set.LongEdge);
        if (set.OwnFormat)
            storage.WriteInteger(SetKey(i, "Format"), set.Format);
        if (set.OwnSuffix)
            storage.WriteString(SetKey(i, "Suffix"), set.Suffix);
        if (set.OwnWatermark) {
            // A type other than text is written as none, because LoadSizeSets takes only these
            // two.
            storage.WriteInteger(SetKey(i, "Watermark"), set.WatermarkType == wtText ? wtText : wtNone);
            if (set.WatermarkType == wtText)
                storage.WriteString(SetKey(i, "WatermarkText"), set.WatermarkText);
        }
    }
}

// A strict whole number in [min, max]; anything else leaves `value` alone.
void ReadRanged(const QString &text, int min, int max, int &value)
{
    bool ok = false;
    const int read = text.toInt(&ok);
    // A plus sign or a blank anywhere refuses the text even when toInt accepts it. With a range of
    // 1 to 100, "85" gives 85, while "+85", "85 " and "850" leave the value as it was. A number
    // too large for an int already fails in toInt.
    if (ok && read >= min && read <= max && !text.startsWith(QLatin1Char('+')) && !text.contains(QLatin1Char(' ')))
        value = read;
}

// A radius: digits with at most one '.', in range, kept to two decimals.
bool ReadRadius(const QString &text, double &radius)
{
    // The form wants a digit on both sides of the point: "2" and "0.75" fit, ".5", "2." and "1e2"
    // do not. The expression is static, so it is built once, on the first call.
    static const QRegularExpression form(QStringLiteral("^[0-9]{1,3}(\\.[0-9]{1,6})?$"));
    if (!form.match(text).hasMatch())
        return false;
    // Rounding comes before the range test, so the value tested is the value kept. "1.237" becomes
    // 123.7, rounds to 124 and gives 1.24.
    const double read = std::round(text.toDouble() * 100.0) / 100.0;
    if (read < kMinSharpenRadius || read > kMaxSharpenRadius)
        return false;
    radius = read;
    return true;
}

// Six significant digits have room for the three whole digits and two decimals ReadRadius can
// return. Trailing zeros go, so 1.5 is "1.5" and 2.0 is "2", both of which ReadRadius takes back.
QString RadiusText(double radius) { return QString::number(radius, 'g', 6); }

} // namespace

// Lays the stored values over the state as it stands; a missing key leaves the current value.
// Since saving leaves out defaults, a saved file gives the same settings back only over a state
// that holds the defaults. The pass records must be in the state before this call too, because the
// watermark texts at the end are compared with them.
void LoadProcessingSettings(const TJvAppXMLMemStorage &storage, TProgramState &state)
{
    state.EditJob([&](TJobSettings &job) {
        TProcessingOptions &p = job.Processing;
        // Unlike the ranged numbers below, a key with text that is not understood does change its
        // field: ReadBoolean answers false for it.
        for (const TBoolOption &o : kBoolOptions)
            p.*o.Field = storage.ReadBoolean(Key(o.Key), p.*o.Field);
        for (const TIntOption &o : kIntOptions) {
            if (storage.ValueExists(Key(o.Key)))
                ReadRanged(storage.ReadString(Key(o.Key), QString()), o.Min, o.Max, p.*o.Field);
        }
        // A missing key reads as the current value, so the assignment changes nothing. Text that
        // is not an integer reads as -1, which is no item. The compression and the filter below
        // work the same way.
        const int subsampling = storage.ReadInteger(Key(kSubsamplingKey), p.JpegSubsampling);
        if (subsampling == jsSub420 || subsampling == jsSub444)
            p.JpegSubsampling = TJpegSubsampling(subsampling);
        const int compression = storage.ReadInteger(Key(kTiffCompressionKey), p.TiffCompression);
        if (compression >= tcDeflate && compression <= tcNone)
            p.TiffCompression = TTiffCompression(compression);
        p.NamePattern = storage.ReadString(Key(kNamePatternKey), p.NamePattern);
        if (storage.ValueExists(Key(kBackgroundKey))) {
            // Parsed into a copy, so that the job's colour changes only when the parser reports
            // success.
            TPixelRGB background = p.Background;
            if (ParseBackgroundColour(storage.ReadString(Key(kBackgroundKey), QString()), background))
                p.Background = background;
        }
        LoadSizeSets(storage, job.SizeSets);
        const int filter = storage.ReadInteger(Key(kFilterKey), p.Filter);
        if (filter >= 0 && filter < kResizeFilterCount)
            p.Filter = TResizeFilter(filter);
        p.Sharpen = storage.ReadBoolean(Key(kSharpenKey), p.Sharpen);
        if (storage.ValueExists(Key(kSharpenAmountKey)))
            ReadRanged(storage.ReadString(Key(kSharpenAmountKey), QString()), kMinSharpenAmount, kMaxSharpenAmount,
                       p.SharpenAmount);
        if (storage.ValueExists(Key(kSharpenRadiusKey)))
            ReadRadius(storage.ReadString(Key(kSharpenRadiusKey), QString()), p.SharpenRadius);
        if (storage.ValueExists(Key(kSharpenThresholdKey)))
            ReadRanged(storage.ReadString(Key(kSharpenThresholdKey), QString()), kMinSharpenThreshold,
                       kMaxSharpenThreshold, p.SharpenThreshold);
    });
    for (const TFullTextKey &k : kFullTextKeys) {
        // A missing key and an empty text look the same here, so a file can set a full text but
        // cannot clear one.
        const QString full = storage.ReadString(Key(k.Key), QString());
        if (full.isEmpty())
            continue;
        // Only the text the record was made from replaces it: a record edited
        // since (by a program that does not know this key) wins.
        TShortString255 stored;
        stored.Assign(full);
        if (stored == state.Pass(k.Pass).WatermarkStyle.Text)
            state.SetWatermarkText(k.Pass, full);
    }
}

// Writes just what differs from the defaults, so untouched settings add no keys. The dry run and
// the shard are not written: they have no key and apply to the current job only.
void SaveProcessingSettings(TJvAppXMLMemStorage &storage, const TProgramState &state)
{
    const TProcessingOptions &p = state.Job().Processing;
    // This is the yardstick for what gets written. Changing a default in TProcessingOptions also
    // changes what already saved files mean, because a key they left out then stands for the new
    // value.
    const TProcessingOptions defaults;
    for (const TBoolOption &o : kBoolOptions) {
        if (p.*o.Field != defaults.*o.Field)
            storage.WriteBoolean(Key(o.Key), p.*o.Field);
    }
    for (const TIntOption &o : kIntOptions) {
        if (p.*o.Field != defaults.*o.Field)
            storage.WriteInteger(Key(o.Key), p.*o.Field);
    }
    if (p.JpegSubsampling != defaults.JpegSubsampling)
        storage.WriteInteger(Key(kSubsamplingKey), p.JpegSubsampling);
    if (p.TiffCompression != defaults.TiffCompression)
        storage.WriteInteger(Key(kTiffCompressionKey), p.TiffCompression);
    if (p.NamePattern != defaults.NamePattern)
        storage.WriteString(Key(kNamePatternKey), p.NamePattern);
    if (p.Background != defaults.Background)
        storage.WriteString(Key(kBackgroundKey), BackgroundColourText(p.Background));
    SaveSizeSets(storage, state.Job().SizeSets);
    if (p.Filter != defaults.Filter)
        storage.WriteInteger(Key(kFilterKey), p.Filter);
    if (p.Sharpen != defaults.Sharpen)
        storage.WriteBoolean(Key(kSharpenKey), p.Sharpen);
    if (p.SharpenAmount != defaults.SharpenAmount)
        storage.WriteInteger(Key(kSharpenAmountKey), p.SharpenAmount);
    // The storage has no call for fractions, so the radius goes in as text, in the form ReadRadius
    // accepts.
    if (p.SharpenRadius != defaults.SharpenRadius)
        storage.WriteString(Key(kSharpenRadiusKey), RadiusText(p.SharpenRadius));
    if (p.SharpenThreshold != defaults.SharpenThreshold)
        storage.WriteInteger(Key(kSharpenThresholdKey), p.SharpenThreshold);
    for (const TFullTextKey &k : kFullTextKeys) {
        const QString &full = state.Pass(k.Pass).WatermarkFullText;
        if (!full.isEmpty())
            storage.WriteString(Key(k.Key), full);
    }
}

// Reads a comma-separated list of long edges, keeping order and duplicates. Blank text is a valid
// empty list, but an empty item is not: "1600,,800" fails as a whole. `sets` is assigned only
// after the last item has passed, so a failure leaves it untouched.
bool ParseSizeSets(const QString &text, QList<TSizeSet> &sets)
{
    QList<TSizeSet> parsed;
    if (!text.trimmed().isEmpty()) {
        for (const QString &item : text.split(QLatin1Char(','))) {
            const QString edge = item.trimmed();
            // ReadRanged reports nothing, so -1 stands for "not taken"; this holds as long as the
            // smallest edge is not negative.
            int value = -1;
            ReadRanged(edge, kMinSizeSetEdge, kMaxSizeSetEdge, value);
            if (value < 0)
                return false;
            TSizeSet set;
            set.LongEdge = value;
            parsed.append(set);
        }
    }
    sets = parsed;
    return true;
}

// The text can go back through ParseSizeSets, which trims the blank after the comma. Only the
// edges survive that trip: a set's own format, suffix and watermark are not in the text.
QString SizeSetEdges(const QList<TSizeSet> &sets)
{
    QStringList edges;
    for (const TSizeSet &set : sets)
        edges.append(QString::number(set.LongEdge));
    return edges.join(QStringLiteral(", "));
}

// The index counts from 0 and must stay below the count: "0/4" to "3/4" are the four shards of a
// run in four, while "4/4" and "0/0" are refused. Both outputs are set together or not at all.
bool ParseShard(const QString &text, int &index, int &count)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    if (parts.size() != 2)
        return false;
    bool okIndex = false, okCount = false;
    const int k = parts.at(0).toInt(&okIndex);
    const int n = parts.at(1).toInt(&okCount);
    if (!okIndex || !okCount || n < 1 || k < 0 || k >= n)
        return false;
    index = k;
    count = n;
    return true;
}

// The place of a name is its TResizeFilter number, which is also what cbFilter stores: "mitchell"
// is 2. A reordering here or in the enum breaks the match.
const char kResizeFilterNames[] = "lanczos3|lanczos2|mitchell|catmull-rom|bilinear|nearest";

// The preset is the default amount, radius and threshold with the mask switched on, so a change to
// those defaults changes the preset too.
void UseSharpenPreset(TProcessingOptions &options)
{
    const TProcessingOptions defaults;
    options.Sharpen = true;
    options.SharpenAmount = defaults.SharpenAmount;
    options.SharpenRadius = defaults.SharpenRadius;
    options.SharpenThreshold = defaults.SharpenThreshold;
}

// Takes "amount", "amount,radius" or "amount,radius,threshold". Parts left out come from the
// preset, not from the current options: "150,1.5" also puts the threshold back to its default. An
// empty part, as in "150,,3", fails, and a failure leaves `options` untouched.
bool ParseSharpen(const QString &text, TProcessingOptions &options)
{
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() > 3)
        return false;
    TProcessingOptions read;
    UseSharpenPreset(read);
    int amount = -1, threshold = -1;
    ReadRanged(parts.at(0), kMinSharpenAmount, kMaxSharpenAmount, amount);
    if (amount < 0)
        return false;
    read.SharpenAmount = amount;
    if (parts.size() > 1 && !ReadRadius(parts.at(1), read.SharpenRadius))
        return false;
    if (parts.size() > 2) {
        ReadRanged(parts.at(2), kMinSharpenThreshold, kMaxSharpenThreshold, threshold);
        if (threshold < 0)
            return false;
        read.SharpenThreshold = threshold;
    }
    // Only the four mask fields are copied. `read` holds defaults in its other fields, so
    // assigning it whole would reset the rest of the job's options.
    options.Sharpen = true;
    options.SharpenAmount = read.SharpenAmount;
    options.SharpenRadius = read.SharpenRadius;
    options.SharpenThreshold = read.SharpenThreshold;
    return true;
}

// The result says whether the name is known, not whether the value was taken: a known name with a
// value that does not fit returns true and leaves the job as it was. Names are compared exactly,
// including case.
bool ApplyProcessingOption(TProgramState &state, const QString &name, const QString &value, bool hasValue)
{
    for (const TBoolOption &o : kBoolOptions) {
        if (name != QLatin1String(o.Option))
            continue;
        // A bare option switches it on; "0" and "1" as for the classic options.
        if (!hasValue || value == u"1" || value == u"0") {
            const bool on = !hasValue || value == u"1";
            state.EditJob([&](TJobSettings &job) { job.Processing.*o.Field = on; });
        }
        return true;
    }
    for (const TIntOption &o : kIntOptions) {
        if (name != QLatin1String(o.Option))
            continue;
        int v = -1;
        // -1 stays in place when the value is not a whole number in range, and the job is then not
        // edited.
        ReadRanged(value, o.Min, o.Max, v);
        if (v >= 0)
            state.EditJob([&](TJobSettings &job) { job.Processing.*o.Field = v; });
        return true;
    }
    if (name == u"jpegsubsampling") {
        if (value == u"420" || value == u"444")
            state.EditJob([&](TJobSettings &job) {
                job.Processing.JpegSubsampling = value == u"444" ? jsSub444 : jsSub420;
            });
        return true;
    }
    if (name == u"tiffcompression") {
        // Lowered first, so "LZW" finds place 1. An unknown word gives -1 and is not cast.
        const int item = QString::fromLatin1(kTiffCompressionValues).split(QLatin1Char('|')).indexOf(value.toLower());
        if (item >= 0)
            state.EditJob([&](TJobSettings &job) { job.Processing.TiffCompression = TTiffCompression(item); });
        return true;
    }
    if (name == u"namepattern") {
        // An empty value goes back to the base name; a pattern that cannot be
        // used is said when the run starts.
        state.EditJob([&](TJobSettings &job) { job.Processing.NamePattern = hasValue ? value : QString(); });
        return true;
    }
    if (name == u"background") {
        TPixelRGB background = 0;
        if (ParseBackgroundColour(value, background))
            state.EditJob([&](TJobSettings &job) { job.Processing.Background = background; });
        return true;
    }
    if (name == u"sizeset") {
        // Long edges only; an empty value removes every set.
        QList<TSizeSet> sets;
        if (ParseSizeSets(hasValue ? value : QString(), sets))
            state.EditJob([&](TJobSettings &job) { job.SizeSets = sets; });
        return true;
    }
    if (name == u"filter") {
        // Compared as typed, so the names must be in lower case here. An unknown one gives -1 and
        // keeps the current filter.
        const int index = int(QString::fromLatin1(kResizeFilterNames).split(QLatin1Char('|')).indexOf(value));
        if (index >= 0)
            state.EditJob([&](TJobSettings &job) { job.Processing.Filter = TResizeFilter(index); });
        return true;
    }
    if (name == u"sharpen") {
        // Alone: the preset; 0 and 1 switch it as the other options; else
        // the mask's settings.
        state.EditJob([&](TJobSettings &job) {
            // The bare option puts the preset's numbers back, while "1" switches the mask on with
            // the numbers it already has: after "150,1.5", "1" keeps 150 and the bare option does
            // not. A lone "0" or "1" is therefore a switch; as an amount it needs a radius after
            // it.
            TProcessingOptions &p = job.Processing;
            if (!hasValue)
                UseSharpenPreset(p);
            else if (value == u"0" || value == u"1")
                p.Sharpen = value == u"1";
            else
                ParseSharpen(value, p);
        });
        return true;
    }
    if (name == u"dryrun") {
        // Handled apart from kBoolOptions because a row there would also have it loaded and saved.
        if (!hasValue || value == u"1" || value == u"0")
            state.EditJob([&](TJobSettings &job) { job.Processing.DryRun = !hasValue || value == u"1"; });
        return true;
    }
    if (name == u"shard") {
        int index = 0, count = 1;
        if (ParseShard(value, index, count))
            state.EditJob([&](TJobSettings &job) {
                // Index and count are set in one edit, so the job keeps a pair that ParseShard has
                // checked together.
                job.Processing.ShardIndex = index;
                job.Processing.ShardCount = count;
            });
        return true;
    }
    return false;
}
