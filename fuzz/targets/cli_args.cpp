// SPDX-License-Identifier: GPL-3.0-or-later
// brimzel-cli's own options ("--width=1600", "-w800", "/jpegquality=90"): the
// arguments sorted out, checked, and the job options applied to a program
// state. The input is the argument list, one argument per line (UTF-8).
// Nothing runs and nothing is written: the steps (files, lists, shared
// options) are only checked to be what their arguments said; the shared
// parser has a target of its own (cmdline).
#include "FuzzTarget.h"

#include "CliOptions.h"
#include "settings/ProgramState.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    QStringList arguments = text.split(QLatin1Char('\n'));
    arguments.prepend(QStringLiteral("brimzel-cli"));
    try {
        TCliArguments sorted = ReadCliArguments(arguments);
        // A step never holds more than one argument, and a shared option
        // always begins with its slash.
        for (const TCliStep &step : sorted.Steps) {
            if (step.Kind == skShared && !step.Text.startsWith(QLatin1Char('/')))
                __builtin_trap();
        }
        if (sorted.Steps.size() > arguments.size())
            __builtin_trap();
        TProgramState state;
        Refusable([&] { ApplyJobOptions(state, sorted.Settings, sorted.JobOptions); });
    } catch (const ECliUsage &) {
    }
    return 0;
}
