// SPDX-License-Identifier: GPL-3.0-or-later
// brimzel-cli draws watermarks with a library it loads only for a run that
// draws one: fonts and the GUI stack cost a one-file run more than the
// picture itself. The program starts as a plain Qt application; a run with a
// text watermark turns it into a GUI application (fonts need one) before any
// worker starts.
#pragma once

#include <QCoreApplication>

struct TJobSettings;

// The application object of brimzel-cli, from main() to its end: a
// QCoreApplication at first, the GUI application once a text watermark asks.
class TCliApplication {
public:
    TCliApplication(int &argc, char **argv);
    ~TCliApplication();
    TCliApplication(const TCliApplication &) = delete;
    TCliApplication &operator=(const TCliApplication &) = delete;
};

// Called on the main thread before each run: loads the drawing library when
// the job draws a watermark, and makes the application a GUI one when it
// draws text. A library that cannot be loaded is said when an image asks for
// its watermark.
void PrepareWatermarkDrawing(const TJobSettings &settings);
