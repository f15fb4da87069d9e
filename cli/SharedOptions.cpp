// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedOptions.h"

#include "CliOptions.h"

#include "batch/NamePattern.h"
#include "batch/ProcessingOptions.h"
#include "settings/CmdLine.h"
#include "settings/ProcessingSettings.h"
#include "settings/SizeSettings.h"
#include "watermark/WatermarkScale.h"
#include "imaging/Transparency.h"

namespace {

// The kind picks the branch of CheckSharedOption and with it the fields of TSharedOption that are
// read. That switch has no default, so a kind added here without a case there would let every
// value through.
enum TSharedValue {
    svNone,     // takes no value; one given is ignored
    svText,     // needs a value
    svAnyText,  // an empty value is fine (/exclude= excludes nothing)
    svChoice,   // one of Choices
    svSwitch,   // alone, 0 or 1
    svNumber,   // a whole number from Min to Max
    svPercent,  // a percentage with one decimal at most, Min to Max in tenths
    svShard,    // K/N
    svNamePattern, // a name pattern whose fields can all be read; empty: none
    svColour,   // #RRGGBB
    svSizeSets,    // long edges separated by commas; empty: none
    svSharpen,  // alone, 0, 1 or AMOUNT[,RADIUS[,THRESHOLD]]
    svSize,     // the number of the size mode in Min (pixels, percent, megapixels)
    svFileSize, // bytes, or with K or M; 0: none
};

// The defaults let a row stop after the last field its kind needs, as {"clear", svNone} does. Rows
// with a range pass nullptr for Choices just to reach Min and Max. For svSize, Min is no limit but
// holds a TSizeMode.
struct TSharedOption {
    const char *Name;
    TSharedValue Kind;
    const char *Choices = nullptr;
    int Min = 0;
    int Max = 0;
};

// Every option the shared parser applies (SlashOptions.cpp documents them).
const TSharedOption kSharedOptions[] = {
    {"config", svText},
    {"clear", svNone},
    {"exclude", svAnyText},
    {"file", svText},
    {"dir", svText},
    {"end", svChoice, "0|1|2|3"},
    {"output", svText},
    {"onexists", svChoice, "0|1|2|3"},
    {"watermarknone", svNone},
    {"watermark", svText},
    {"watermarktext", svText},
    {"watermarkimage", svText},
    {"thumbnailsactive", svChoice, "0|1"},
    {"thumbnailsfrom", svChoice, "0|1"},
    {"thumbnailswatermark", svText},
    {"thumbnailswatermarknone", svNone},
    {"thumbnailswatermarktext", svText},
    {"thumbnailswatermarkimage", svText},
    {"watermarkscale", svPercent, nullptr, 0, kMaxWatermarkScale},
    {"watermarkscaleof", svChoice, "0|1"},
    {"watermarkmargin", svPercent, nullptr, 0, kMaxWatermarkMargin},
    {"watermarktextopacity", svNumber, nullptr, 0, 100},
    {"watermarkshadow", svSwitch},
    {"watermarkoutline", svSwitch},
    {"thumbnailswatermarkscale", svPercent, nullptr, 0, kMaxWatermarkScale},
    {"thumbnailswatermarkscaleof", svChoice, "0|1"},
    {"thumbnailswatermarkmargin", svPercent, nullptr, 0, kMaxWatermarkMargin},
    {"thumbnailswatermarktextopacity", svNumber, nullptr, 0, 100},
    {"thumbnailswatermarkshadow", svSwitch},
    {"thumbnailswatermarkoutline", svSwitch},
    {"sizemode", svChoice, "0|1|2|3|4"},
    {"longedge", svSize, nullptr, smLongEdge},
    {"shortedge", svSize, nullptr, smShortEdge},
    {"scale", svSize, nullptr, smPercent},
    {"megapixels", svSize, nullptr, smMegapixels},
    {"thumbnailssizemode", svChoice, "0|1|2|3|4"},
    {"thumbnailslongedge", svSize, nullptr, smLongEdge},
    {"thumbnailsshortedge", svSize, nullptr, smShortEdge},
    {"thumbnailsscale", svSize, nullptr, smPercent},
    {"thumbnailsmegapixels", svSize, nullptr, smMegapixels},
    {"maxfilesize", svFileSize},
    {"cropanchor", svChoice, "0|1|2|3|4|5|6|7|8|9"},
    {"fast", svSwitch},
    {"autoorient", svSwitch},
    {"keepmetadata", svSwitch},
    {"stripgps", svSwitch},
    {"keepicc", svSwitch},
    {"tosrgb", svSwitch},
    {"onlyshrink", svSwitch},
    {"rawpreview", svSwitch},
    {"linearlight", svSwitch},
    {"filter", svChoice, kResizeFilterNames},
    {"sharpen", svSharpen},
    {"pnginterlace", svSwitch},
    {"webplossless", svSwitch},
    {"jxllossless", svSwitch},
    {"continueonerror", svSwitch},
    {"subfolders", svSwitch},
    {"skipuptodate", svSwitch},
    {"dryrun", svSwitch},
    {"jpegquality", svNumber, nullptr, kMinJpegQuality, kMaxJpegQuality},
    {"pnglevel", svNumber, nullptr, kMinPngLevel, kMaxPngLevel},
    {"webpquality", svNumber, nullptr, kMinWebpQuality, kMaxWebpQuality},
    {"jxlquality", svNumber, nullptr, kMinJxlQuality, kMaxJxlQuality},
    {"jxleffort", svNumber, nullptr, kMinJxlEffort, kMaxJxlEffort},
    {"avifquality", svNumber, nullptr, kMinAvifQuality, kMaxAvifQuality},
    {"avifspeed", svNumber, nullptr, kMinAvifSpeed, kMaxAvifSpeed},
    {"heicquality", svNumber, nullptr, kMinHeicQuality, kMaxHeicQuality},
    {"jpegsubsampling", svChoice, "420|444"},
    {"tiffcompression", svChoice, "deflate|lzw|none"},
    {"namepattern", svNamePattern},
    {"background", svColour},
    {"sizeset", svSizeSets},
    {"shard", svShard},
    {"start", svNone},
};

// The comparison is exact and the table holds lower-case names, so the caller has to fold the name
// first, as SharedOptionName does. The result points into the constant table and is never to be
// freed; it is null for an unknown name.
const TSharedOption *FindShared(const QString &name)
{
    for (const TSharedOption &option : kSharedOptions) {
        if (name == QLatin1String(option.Name))
            return &option;
    }
    return nullptr;
}

} // namespace

