// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/WatermarkSlashOptions.h"

#include "settings/ProgramState.h"
#include "watermark/WatermarkScale.h"

#include <QString>

namespace {

// Turns a watermark slash option into a change of one pass's watermark style.
// ApplyWatermarkStyleOption strips the pass prefix from the name, looks up the rest in kNames and
// lets Apply check the value and edit a copy of the style. The copy goes back to the program state
// only when Apply accepts the value. The result tells whether the name was recognised, not whether
// the value was usable.
enum TStyleOption { soScale, soScaleOf, soMargin, soTextOpacity, soShadow, soOutline };

struct TStyleOptionName {
    const char *Name; // after "watermark" or "thumbnailswatermark"
    TStyleOption Option;
};
const TStyleOptionName kNames[] = {
    {"scale", soScale},     {"scaleof", soScaleOf}, {"margin", soMargin},
    {"textopacity", soTextOpacity}, {"shadow", soShadow},   {"outline", soOutline},
};

// Applies one option to `s`; false leaves it as it was.
bool Apply(TWatermarkStyle &s, TStyleOption option, const QString &value, bool hasValue)
{
    std::int32_t tenths = 0;
    switch (option) {
    case soScale:
        if (!ParseTenthsOfPercent(value, tenths) || tenths > kMaxWatermarkScale)
            return false;
        s.Scale = tenths;
        return true;
    case soMargin:
        if (!ParseTenthsOfPercent(value, tenths) || tenths > kMaxWatermarkMargin)
            return false;
        s.Margin = tenths;
        return true;
    case soScaleOf:
        // 0 the width, 1 the shorter side.
        if (value != u"0" && value != u"1")
            return false;
        s.ScaleReference = value == u"1" ? srShortEdge : srWidth;
        return true;
    case soTextOpacity: {
        bool ok = false;
        const int opacity = value.toInt(&ok);
        // A plus sign or surrounding white space is turned away even where toInt would accept it:
        // "50" passes, "+50" and " 50" do not.
        if (!ok || opacity < 0 || opacity > 100 || value.startsWith(QLatin1Char('+')) || value.trimmed() != value)
            return false;
        s.TextOpacity = opacity;
        return true;
    }
    case soShadow:
    case soOutline: {
        // Alone it switches the effect on; "0" and "1" as for the other switches.
        if (hasValue && value != u"0" && value != u"1")
            return false;
        const std::uint8_t flag = option == soShadow ? teShadow : teOutline;
        const bool on = !hasValue || value == u"1";
        // Only the chosen bit changes, so shadow and outline can be switched independently of each
        // other.
        s.TextEffects = std::uint8_t(on ? s.TextEffects | flag : s.TextEffects & ~flag);
        return true;
    }
    }
    return false;
}

} // namespace

bool ApplyWatermarkStyleOption(TProgramState &state, const QString &name, const QString &value, bool hasValue)
{
    const QString output = QStringLiteral("watermark");
    const QString thumbnail = QStringLiteral("thumbnailswatermark");
    const bool thumbs = name.startsWith(thumbnail);
    if (!thumbs && !name.startsWith(output))
        return false;
    // "thumbnailswatermarkscale" leaves "scale" here. The rest must match a table name in full, so
    // "scaleof" is not taken for "scale".
    const QStringView rest = QStringView(name).mid((thumbs ? thumbnail : output).size());
    for (const TStyleOptionName &n : kNames) {
        if (rest != QLatin1String(n.Name))
            continue;
        const TPassKind pass = thumbs ? pkThumbnail : pkOutput;
        TWatermarkStyle style = state.Pass(pass).WatermarkStyle;
        // Apply works on the copy, so a refused value leaves the state untouched. The name still
        // counts as handled.
        if (Apply(style, n.Option, value, hasValue))
            state.SetWatermarkStyle(pass, style);
        return true;
    }
    return false;
}
