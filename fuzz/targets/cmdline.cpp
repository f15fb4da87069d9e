// SPDX-License-Identifier: GPL-3.0-or-later
// The command-line tokenizer and the parser that applies a command line to the
// program state. The input is a command line in UTF-8. "start" is left out (a
// run would write into whatever folder the input names) and so are
// configuration files, folders and files, which are not found: the fuzzer's
// working folder is a fresh empty one (see fuzz/run-campaign.sh).
#include "FuzzTarget.h"

#include "settings/CmdLine.h"
#include "settings/CmdLineHelper.h"
#include "settings/FrontEnd.h"
#include "settings/ProgramState.h"

namespace {

class TQuietFrontEnd : public TFrontEnd {
public:
    void ShowError(const QString &) override {}
    TRunResult RunBatch(const TJobSettings &, const QStringList &) override { return {}; }
    void RunFinished(TFinishAction, const QString &) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const QStringList arguments = SplitCommandLine(text);
    const int count = CommandLineParamCount(text);
    for (int i = 0; i <= count + 1; ++i)
        (void)CommandLineParamStr(i, text);
    // What the tokenizer reads back from a rebuilt line must be the same arguments.
    if (!arguments.isEmpty() && SplitCommandLine(BuildCommandLine(arguments)) != arguments)
        __builtin_trap();
    if (text.contains(QLatin1String("start"), Qt::CaseInsensitive))
        return 0;
    Refusable([&] {
        TProgramState state;
        TQuietFrontEnd frontEnd;
        TCmdLineParser parser(state, frontEnd);
        parser.ParseCommandLine(text, QStringLiteral("/nonexistent-fuzz-folder"));
    });
    return 0;
}
