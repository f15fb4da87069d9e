// SPDX-License-Identifier: GPL-3.0-or-later
// How a watermark looks, as long options: face, size, style flags, colours
// and a picture's transparent colour, for the output pass and (with the
// "thumb-" prefix) the thumbnail pass. Each row writes the style fields the
// watermark editor's OK writes, so a job needs no configuration file.

#include "CliOptions.h"

#include "settings/ProgramState.h"
#include "watermark/WatermarkScale.h"


#include <functional>
#include <optional>

namespace {

// The editor's size box takes any number; this keeps a typing slip from
// asking for glyphs many times the height of a photograph.
constexpr int kMaxFontSize = 1000;

// The words double as the value list in the option rows and as the lookup list of ApplyStyle,
// where a word's position selects its flag. Adding or moving a word means changing kFlags in the
// same way.
const char kFontStyles[] = "bold|italic|underline|strikeout|none";
// ReadColorOrNone compares against this word, and the rows whose colour may be left out name it as
// their one fixed value.
const char kNone[] = "none";

// "watermark-size" or "thumb-watermark-size".
QString OptionName(TPassKind pass, const char *what)
{
    // The result has no leading dashes and must spell the same name as the table row, because the
    // error messages are built from it and not from the row.
    return (pass == pkOutput ? QStringLiteral("watermark-") : QStringLiteral("thumb-watermark-"))
           + QLatin1String(what);
}

QString Dashed(const QString &option) { return QStringLiteral("--") + option; }

// Handlers read and check their value before they call this, so a value that throws leaves the job
// as it was. The edits capture the handlers' locals by reference and therefore have to run before
// EditJob returns.
void EditStyle(TCliContext &c, TPassKind pass, const std::function<void(TWatermarkStyle &)> &edit)
{
    // One pass's style is passed on by reference; the other pass keeps its own.
    c.State.EditJob([&](TJobSettings &job) { edit(pass == pkOutput ? job.Output.WatermarkStyle : job.Thumbnail.WatermarkStyle); });
}

// "#RRGGBB" (the "#" may be left out) as a stored colour 0x00BBGGRR.
std::optional<TColor> ParseColor(const QString &value)
{
    // Just one "#" is dropped; a second one stays among the digits and fails the check below.
    const QString digits = value.startsWith(QLatin1Char('#')) ? value.mid(1) : value;
    // The short form "#FFF" is refused, as exactly six digits are needed.
    bool ok = digits.size() == 6;
    // isDigit also accepts digits of other scripts, hence the limit to ASCII. Checking each
    // character also stops forms that toUInt would take in base 16, such as "0x12AB", which is six
    // characters long too.
    for (const QChar ch : digits)
        ok = ok && (ch.isDigit() || (ch.toLower() >= u'a' && ch.toLower() <= u'f')) && ch.unicode() < 128;
    const uint rgb = ok ? digits.toUInt(&ok, 16) : 0;
    if (!ok)
        return std::nullopt;
    // The text has red first and the stored colour has red in the lowest byte, so the channels are
    // taken apart and put back in reverse. "#FF8000" gives red 0xFF, green 0x80 and blue 0, stored
    // as 0x000080FF.
    const TColor red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    return red | green << 8 | blue << 16;
}

// For options that must have a colour: "none" is an error here. The option name comes without
// dashes, which are added for the message.
TColor ReadColor(const QString &option, const QString &value)
{
    const std::optional<TColor> color = ParseColor(value);
    // This tests whether a colour was read, not its value: black is 0 and perfectly valid.
    if (!color)
        throw ECliUsage{CliText("msg_CliColor", {Dashed(option), value})};
    return *color;
}

// A colour, or nothing for "none".
std::optional<TColor> ReadColorOrNone(const QString &option, const QString &value)
{
    // The match is exact, so "None" goes on to ParseColor and ends in the error.
    if (value == QLatin1String(kNone))
        return std::nullopt;
    const std::optional<TColor> color = ParseColor(value);
    // An unreadable value must throw instead of returning nothing, since callers take nothing to
    // mean "none" and would switch the colour off.
    if (!color)
        throw ECliUsage{CliText("msg_CliColorOrNone", {Dashed(option), value})};
    return color;
}

// The pass is a template argument so that each instantiation has the same signature and can stand
// directly in a table row.
template <TPassKind Pass>
void ApplyFont(TCliContext &c, const QString &value)
{
    // The style keeps at most 100 bytes of Windows-1252 text; a face that
    // does not survive that would silently become another one.
    TSFontName name;
    name.Assign(value);
    // The name is read back and compared exactly, so one that was cut short or lost a character is
    // refused before the job changes.
    if (name.ToString() != value)
        throw ECliUsage{CliText("msg_CliFontFace", {Dashed(OptionName(Pass, "font")), value})};
    EditStyle(c, Pass, [&](TWatermarkStyle &s) { s.FontName = name; });
}

template <TPassKind Pass>
void ApplySize(TCliContext &c, const QString &value)
{
    const int size = ReadWholeNumber(OptionName(Pass, "size"), value, 0, kMaxFontSize);
    EditStyle(c, Pass, [&](TWatermarkStyle &s) { s.FontSize = size; });
}

// The list replaces the whole set of flags: --watermark-style=bold followed by
// --watermark-style=italic leaves italic alone.
template <TPassKind Pass>
void ApplyStyle(TCliContext &c, const QString &value)
{
    // Same order as the words in kFontStyles, with 0 for "none"; the index found there is used
    // here without a further check.
    static constexpr std::uint8_t kFlags[] = {fsBold, fsItalic, fsUnderline, fsStrikeOut, 0};
    const QStringList names = QString::fromLatin1(kFontStyles).split(QLatin1Char('|'));
    std::uint8_t flags = 0;
    // Empty parts are kept, so an empty value or a trailing comma ("bold,") yields an empty word
    // and is refused.
    for (const QString &word : value.split(QLatin1Char(','))) {
        // Spaces around a word are dropped ("bold, italic" works), but case counts: "Bold" is not
        // found.
        const qsizetype index = names.indexOf(word.trimmed());
        if (index < 0)
            throw ECliUsage{CliText("msg_CliFontStyles", {Dashed(OptionName(Pass, "style")), value})};
        // "none" adds no bits and clears none, so "bold,none" means the same as "bold"; a repeated
        // word changes nothing.
        flags |= kFlags[index];
    }
    EditStyle(c, Pass, [&](TWatermarkStyle &s) { s.FontStyle = flags; });
}

template <TPassKind Pass>
void ApplyColor(TCliContext &c, const QString &value)
{
    const TColor color = ReadColor(OptionName(Pass, "color"), value);
    EditStyle(c, Pass, [&](TWatermarkStyle &s) { s.TextColor = color; });
}

// A colour fills the box behind the text (choosing one in the editor clears
// "Transparent background" too); none draws the text alone.
template <TPassKind Pass>
void ApplyBackground(TCliContext &c, const QString &value)
{
    const std::optional<TColor> color = ReadColorOrNone(OptionName(Pass, "background"), value);
    EditStyle(c, Pass, [&](TWatermarkStyle &s) {
        // The flag follows whether a colour was given, so black still fills the box.
        s.BackgroundTransparent = !color;
        // With "none" the stored box colour stays as it was; only the flag says it is not used.
        if (color)
            s.BackgroundColor = *color;
    });
}

// Pixels of a picture watermark with exactly this colour are left out.
template <TPassKind Pass>
void ApplyKeyColor(TCliContext &c, const QString &value)
{
    const std::optional<TColor> color = ReadColorOrNone(OptionName(Pass, "key-color"), value);
    EditStyle(c, Pass, [&](TWatermarkStyle &s) {
        // The opposite sense to the background flag: here giving a colour switches the feature on.
        s.UseTransparency = color.has_value();
        if (color)
            s.ColorTransparency = *color;
    });
}

// Percentages are kept as whole tenths, so 12.5 is stored as 125 and no fraction is needed in the
// style.
template <TPassKind Pass>
void ApplyScale(TCliContext &c, const QString &value)
{
    // 0 turns a stored relative size off again.
    const std::int32_t tenths = ReadPercentTenths(OptionName(Pass, "scale"), value, 0, kMaxWatermarkScale);
    EditStyle(c, Pass, [&](TWatermarkStyle &s) { s.Scale = tenths; });
}

template <TPassKind Pass>
void ApplyScaleOf(TCliContext &c, const QString &value)
{
    const int index = ReadChoice(OptionName(Pass, "scale-of"), value, "width|short-edge");
    // The index is the word's place in the list above: 1 is "short-edge", and anything else means
    // width.
    EditStyle(c, Pass, [&](TWatermarkStyle &s) { s.ScaleReference = index == 1 ? srShortEdge : srWidth; });
}

template <TPassKind Pass>
void ApplyMargin(TCliContext &c, const QString &value)
{
    const std::int32_t tenths = ReadPercentTenths(OptionName(Pass, "margin"), value, 0, kMaxWatermarkMargin);
    EditStyle(c, Pass, [&](TWatermarkStyle &s) { s.Margin = tenths; });
}

template <TPassKind Pass>
void ApplyTextOpacity(TCliContext &c, const QString &value)
{
    const int opacity = ReadWholeNumber(OptionName(Pass, "text-opacity"), value, 0, 100);
    EditStyle(c, Pass, [&](TWatermarkStyle &s) { s.TextOpacity = opacity; });
}

// These options take no value, so the flag and the direction are template arguments and the value
// parameter is ignored.
template <TPassKind Pass, std::uint8_t Flag, bool On>
void ApplyEffect(TCliContext &c, const QString &)
{
    EditStyle(c, Pass, [&](TWatermarkStyle &s) {
        // Only the bit in Flag changes, so shadow and outline can be set independently. With a
        // Flag of 1 and effects of 3, off gives 2 and on leaves 3. The cast is needed because the
        // operators widen to int.
        s.TextEffects = std::uint8_t(On ? s.TextEffects | Flag : s.TextEffects & ~Flag);
    });
}

// Every handler here must be instantiated for pkOutput, and each name must match what OptionName
// builds for it.
const TLongOption kWatermarkStyleRows[] = {
    {"watermark-font", "FACE", nullptr, opJob,
     "Font face of a text watermark (a face that is not installed falls back to the default one); --watermark-font= "
     "uses the default face.",
     ApplyFont<pkOutput>},
    {"watermark-size", "POINTS", nullptr, opJob, "Text size in points, 1 to 1000; 0 is the face's default size.",
     ApplySize<pkOutput>},
    {"watermark-style", "STYLE,...", kFontStyles, opJob,
     "Any of bold, italic, underline and strikeout, separated by commas (--watermark-style=bold,italic), or none.",
     ApplyStyle<pkOutput>},
    {"watermark-color", "#RRGGBB", nullptr, opJob, "Colour of the text (black at first).", ApplyColor<pkOutput>},
    {"watermark-background", "#RRGGBB|none", kNone, opJob,
     "Colour of the box behind the text (white at first), or none for the text alone.", ApplyBackground<pkOutput>},
    {"watermark-key-color", "#RRGGBB|none", kNone, opJob,
     "Pixels of a picture watermark with exactly this colour are left out; none keeps them all (the default).",
     ApplyKeyColor<pkOutput>},
    {"watermark-scale", "PERCENT", nullptr, opJob,
     "Width of the watermark (the text line or the picture) as a percentage of each output's width (or shorter "
     "side, see --watermark-scale-of), one decimal at most (--watermark-scale=25 or 12.5), so small and large "
     "outputs look alike; the height follows. 0 draws it at "
     "its own size (the default).",
     ApplyScale<pkOutput>},
    {"watermark-scale-of", "width|short-edge", "width|short-edge", opJob,
     "What --watermark-scale and --watermark-margin are percentages of: the output's width (the default) or its "
     "shorter side, which gives portrait and landscape photos the same watermark.",
     ApplyScaleOf<pkOutput>},
    {"watermark-margin", "PERCENT", nullptr, opJob,
     "Gap kept between a watermark at one of the nine positions and the edges it sits against, as a percentage of "
     "the output's width (or shorter side, see --watermark-scale-of), the same number of pixels across and down; "
     "0 to 50, 0 at first.",
     ApplyMargin<pkOutput>},
    {"watermark-text-opacity", "PERCENT", nullptr, opJob,
     "Opacity of a text watermark, its background box, shadow and outline included: 100 (the default) covers the "
     "photo, 50 lets it show through.",
     ApplyTextOpacity<pkOutput>},
    {"watermark-shadow", nullptr, nullptr, opJob,
     "Draw a shadow under the text, down and to the right, black under light text and white under dark text.",
     ApplyEffect<pkOutput, teShadow, true>},
    {"no-watermark-shadow", nullptr, nullptr, opJob, "No shadow under the text (the default).",
     ApplyEffect<pkOutput, teShadow, false>},
    {"watermark-outline", nullptr, nullptr, opJob,
     "Draw a thin outline around the letters in the contrasting colour, so white text stays legible on a bright sky.",
     ApplyEffect<pkOutput, teOutline, true>},
    {"no-watermark-outline", nullptr, nullptr, opJob, "No outline around the letters (the default).",
     ApplyEffect<pkOutput, teOutline, false>},
};
BRIMZEL_CLI_OPTION_GROUP(21, "Watermark style", kWatermarkStyleRows);

// Mirrors the output table row for row with pkThumbnail handlers; a pkOutput left in a copied row
// would compile and quietly change the full-size images instead. The negated names begin with
// "no-thumb-", not "thumb-no-".
const TLongOption kThumbnailWatermarkStyleRows[] = {
    {"thumb-watermark-font", "FACE", nullptr, opJob, "Font face of the thumbnails' text watermark.",
     ApplyFont<pkThumbnail>},
    {"thumb-watermark-size", "POINTS", nullptr, opJob, "Its text size in points, 1 to 1000; 0: the default.",
     ApplySize<pkThumbnail>},
    {"thumb-watermark-style", "STYLE,...", kFontStyles, opJob, "Its style flags (as --watermark-style).",
     ApplyStyle<pkThumbnail>},
    {"thumb-watermark-color", "#RRGGBB", nullptr, opJob, "Its text colour.", ApplyColor<pkThumbnail>},
    {"thumb-watermark-background", "#RRGGBB|none", kNone, opJob, "Its background colour, or none.",
     ApplyBackground<pkThumbnail>},
    {"thumb-watermark-key-color", "#RRGGBB|none", kNone, opJob,
     "The transparent colour of the thumbnails' picture watermark, or none.", ApplyKeyColor<pkThumbnail>},
    {"thumb-watermark-scale", "PERCENT", nullptr, opJob,
     "Width of the thumbnails' watermark as a percentage of each thumbnail (as --watermark-scale).",
     ApplyScale<pkThumbnail>},
    {"thumb-watermark-scale-of", "width|short-edge", "width|short-edge", opJob,
     "What the thumbnails' percentages are taken of.", ApplyScaleOf<pkThumbnail>},
    {"thumb-watermark-margin", "PERCENT", nullptr, opJob, "Its margin from the edges (as --watermark-margin).",
     ApplyMargin<pkThumbnail>},
    {"thumb-watermark-text-opacity", "PERCENT", nullptr, opJob, "Its text opacity, 0 to 100.",
     ApplyTextOpacity<pkThumbnail>},
    {"thumb-watermark-shadow", nullptr, nullptr, opJob, "A shadow under its text.",
     ApplyEffect<pkThumbnail, teShadow, true>},
    {"no-thumb-watermark-shadow", nullptr, nullptr, opJob, "No shadow under its text.",
     ApplyEffect<pkThumbnail, teShadow, false>},
    {"thumb-watermark-outline", nullptr, nullptr, opJob, "An outline around its letters.",
     ApplyEffect<pkThumbnail, teOutline, true>},
    {"no-thumb-watermark-outline", nullptr, nullptr, opJob, "No outline around its letters.",
     ApplyEffect<pkThumbnail, teOutline, false>},
};
BRIMZEL_CLI_OPTION_GROUP(31, "Thumbnail watermark style", kThumbnailWatermarkStyleRows);

} // namespace
