// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/SizeSettings.h"

#include "settings/Config.h"
#include "settings/ProgramState.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// The keys of one pass: the mode box and the box of each mode's number.
struct TPassKeys {
    TPassKind Pass;
    const char *Mode;
    const char *Values[4]; // long edge, short edge, percent, megapixels
    const char *Option;    // command-line prefix
};
const TPassKeys kPassKeys[] = {
    {pkOutput, "cbOutputSizeMode", {"seOutputLongEdge", "seOutputShortEdge", "seOutputScale", "seOutputMegapixels"}, ""},
    {pkThumbnail, "cbMinSizeMode", {"seMinLongEdge", "seMinShortEdge", "seMinScale", "seMinMegapixels"}, "thumbnails"},
};
// In the order of TPassKeys::Values. One index 0 to 3 links the key, the option, the field in Get
// and Set, and the mode from ModeOf, so all of them must change together.
const char *const kModeOptions[4] = {"longedge", "shortedge", "scale", "megapixels"};

QString Key(const char *name) { return QString::fromLatin1(name); }

// The field of each mode's number, in the order of TPassKeys::Values.
double Get(const TPassSettings &p, int i)
{
    switch (i) {
    case 0:
        return p.LongEdge;
    case 1:
        return p.ShortEdge;
    case 2:
        return p.ScalePercent;
    default:
        return p.Megapixels;
    }
}
// The edges are cut to whole numbers. Nothing is lost for values from ReadSizeValue, which accepts
// only whole edges within the limits.
void Set(TPassSettings &p, int i, double v)
{
    switch (i) {
    case 0:
        p.LongEdge = std::int32_t(v);
        break;
    case 1:
        p.ShortEdge = std::int32_t(v);
        break;
    case 2:
        p.ScalePercent = v;
        break;
    default:
        p.Megapixels = v;
        break;
    }
}
// Needs the long edge, short edge, percent and megapixel modes to follow each other in TSizeMode
// in that order, without gaps.
TSizeMode ModeOf(int i) { return TSizeMode(smLongEdge + i); }

TPassSettings &PassOf(TJobSettings &job, TPassKind pass) { return pass == pkOutput ? job.Output : job.Thumbnail; }
TPassSettings DefaultsOf(TPassKind pass)
{
    return pass == pkOutput ? TPassSettings::OutputDefaults() : TPassSettings::ThumbnailDefaults();
}

const char kMaxFileSizeKey[] = "seMaxFileSize";
const char kCropAnchorKey[] = "cbCropAnchor"; // the item of the crop anchor box
// In bytes. The limit has 13 digits, which is why the patterns here accept up to 13.
constexpr long long kMaxFileSizeLimit = 1'000'000'000'000LL;

} // namespace

// `bytes` is written only on success, so a caller's starting value survives a failure.
bool ParseFileSize(const QString &text, long long &bytes)
{
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,13})(?:\\.([0-9]{1,6}))?([kKmM]?)$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    const QString unit = m.captured(3).toUpper();
    // Decimals only with a unit: "1.5M", not "1.5" bytes.
    if (!m.captured(2).isEmpty() && unit.isEmpty())
        return false;
    // The units are decimal, not powers of 1024: "500k" is 500000 bytes and "1.5M" is 1500000.
    const double factor = unit == u"K" ? 1e3 : unit == u"M" ? 1e6 : 1.0;
    const double value = (m.captured(1) + QLatin1Char('.') + (m.captured(2).isEmpty() ? QStringLiteral("0") : m.captured(2)))
                             .toDouble()
        * factor;
    const long long rounded = (long long)std::llround(value);
    // A tiny size can round to nothing: "0.0004K" is 0.4 bytes, rounds to 0 and is refused. A
    // plain "0" fails here too, so callers that accept it test for it themselves.
    if (rounded < 1 || rounded > kMaxFileSizeLimit)
        return false;
    bytes = rounded;
    return true;
}

// The result tells whether the name was recognised, not whether the value was taken: a bad value
// changes nothing and still returns true. The crop anchor option is handled here as well.
bool ApplyMaxFileSizeOption(TProgramState &state, const QString &name, const QString &value)
{
    if (name == u"cropanchor") {
        static const QRegularExpression item(QStringLiteral("^[0-9]$"));
        if (item.match(value).hasMatch())
            state.EditJob([&](TJobSettings &job) { job.Processing.CropAnchor = TCropAnchor(value.toInt()); });
        return true;
    }
    if (name != u"maxfilesize")
        return false;
    long long bytes = 0;
    // For "0" the parser is not called and `bytes` keeps its 0, which resets the setting.
    if (value == u"0" || ParseFileSize(value, bytes))
        state.EditJob([&](TJobSettings &job) { job.Processing.MaxFileSize = bytes; });
    return true;
}

bool ReadSizeValue(const QString &text, TSizeMode mode, double &value)
{
    if (mode == smLongEdge || mode == smShortEdge) {
        // Nine digits at most always fit an int, so toInt cannot overflow before the range check.
        static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
        if (!digits.match(text).hasMatch())
            return false;
        const int n = text.toInt();
        if (n < kMinEdge || n > kMaxEdge)
            return false;
        value = n;
        return true;
    }
    // The remaining modes, smBox among them, have no single number to read.
    if (mode != smPercent && mode != smMegapixels)
        return false;
    QString number = text;
    // One percent sign may follow: "50%" reads as 50, while "50%%" keeps a sign and fails the
    // pattern.
    if (mode == smPercent && number.endsWith(QLatin1Char('%')))
        number.chop(1);
    // Takes "12", "12.5" and ".5", but not "12.", a sign or an exponent.
    static const QRegularExpression decimal(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9})?$|^\\.[0-9]{1,9}$"));
    if (!decimal.match(number).hasMatch())
        return false;
    // Converted before the range check, so the limits apply to the value that is kept and not to
    // the one typed.
    const double v = ToHundredths(number.toDouble());
    const double min = mode == smPercent ? kMinScalePercent : kMinMegapixels;
    const double max = mode == smPercent ? kMaxScalePercent : kMaxMegapixels;
    if (v < min || v > max)
        return false;
    value = v;
    return true;
}

