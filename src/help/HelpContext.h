// SPDX-License-Identifier: GPL-3.0-or-later
// Help context numbers: the pages a help request can ask for. Every help file
// answers each of them through a keyword whose id is HelpContextId(number).
#pragma once

#include <QString>

enum THelpContext : int {
    hcMainWindow = 1000,       // the main window (Help > Help > Main window, F1)
    hcWatermarkEditor = 1001,  // the watermark editor and its Customize buttons
    hcOutputWatermarkText = 1002, // the output files' watermark text field
};

inline constexpr THelpContext kHelpContexts[] = {hcMainWindow, hcWatermarkEditor, hcOutputWatermarkText};

// The dynamic property that gives a widget (and the widgets inside it) its help
// context: F1 pressed in it asks for that number. A dialog sets it in its .ui
// file, so it needs nothing from this layer.
inline constexpr char kHelpContextProperty[] = "HelpContext";

// The keyword id of a context in the help files ("context-1000").
inline QString HelpContextId(int context)
{
    return QStringLiteral("context-%1").arg(context);
}
