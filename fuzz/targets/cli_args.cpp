// brimzel-cli's own long options ("--width=1600", "--fit"): the arguments
// sorted out, checked, and the job options applied to a program state. The
// input is the argument list, one argument per line (UTF-8). Nothing runs and
// nothing is written: the arguments that would name files go to the shared
// parser, which has a target of its own (cmdline).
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
        // The program path stays first for the shared parser.
        if (sorted.ParserArguments.isEmpty() || sorted.ParserArguments.front() != arguments.front())
            __builtin_trap();
        TProgramState state;
        Refusable([&] { ApplyJobOptions(state, sorted.Settings, sorted.JobOptions); });
    } catch (const ECliUsage &) {
    }
    return 0;
}