// Always formats two decimals first, so the dot shields the zeros of the whole part: "100.00"
// becomes "100" and "12.50" becomes "12.5".
QString SizeValueText(double value) { return QString::number(value, 'f', 2).remove(QRegularExpression(QStringLiteral("\\.?0+$"))); }

QString SizeValueMinimum(TSizeMode mode)
{
    return SizeValueText(mode == smPercent ? kMinScalePercent : mode == smMegapixels ? kMinMegapixels : kMinEdge);
}

QString SizeValueMaximum(TSizeMode mode)
{
    return SizeValueText(mode == smPercent ? kMaxScalePercent : mode == smMegapixels ? kMaxMegapixels : kMaxEdge);
}

void LoadSizeSettings(const TJvAppXMLMemStorage &storage, TProgramState &state)
{
    // One edit for all keys, so loading signals once. A key that is missing or invalid leaves the
    // current value alone.
    state.EditJob([&](TJobSettings &job) {
        if (storage.ValueExists(Key(kMaxFileSizeKey))) {
            static const QRegularExpression digits(QStringLiteral("^[0-9]{1,13}$"));
            const QString text = storage.ReadString(Key(kMaxFileSizeKey), QString());
            long long bytes = 0;
            // The file holds a plain byte count. Units are for the command line, so "500k" is
            // ignored here.
            if (text == u"0" || (digits.match(text).hasMatch() && ParseFileSize(text, bytes)))
                job.Processing.MaxFileSize = bytes;
        }
        // The current value is the fallback, so a missing key changes nothing. The range is
        // checked before the cast to keep a stray number out of the enum.
        const int anchor = storage.ReadInteger(Key(kCropAnchorKey), job.Processing.CropAnchor);
        if (anchor >= caTopLeft && anchor <= caSmart)
            job.Processing.CropAnchor = TCropAnchor(anchor);
        for (const TPassKeys &k : kPassKeys) {
            TPassSettings &p = PassOf(job, k.Pass);
            const int mode = storage.ReadInteger(Key(k.Mode), p.SizeMode);
            if (mode >= smBox && mode <= kLastSizeMode)
                p.SizeMode = TSizeMode(mode);
            // All four numbers are read whatever the mode, so those of the modes not in use are
            // kept as well.
            for (int i = 0; i < 4; ++i) {
                double v = 0;
                if (storage.ValueExists(Key(k.Values[i]))
                    && ReadSizeValue(storage.ReadString(Key(k.Values[i]), QString()), ModeOf(i), v))
                    Set(p, i, v);
            }
        }
    });
}

void SaveSizeSettings(TJvAppXMLMemStorage &storage, const TProgramState &state)
{
    // Since 0 is not written and loading only overlays, a saved file gives back the same settings
    // only when it is loaded over the defaults.
    if (state.Job().Processing.MaxFileSize > 0)
        storage.WriteString(Key(kMaxFileSizeKey), QString::number(state.Job().Processing.MaxFileSize));
    if (state.Job().Processing.CropAnchor != caCenter)
        storage.WriteInteger(Key(kCropAnchorKey), state.Job().Processing.CropAnchor);
    for (const TPassKeys &k : kPassKeys) {
        const TPassSettings &p = state.Pass(k.Pass);
        const TPassSettings defaults = DefaultsOf(k.Pass);
        if (p.SizeMode != defaults.SizeMode)
            storage.WriteInteger(Key(k.Mode), p.SizeMode);
        for (int i = 0; i < 4; ++i) {
            if (Get(p, i) != Get(defaults, i))
                storage.WriteString(Key(k.Values[i]), SizeValueText(Get(p, i)));
        }
    }
}

bool ApplySizeOption(TProgramState &state, const QString &name, const QString &value)
{
    // The output pass has an empty prefix, so each name is tried there first. "thumbnailslongedge"
    // matches no output option as a whole, falls through to the second row and matches there as
    // "longedge".
    for (const TPassKeys &k : kPassKeys) {
        const QString prefix = QLatin1String(k.Option);
        if (!name.startsWith(prefix))
            continue;
        const QString rest = name.mid(prefix.size());
        if (rest == u"sizemode") {
            static const QRegularExpression item(QStringLiteral("^[0-4]$"));
            if (item.match(value).hasMatch())
                state.EditJob([&](TJobSettings &job) { PassOf(job, k.Pass).SizeMode = TSizeMode(value.toInt()); });
            return true;
        }
        for (int i = 0; i < 4; ++i) {
            if (rest != QLatin1String(kModeOptions[i]))
                continue;
            double v = 0;
            if (ReadSizeValue(value, ModeOf(i), v))
                state.EditJob([&](TJobSettings &job) {
                    TPassSettings &p = PassOf(job, k.Pass);
                    p.SizeMode = ModeOf(i);
                    Set(p, i, v);
                });
            return true;
        }
    }
    return false;
}