// For example, "/JpegQuality=80" loses its slash, is cut to "JpegQuality" and comes back as
// "jpegquality".
QString SharedOptionName(const QString &argument)
{
    // One slash at most is removed: "//fast" becomes "/fast", which matches no row. An argument
    // without a slash is accepted too, so the result alone does not tell whether an option was
    // written.
    QString name = argument.startsWith(QLatin1Char('/')) ? argument.mid(1) : argument;
    // The first "=" ends the name, so a value may hold more of them: "/config=a=b.ini" gives
    // "config". Without one the index is -1 and the whole text is the name.
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0)
        name.truncate(equals);
    return name.toLower();
}

bool IsSharedOptionName(const QString &name)
{
    return FindShared(name) != nullptr;
}

// Builds a new list on each call, in the order of the table.
QStringList SharedOptionNames()
{
    QStringList names;
    for (const TSharedOption &option : kSharedOptions)
        names.append(QLatin1String(option.Name));
    return names;
}

// Only checks: whatever a value is parsed into is a local that is dropped, and the outcome is
// either a return or an exception. Applying the option is left to the parser.
void CheckSharedOption(const QString &argument)
{
    const QString name = SharedOptionName(argument);
    const TSharedOption *option = FindShared(name);
    // An unknown name passes silently, so a caller that wants to refuse it has to ask
    // IsSharedOptionName.
    if (!option)
        return;
    const QString shown = QLatin1Char('/') + name;
    // The value as the parser will read it (quotes and all).
    QString value;
    // Only svText uses the returned flag. The other kinds judge the text in `value`, which starts
    // out empty.
    const bool hasValue = TCmdLineParser::GetOptionValue(argument, value);
    switch (option->Kind) {
    case svNone:
    case svAnyText:
        return;
    case svText:
        // The value is already known to be missing; NeedValue is given an empty string so that it
        // throws its usual message.
        if (!hasValue)
            NeedValue(shown, QString());
        return;
    case svChoice:
        ReadChoice(shown, value, option->Choices);
        return;
    case svSwitch:
        // Looks for the "=" itself rather than for an empty value, to tell "/fast", which is
        // accepted alone, from "/fast=", whose empty value goes to ReadChoice.
        if (argument.contains(QLatin1Char('=')))
            ReadChoice(shown, value, "0|1");
        return;
    case svNumber:
        ReadWholeNumber(shown, value, option->Min, option->Max);
        return;
    case svPercent:
        // Both limits are in tenths of a percent, so 12.5 percent counts as 125 when compared with
        // them.
        ReadPercentTenths(shown, value, option->Min, option->Max);
        return;
    case svNamePattern: {
        TNamePattern pattern;
        QString error;
        // The pattern's parser explains what is wrong in `error`; the option's name is put in
        // front so that the message says where the pattern came from.
        if (!pattern.Parse(value, error))
            throw ECliUsage{shown + QStringLiteral(": ") + error};
        return;
    }
    case svColour: {
        TPixelRGB colour = 0;
        if (!ParseBackgroundColour(value, colour))
            throw ECliUsage{CliText("msg_CliColor", {shown, value})};
        return;
    }
    case svSizeSets: {
        QList<TSizeSet> sets;
        if (!ParseSizeSets(value, sets))
            throw ECliUsage{CliText("msg_CliSizeSets", {shown, kMinSizeSetEdge, kMaxSizeSetEdge, value})};
        return;
    }
    case svSize:
        // Turns the row's Min back into the size mode it stands for. The name keeps its slash
        // here, and ReadSizeNumber then shows it unchanged instead of adding "--".
        ReadSizeNumber(shown, TSizeMode(option->Min), value);
        return;
    case svFileSize: {
        long long bytes = 0;
        // The exact text "0" means no limit and is let through before ParseFileSize sees it;
        // --max-file-size makes the same exception.
        if (value != u"0" && !ParseFileSize(value, bytes))
            throw ECliUsage{CliText("msg_CliFileSize", {shown, value})};
        return;
    }
    case svShard: {
        int index = 0, count = 1;
        // Index and count only receive the parsed parts here; the message names the option but not
        // the value.
        if (!ParseShard(value, index, count))
            throw ECliUsage{CliText("msg_CliShard", {shown})};
        return;
    }
    case svSharpen: {
        TProcessingOptions read;
        // "/sharpen", "/sharpen=0" and "/sharpen=1" pass without reaching ParseSharpen. Anything
        // else after "=", including nothing at all, has to be readable as an amount with its
        // optional radius and threshold.
        if (argument.contains(QLatin1Char('=')) && value != u"0" && value != u"1" && !ParseSharpen(value, read))
            throw ECliUsage{CliText("msg_CliSharpen", {shown, value})};
        return;
    }
    }
}
